// korvane-cli create FILE: a new, empty catalogue.
#include "cli/CliCommand.h"
#include "core/catalogue/FailureText.h"
#include "core/common/Texts.h"
#include "core/db/Database.h"

#include <QFileInfo>

namespace {

int run(korvane::AppContext &, const QStringList &args);
const cli::CliCommand command{"create", "create FILE", "create a new, empty catalogue (replaces FILE)", run};
const cli::CliRegistration registration(command);

int run(korvane::AppContext &, const QStringList &args)
{
    if (args.size() != 1)
        return cli::usageError(command);
    const QString path = QFileInfo(args.front()).absoluteFilePath();
    korvane::db::DbError e;
    if (!korvane::db::CreateDatabaseFile(path, &e)) {
        cli::err() << korvane::withReason(
            korvane::LoadText(korvane::text::ErrCantCreateFile) + QStringLiteral(" : ") + path, e)
                   << Qt::endl;
        return 1;
    }
    return 0;
}

} // namespace
