#include "core/catalogue/DbCatalogue.h"

#include "core/db/Database.h"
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
    while (st.next()) {
        const db::FileRecord f = db::fileFromRow(st);
        out.push_back({f.FicID, f.FicShortName, f.FicDirectory, f.FicAttribute, f.FicSize, f.FicDateTime});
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
