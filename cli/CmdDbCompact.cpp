// korvane-cli compact FILE: compacts a catalogue in place.
#include "cli/CliCommand.h"
#include "cli/CmdDbShared.h"
#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/catalogue/FailureText.h"
#include "core/common/Texts.h"
#include "core/db/Database.h"

#include <QFileInfo>

namespace {

// Declared ahead because command needs its address while its body needs command for the usage
// message.
int run(korvane::AppContext &ctx, const cli::CliArgs &args);
const cli::CliCommand command{
    "compact", "compact FILE", "compact a catalogue (rewrites it without free space)", {}, run};
const cli::CliRegistration registration(command);

int run(korvane::AppContext &ctx, const cli::CliArgs &args)
{
    if (args.positional.size() != 1)
        return cli::usageError(command);
    const QString path = QFileInfo(args.positional.front()).absoluteFilePath();
    // Opened for writing, as compacting rewrites the file. A failed open has already printed its
    // message, so only the exit code is left to give.
    if (!cli::openCatalogue(ctx, path))
        return 1;
    korvane::db::DbError e;
    const bool ok = korvane::db::CompactDatabaseFile(ctx.catalogue().database(), nullptr, &e);
    // Closed before the result is looked at, so success and failure both leave the catalogue
    // closed; e keeps the reason for the message.
    cli::closeCatalogue(ctx);
    if (!ok) {
        cli::err() << korvane::withReason(
            korvane::LoadText(korvane::text::ErrCompactFailed) + QStringLiteral(" : ") + path, e)
                   << Qt::endl;
        return 1;
    }
    return 0;
}

} // namespace
