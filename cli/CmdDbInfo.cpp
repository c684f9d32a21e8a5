// korvane-cli info FILE: one tab-separated line per volume.
#include "cli/CliCommand.h"
#include "cli/CmdDbShared.h"
#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/db/Database.h"
#include "core/db/NodeKey.h"
#include "core/db/VolumeRecord.h"

#include <QFileInfo>

namespace {

int run(korvane::AppContext &ctx, const QStringList &args);
const cli::CliCommand command{
    "info", "info FILE",
    "list the volumes: key, VolID, description, label, type, drive, file system, total, free, records", run};
const cli::CliRegistration registration(command);

int run(korvane::AppContext &ctx, const QStringList &args)
{
    using namespace korvane::db;
    if (args.size() != 1)
        return cli::usageError(command);
    const QString path = QFileInfo(args.front()).absoluteFilePath();
    if (!cli::openCatalogue(ctx, path))
        return 1;
    Database &db = *ctx.catalogue().database();
    DbError e;
    QList<VolumeRecord> volumes;
    {
        Statement rows = db.openQuery(u"rqVol_GetListe1Asc", {}, &e);
        while (rows.next())
            volumes << volumeFromRow(rows);
        if (!e && rows.error())
            e = rows.error();
    }
    int rc = 0;
    for (const VolumeRecord &listed : volumes) {
        if (e)
            break;
        const auto v = ReadVolumeRecord(db, listed.VolID, &e);
        if (!v)
            break;
        cli::out() << volumeKey(v->VolID) << '\t'
                   << QStringLiteral("%1").arg(quint32(v->VolID), 8, 16, QChar(u'0')).toUpper() << '\t'
                   << cli::tsvField(v->VolName) << '\t' << cli::tsvField(v->VolReelName) << '\t' << v->VolType << '\t'
                   << cli::tsvField(v->VolLetterDrive) << '\t' << cli::tsvField(v->VolFileSystemName) << '\t'
                   << QString::number(v->VolTotalSize, 'f', 0) << '\t' << QString::number(v->VolFreeSize, 'f', 0)
                   << '\t' << v->FileCount << '\n';
    }
    cli::out().flush();
    if (e) {
        cli::err() << "korvane-cli: " << e.message << Qt::endl;
        rc = 1;
    }
    cli::closeCatalogue(ctx);
    return rc;
}

} // namespace
