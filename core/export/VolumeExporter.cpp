#include "core/export/VolumeExporter.h"

#include "core/catalogue/DbCatalogue.h"
#include "core/common/Texts.h"
#include "core/db/Database.h"
#include "core/db/DateTimeValue.h"
#include "core/db/NodeKey.h"
#include "core/db/VolumeRecord.h"

#include <cmath>

namespace korvane::exporting {

int exportPercent(qint64 i, qint64 n)
{
    if (n <= 0)
        return 100;
    return static_cast<int>(std::nearbyint(double(i) * 100.0 / double(n)));
}

VolumeExporter::VolumeExporter(db::Database &db, ExportWriter &writer, Progress &progress)
    : m_db(db), m_writer(writer), m_progress(progress)
{
}

ExportResult VolumeExporter::fail(const QString &why)
{
    m_error = why;
    return ExportResult::Failed;
}

ExportResult VolumeExporter::ExportVolume(qint32 volId)
{
    db::DbError err;
    const auto vol = db::ReadVolumeRecord(m_db, volId, &err);
    if (!vol)
        return fail(err.message);

    m_progress.status(LoadText(text::ExportingVolume) + u' ' + vol->VolReelName);
    m_progress.percent(0);

    m_writer.volumeHeader({vol->VolID, vol->VolName, vol->VolReelName, vol->VolDateInsertion, vol->VolType,
                           vol->VolTotalSize, vol->VolFreeSize, vol->VolLetterDrive, vol->VolFileSystemName,
                           vol->FileCount});

    db::Statement rows = m_db.connection().prepare(
        QStringLiteral("SELECT FicID, FicShortName, FicDirectory, FicAttribute, FicIDParent, FicSize, FicDateTime "
                       "FROM Fichiers WHERE VolID = :vol "
                       "ORDER BY FicIDParent, FicDirectory, FicShortName COLLATE KORVANE_NOCASE"),
        &err);
    if (!rows.isValid() || !rows.bind(":vol", qint64(volId)))
        return fail(err.message.isEmpty() ? rows.error().message : err.message);

    DbCatalogueSource source(m_db);
    const qint64 n = vol->FileCount;
    qint64 i = 0;
    qint64 currentParent = -1;
    int shown = 0;
    while (!m_progress.cancelled() && rows.next()) {
        ++i;
        const qint64 parent = rows.int64(4);
        if (parent != currentParent) {
            currentParent = parent;
            try {
                m_writer.folderHeader(entryFolder(source, qint32(rows.int64(0))));
            } catch (const std::exception &e) {
                return fail(QString::fromStdString(e.what()));
            }
        }
        m_writer.entry({rows.text(1), rows.int64(2) != 0, rows.int64(5), db::fromStoredDateTime(rows.text(6), Qt::UTC),
                        qint32(rows.int64(3))});
        if (!m_writer.ok())
            return fail(LoadText(text::ErrCantCreate));
        const int pct = exportPercent(i, n);
        if (pct != shown) {
            shown = pct;
            m_progress.percent(pct);
            m_progress.yield();
        }
    }
    if (rows.error() && !m_progress.cancelled())
        return fail(rows.error().message);
    if (!m_writer.ok())
        return fail(LoadText(text::ErrCantCreate));
    return m_progress.cancelled() ? ExportResult::Cancelled : ExportResult::Completed;
}

ExportResult VolumeExporter::Export(const QString &selection)
{
    qsizetype start = 0;
    for (;;) {
        if (m_progress.cancelled())
            return ExportResult::Cancelled;
        const qsizetype semi = selection.indexOf(u';', start);
        if (semi < 0)
            break;
        const QString piece = selection.mid(start, semi - start);
        start = semi + 1;
        if (piece.isEmpty())
            continue;
        const auto id = db::keyNumber(piece);
        if (!id)
            return fail(QStringLiteral("%1 : %2").arg(LoadText(text::ErrVolumeNotFound), piece));
        const ExportResult r = ExportVolume(*id);
        if (r != ExportResult::Completed)
            return r;
    }
    return m_progress.cancelled() ? ExportResult::Cancelled : ExportResult::Completed;
}

} // namespace korvane::exporting
