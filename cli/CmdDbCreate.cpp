// korvane-cli create FILE [--force]: a new, empty catalogue. An existing FILE is kept (exit 1)
// unless --force says to replace it.
#include "cli/CliCommand.h"
#include "core/catalogue/FailureText.h"
#include "core/common/Texts.h"
#include "core/db/Database.h"

#include <QFileInfo>

namespace {

// The context has no name because no catalogue is opened here: the new file is made from its path
// alone.
int run(korvane::AppContext &, const cli::CliArgs &args);
const cli::CliCommand command{"create",
                              "create FILE [--force]",
                              "create a new, empty catalogue (an existing FILE only with --force)",
                              {{"force", 'f', nullptr, "replace FILE when it exists"}},
                              run};
const cli::CliRegistration registration(command);

int run(korvane::AppContext &, const cli::CliArgs &args)
{
    if (args.positional.size() != 1)
        return cli::usageError(command);
    const QFileInfo file(args.positional.front());
    const QString path = file.absoluteFilePath();
    // exists() follows a symbolic link, so a link whose target is gone counts as absent;
    // isSymLink() catches that case, and such a name needs --force too.
    if ((file.exists() || file.isSymLink()) && !args.has("force")) {
        cli::err() << "korvane-cli: " << path << " already exists; --force replaces it" << Qt::endl;
        return cli::ExitFailure;
    }
    korvane::db::DbError e;
    // Nothing is removed beforehand: under --force, dealing with the old file is left to
    // CreateDatabaseFile, and a failure is reported with the path and the reason in e.
    if (!korvane::db::CreateDatabaseFile(path, &e)) {
        cli::err() << korvane::withReason(
            korvane::LoadText(korvane::text::ErrCantCreateFile) + QStringLiteral(" : ") + path, e)
                   << Qt::endl;
        return cli::ExitFailure;
    }
    return cli::ExitOk;
}

} // namespace
