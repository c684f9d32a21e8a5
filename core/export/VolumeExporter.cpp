#include "core/export/VolumeExporter.h"

#include "core/catalogue/DbCatalogue.h"
#include "core/common/Texts.h"
#include "core/db/ContentTables.h"
#include "core/db/Database.h"
#include "core/db/DateTimeValue.h"
#include "core/db/NodeKey.h"
#include "core/db/VolumeRecord.h"

#include <QHash>
#include <QSet>
#include <cmath>
#include <vector>

namespace korvane::exporting {

namespace {

// The header paths of one volume's folders, built from the chain of folders of the header
// before: the groups come in FicID order, so the next folder is almost always below one of
// that chain, and only the folders between are looked up (one prepared statement). The path
// is kept as the header's UTF-8 bytes, so a header costs what it writes, not its depth a
// second time. A folder whose ancestors are missing or loop is left to entryFolder, which
// says what such a file gives.
class FolderChain {
public:
    FolderChain(db::Database &db, const QString &letter, db::DbError *err)
        : m_lookup(db.connection().prepare(
            QStringLiteral("SELECT FicIDParent, FicShortName FROM Fichiers WHERE FicID = :id"), err)),
          m_root(folderPathText(letter + u':').toUtf8())
    {
        m_path = m_root;
    }

    bool isValid() const { return m_lookup.isValid(); }

    // The header path of the folder `parent`, which holds the record `record`; nullptr when
    // the chain above it is damaged. Throws CatalogueError on a database error.
    const QByteArray *pathOf(qint64 parent, qint64 record)
    {
        if (parent == 0) {
            m_rootPath = m_root + '\\';
            return &m_rootPath;
        }
        struct Step {
            qint64 id;
            QString name;
        };
        std::vector<Step> above; // from `parent` up to the first folder of the chain
        QSet<qint64> seen{record};
        qint64 at = parent;
        while (at != 0 && !m_index.contains(at)) {
            if (seen.contains(at))
                return nullptr;
            seen.insert(at);
            m_lookup.reset();
            if (!m_lookup.bind(":id", at))
                throw CatalogueError(m_lookup.error().message.toStdString());
            if (!m_lookup.next()) {
                if (m_lookup.error())
                    throw CatalogueError(m_lookup.error().message.toStdString());
                return nullptr;
            }
            above.push_back({at, m_lookup.text(1)});
            at = m_lookup.int64(0);
        }
        const qsizetype keep = at == 0 ? 0 : m_index.value(at) + 1;
        for (qsizetype i = keep; i < qsizetype(m_chain.size()); ++i)
            m_index.remove(m_chain[i].id);
        m_chain.resize(keep);
        m_path.truncate(keep == 0 ? m_root.size() : m_chain.back().end);
        for (auto s = above.rbegin(); s != above.rend(); ++s) {
            m_path += '\\';
            m_path += folderPathText(s->name).toUtf8();
            m_index.insert(s->id, qsizetype(m_chain.size()));
            m_chain.push_back({s->id, m_path.size()});
        }
        return &m_path;
    }

private:
    struct Link {
        qint64 id;
        qsizetype end; // length of m_path up to and with this folder
    };
    db::Statement m_lookup;
    QByteArray m_root; // "c:"
    QByteArray m_rootPath;
    QByteArray m_path; // "c:\a\b": the folders of m_chain
    std::vector<Link> m_chain;
    QHash<qint64, qsizetype> m_index; // FicID -> place in m_chain
};

} // namespace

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

    const bool withMembers = m_members && db::HasContentTable(m_db.connection(), "ArchiveMembers");
    db::Statement members;
    if (withMembers) {
        members = m_db.connection().prepare(QStringLiteral("SELECT MemPath, coalesce(MemSize, 0), MemDateTime, "
                                                           "MemDirectory FROM ArchiveMembers WHERE FicID = :id "
                                                           "ORDER BY MemID"),
                                            &err);
        if (!members.isValid())
            return fail(err.message);
    }
    DbCatalogueSource source(m_db);
    FolderChain chain(m_db, vol->VolLetterDrive, &err);
    if (!chain.isValid())
        return fail(err.message);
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
                if (const QByteArray *path = chain.pathOf(parent, rows.int64(0)))
                    m_writer.folderHeaderBytes(*path);
                else
                    m_writer.folderHeader(entryFolder(source, qint32(rows.int64(0))));
            } catch (const std::exception &e) {
                return fail(QString::fromStdString(e.what()));
            }
        }
        // Most records go out from their stored bytes; the others are converted first.
        if (!m_writer.entryStored(rows.textBytes(1), rows.int64(2) != 0, rows.int64(5), rows.textBytes(6),
                                  qint32(rows.int64(3))))
            m_writer.entry({rows.text(1), rows.int64(2) != 0, rows.int64(5),
                            db::fromStoredDateTime(rows.text(6), Qt::UTC), qint32(rows.int64(3))});
        if (withMembers && rows.int64(2) == 0) {
            members.bind(":id", rows.int64(0));
            while (members.next())
                m_writer.entry({rows.text(1) + u'/' + members.text(0), members.int64(3) != 0, members.int64(1),
                                db::fromStoredDateTime(members.text(2), Qt::UTC), 0});
            members.reset();
        }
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
