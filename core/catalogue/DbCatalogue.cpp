#include "core/catalogue/DbCatalogue.h"

#include "core/db/Database.h"
#include "core/db/DateTimeValue.h"
#include "core/db/FileRecord.h"
#include "core/db/VolumeRecord.h"

namespace korvane {

namespace {

[[noreturn]] void raise(const QString &what, const db::DbError &e)
{
    throw CatalogueError((what + QStringLiteral(": ") + e.message).toStdString());
}

db::Statement run(db::Database &d, const QString &query, const db::QueryParams &params)
{
    db::DbError err;
    db::Statement st = d.openQuery(query, params, &err);
    if (!st.isValid())
        raise(query, err);
    return st;
}

} // namespace

std::vector<VolumeRow> DbCatalogueSource::volumes(const QString &query)
{
    db::Statement st = run(m_db, query, {});
    std::vector<VolumeRow> out;
    while (st.next()) {
        const db::VolumeRecord v = db::volumeFromRow(st);
        out.push_back(
            {v.VolID, v.VolName, v.VolType, v.VolTotalSize, v.VolFreeSize, v.VolLetterDrive, v.VolFileSystemName});
    }
    if (st.error())
        raise(query, st.error());
    return out;
}

std::vector<EntryRow> DbCatalogueSource::entries(const QString &query, const QString &param, qint32 value)
{
    db::Statement st = run(m_db, query, {{param, value}});
    std::vector<EntryRow> out;
    const int id = st.columnIndex(u"FicID"), name = st.columnIndex(u"FicShortName"),
              directory = st.columnIndex(u"FicDirectory"), attribute = st.columnIndex(u"FicAttribute"),
              size = st.columnIndex(u"FicSize"), date = st.columnIndex(u"FicDateTime");
    while (st.next()) {
        // The date's fields as stored, without a time-zone lookup for each row (a folder may
        // hold 100 000): the list only shows them.
        out.push_back({qint32(st.int64(id)), st.text(name), st.int64(directory) != 0, qint32(st.int64(attribute)),
                       st.int64(size), st.isNull(date) ? QDateTime() : db::fromStoredDateTime(st.text(date), Qt::UTC)});
    }
    if (st.error())
        raise(query, st.error());
    return out;
}

std::optional<EntryLink> DbCatalogueSource::entry(qint32 ficId)
{
    db::DbError err;
    const auto rec = db::ReadFileRecord(m_db, ficId, &err);
    if (!rec) {
        if (err.code == db::DbError::NotFound)
            return std::nullopt;
        raise(QStringLiteral("Fichiers"), err);
    }
    return EntryLink{rec->VolID, rec->FicIDParent, rec->FicShortName};
}

QString DbCatalogueSource::driveLetter(qint32 volId)
{
    db::DbError err;
    const auto letter = db::GetVolLetterDrive(m_db, volId, &err);
    if (!letter)
        raise(QStringLiteral("Volumes"), err);
    return *letter;
}

} // namespace korvane
