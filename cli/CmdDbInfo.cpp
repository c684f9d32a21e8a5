// korvane-cli info FILE [--json]: one tab-separated line (or JSON object) per volume.
#include "cli/CliCommand.h"
#include "cli/CmdDbShared.h"
#include "cli/Output.h"
#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/db/Database.h"
#include "core/db/NodeKey.h"
#include "core/db/VolumeRecord.h"

#include <QFileInfo>

namespace {

int run(korvane::AppContext &ctx, const cli::CliArgs &args);
const cli::CliCommand command{
    "info",
    "info FILE [--json]",
    "list the volumes: key, VolID, description, label, type, drive, file system, total, free, records",
    {{"json", 0, nullptr,
      "one JSON object per line: key, VolID, description, label, type, drive, fileSystem, total, free, records"}},
    run};
const cli::CliRegistration registration(command);

// The cast to unsigned makes a negative VolID show its 32-bit pattern instead of a minus sign: -1
// gives FFFFFFFF and 26 gives 0000001A, always eight digits.
QString hex8(qint32 v) { return QStringLiteral("%1").arg(quint32(v), 8, 16, QChar(u'0')).toUpper(); }

int run(korvane::AppContext &ctx, const cli::CliArgs &args)
{
    using namespace korvane::db;
    if (args.positional.size() != 1)
        return cli::usageError(command);
    const bool json = args.has("json");
    const QString path = QFileInfo(args.positional.front()).absoluteFilePath();
    if (!cli::openCatalogueToRead(ctx, path))
        return 1;
    Database &db = *ctx.catalogue().database();
    DbError e;
    QList<VolumeRecord> volumes;
    {
        // The enclosing block ends this statement before the volumes are read one by one, so the
        // listing is not still running during those queries.
        Statement rows = db.openQuery(u"rqVol_GetListe1Asc", {}, &e);
        while (rows.next())
            volumes << volumeFromRow(rows);
        // A failure to start the query arrives in e, but one partway through ends the loop just as
        // the last row does and shows only in rows.error(). The earlier error is kept when there
        // is one.
        if (!e && rows.error())
            e = rows.error();
    }
    int rc = 0;
    for (const VolumeRecord &listed : volumes) {
        // An error from the listing stops the loop before its first volume, so an incomplete list
        // prints no rows at all.
        if (e)
            break;
        // The listing supplies only the order and the VolIDs; the values printed come from this
        // second read. An error here ends the output after the volumes already written.
        const auto v = ReadVolumeRecord(db, listed.VolID, &e);
        if (!v)
            break;
        if (json) {
            cli::out() << cli::JsonLine()
                              .text("key", volumeKey(v->VolID))
                              .text("VolID", hex8(v->VolID))
                              .text("description", v->VolName)
                              .text("label", v->VolReelName)
                              .number("type", qint64(v->VolType))
                              .text("drive", v->VolLetterDrive)
                              .text("fileSystem", v->VolFileSystemName)
                              .number("total", v->VolTotalSize)
                              .number("free", v->VolFreeSize)
                              .number("records", qint64(v->FileCount))
                              .toString()
                       << '\n';
            continue;
        }
        // The sizes are floating-point numbers, which the stream would shorten to something like
        // 1e+12; the 'f' format without decimals writes 1000000000000.
        cli::out() << volumeKey(v->VolID) << '\t' << hex8(v->VolID) << '\t' << cli::escaped(v->VolName) << '\t'
                   << cli::escaped(v->VolReelName) << '\t' << v->VolType << '\t' << cli::escaped(v->VolLetterDrive)
                   << '\t' << cli::escaped(v->VolFileSystemName) << '\t' << QString::number(v->VolTotalSize, 'f', 0)
                   << '\t' << QString::number(v->VolFreeSize, 'f', 0) << '\t' << v->FileCount << '\n';
    }
    // Flushed before the error is written, so that the rows come ahead of the message when both
    // streams go to one place.
    cli::out().flush();
    if (e) {
        cli::err() << "korvane-cli: " << e.message << Qt::endl;
        rc = 1;
    }
    cli::closeCatalogue(ctx);
    return rc;
}

} // namespace
