// korvane-cli single FILE --volume HEX: the files of the volume with no copy on any other
// volume (Copies.h), largest first, one line each, tab-separated: size in bytes, name,
// folder, volume description and key; with --also, the catalogue last. --against limits
// the volumes that count as holding copies. The count, the total size and how files were
// compared go to stderr; --json writes one object per file.
#include "cli/CliCommand.h"
#include "cli/CmdCopies.h"
#include "cli/CmdDbShared.h"
#include "cli/Output.h"
#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/db/Database.h"
#include "core/db/NodeKey.h"
#include "core/search/ScopeVolume.h"

#include <QFileInfo>
#include <algorithm>

namespace {

// Answers which files would be lost with one volume. The options are checked before the catalogue
// is opened through the context, so a usage error leaves nothing to close. The volume is then
// looked up, and findSingleCopies searches the catalogues that QuestionedCatalogues brings
// together. Once the catalogue is open, no path returns early: each sets an exit code and runs on
// to the one closeCatalogue call.
int run(korvane::AppContext &ctx, const cli::CliArgs &args);
const cli::CliCommand command{
    "single",
    "single FILE --volume HEX [--min-size SIZE] [--against HEX ...] [--also FILE ...] [--json]",
    "files of a volume that have no copy on any other volume (what its loss would lose)",
    {{"volume", 0, "HEX", "the volume whose files are asked about"},
     {"min-size", 0, "SIZE", "files of at least SIZE (default 0; B, KB, MB, GB, TB)"},
     {"against", 0, "HEX", "count copies on this volume only (repeatable; default every other volume)"},
     {"also", 0, "FILE", "this catalogue's volumes hold copies too, read-only (repeatable)"},
     {"json", 0, nullptr, "one JSON object per file: size, name, folder, volume, key, grouping"}},
    run};
// Defined after command because objects in one file are initialised in the order of their
// definitions, so the registration receives a finished table.
const cli::CliRegistration registration(command);

int run(korvane::AppContext &ctx, const cli::CliArgs &args)
{
    using namespace korvane;
    // Handed to each option reader, which returns nothing when it rejects its input; run then
    // exits with this value. It starts as the usage code.
    int usage = cli::ExitUsage;
    const auto minSize = cli::sizeOption(command, args, "min-size", 0, &usage);
    if (!minSize)
        return usage;
    const auto volume = cli::volumeOption(command, args, "volume", &usage);
    if (!volume)
        return usage;
    // The reader returns a list, so this turns away an empty one as well as one with two or more
    // volumes. Below, first() relies on there being exactly one.
    if (volume->size() != 1)
        return cli::usageError(command, QStringLiteral("--volume names the one volume asked about"));
    const auto against = cli::volumeOption(command, args, "against", &usage);
    if (!against)
        return usage;
    if (args.positional.size() != 1)
        return cli::usageError(command);
    if (!cli::openCatalogue(ctx, QFileInfo(args.positional[0]).absoluteFilePath()))
        return cli::ExitFailure;
    // The inner block ends the lifetime of the database reference, the volume list and the
    // questioned catalogues before closeCatalogue runs.
    int code = cli::ExitOk;
    {
        db::Database &database = *ctx.catalogue().database();
        db::DbError e;
        const auto volumes = search::scopeVolumes(database, &e);
        const qint32 volId = volume->first();
        // The list must be tested first, since the next branch dereferences it.
        if (!volumes) {
            cli::err() << "korvane-cli: " << e.message << Qt::endl;
            code = cli::ExitFailure;
        } else if (std::none_of(volumes->begin(), volumes->end(),
                                [&](const search::ScopeVolume &v) { return v.volId == volId; })) {
            // An unknown volume gets a message of its own; an empty result would read as if every
            // file had a copy elsewhere.
            cli::err() << "korvane-cli: no volume " << db::volumeKey(volId) << Qt::endl;
            code = cli::ExitFailure;
        } else {
            cli::QuestionedCatalogues catalogues(ctx, args.positional[0], args);
            const auto found = search::findSingleCopies(catalogues.databases(), volId, *minSize, *against, nullptr, &e);
            if (!found) {
                cli::err() << "korvane-cli: " << e.message << Qt::endl;
                code = cli::ExitFailure;
            } else {
                const QString grouping = cli::QuestionedCatalogues::groupingText(found->grouping);
                const bool json = args.has("json");
                for (const search::CopyFile &f : found->files)
                    catalogues.write(f, json, QString(), cli::JsonLine().text("grouping", grouping));
                // Flushed before the summary, so that on a terminal the file lines come ahead of
                // their count.
                cli::out().flush();
                cli::err() << "korvane-cli: " << found->files.size() << " files, " << found->totalSize
                           << " bytes with no copy elsewhere (files compared by " << grouping << ")" << Qt::endl;
            }
        }
    }
    cli::closeCatalogue(ctx);
    return code;
}

} // namespace
