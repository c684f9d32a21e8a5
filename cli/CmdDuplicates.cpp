// korvane-cli duplicates FILE: groups of files that are copies of each other (Copies.h),
// one line per copy, tab-separated: group number (1, 2... from the group whose extra copies
// take the most space), size in bytes, name, folder, volume description and key; with
// --also, the catalogue last. A line on stderr says how files were compared; --json writes
// one object per copy with the same fields and "grouping".
#include "cli/CliCommand.h"
#include "cli/CmdCopies.h"
#include "cli/CmdDbShared.h"
#include "cli/Output.h"
#include "core/app/AppContext.h"

#include <QFileInfo>
#include <cstdio>

namespace {

int run(korvane::AppContext &ctx, const cli::CliArgs &args);
const cli::CliCommand command{
    "duplicates",
    "duplicates FILE [--min-size SIZE] [--volume HEX ...] [--also FILE ...] [--json]",
    "groups of files with the same name and size (or checksum) across volumes",
    {{"min-size", 0, "SIZE", "files of at least SIZE (default 1MB; B, KB, MB, GB, TB)"},
     {"volume", 0, "HEX", "only this volume (repeatable; default all)"},
     {"also", 0, "FILE", "this catalogue's volumes too, read-only (repeatable)"},
     {"json", 0, nullptr, "one JSON object per copy: group, size, name, folder, volume, key, grouping"}},
    run};
const cli::CliRegistration registration(command);

constexpr qint64 kDefaultMinSize = 1024 * 1024;

int run(korvane::AppContext &ctx, const cli::CliArgs &args)
{
    using namespace korvane;
    int usage = cli::ExitUsage;
    const auto minSize = cli::sizeOption(command, args, "min-size", kDefaultMinSize, &usage);
    if (!minSize)
        return usage;
    const auto volumes = cli::volumeOption(command, args, "volume", &usage);
    if (!volumes)
        return usage;
    if (args.positional.size() != 1)
        return cli::usageError(command);
    if (!cli::openCatalogue(ctx, QFileInfo(args.positional[0]).absoluteFilePath()))
        return cli::ExitFailure;
    int code = cli::ExitOk;
    {
        cli::QuestionedCatalogues catalogues(ctx, args.positional[0], args);
        db::DbError e;
        const auto found = search::findDuplicates(catalogues.databases(), *minSize, *volumes, nullptr, &e);
        if (!found) {
            cli::err() << "korvane-cli: " << e.message << Qt::endl;
            code = cli::ExitFailure;
        } else {
            const QString grouping = cli::QuestionedCatalogues::groupingText(found->grouping);
            cli::err() << "korvane-cli: files compared by " << grouping << Qt::endl;
            const bool json = args.has("json");
            for (size_t g = 0; g < found->groups.size(); ++g) {
                for (const search::CopyFile &f : found->groups[g].copies) {
                    catalogues.write(f, json, QString::number(g + 1) + u'\t',
                                     cli::JsonLine().number("group", qint64(g + 1)).text("grouping", grouping));
                }
            }
            cli::out().flush();
        }
    }
    cli::closeCatalogue(ctx);
    return code;
}

} // namespace
