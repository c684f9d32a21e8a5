/*
 * Opens and closes the context's catalogue for the commands and words a failed open on stderr.
 * Both public openers pass through openWith and differ only in the catalogue method it calls. A
 * caller that gets false has nothing to print and no catalogue to close; one that gets true ends
 * with closeCatalogue.
 */
#include "cli/CmdDbShared.h"

#include "cli/CliCommand.h"
#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/catalogue/FailureText.h"
#include "core/common/Texts.h"
#include "core/db/Database.h"

namespace cli {

namespace {

bool openWith(korvane::AppContext &ctx, const QString &path, bool toRead)
{
    using namespace korvane;
    db::DbError e;
    if (toRead ? ctx.catalogue().openFileToRead(path, &e) : ctx.catalogue().openFile(path, &e))
        return true;
    // The error code alone does not decide: the database must also be there, otherwise this is
    // reported as a failed open like the others.
    if (e.code == db::DbError::Renumbering && ctx.catalogue().database()) {
        err() << "korvane-cli: " << e.message << Qt::endl;
        return true; // open; only the renumbering failed
    }
    if (e.code == db::DbError::VersionTooRecent)
        err() << e.message << '\n';
    err() << withReason(LoadText(text::ErrCantOpenFile) + QStringLiteral(" : ") + path, e) << Qt::endl;
    return false;
}

} // namespace

bool openCatalogue(korvane::AppContext &ctx, const QString &path) { return openWith(ctx, path, false); }

bool openCatalogueToRead(korvane::AppContext &ctx, const QString &path) { return openWith(ctx, path, true); }

void closeCatalogue(korvane::AppContext &ctx) { ctx.catalogue().closeFile(); }

} // namespace cli
