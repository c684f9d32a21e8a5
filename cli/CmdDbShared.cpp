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

QString tsvField(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        switch (c.unicode()) {
        case u'\t': out += QLatin1String("\\t"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\\': out += QLatin1String("\\\\"); break;
        default: out += c;
        }
    }
    return out;
}

} // namespace cli
