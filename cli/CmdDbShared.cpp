#include "cli/CmdDbShared.h"

#include "cli/CliCommand.h"
#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/catalogue/FailureText.h"
#include "core/common/Texts.h"
#include "core/db/Database.h"

namespace cli {

bool openCatalogue(korvane::AppContext &ctx, const QString &path)
{
    using namespace korvane;
    db::DbError e;
    if (ctx.catalogue().openFile(path, &e))
        return true;
    if (e.code == db::DbError::Renumbering && ctx.catalogue().database()) {
        err() << "korvane-cli: " << e.message << Qt::endl;
        return true; // open; only the renumbering failed
    }
    if (e.code == db::DbError::VersionTooRecent)
        err() << e.message << '\n';
    err() << withReason(LoadText(text::ErrCantOpenFile) + QStringLiteral(" : ") + path, e) << Qt::endl;
    return false;
}

void closeCatalogue(korvane::AppContext &ctx) { ctx.catalogue().closeFile(); }

} // namespace cli
