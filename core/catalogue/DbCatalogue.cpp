#include "core/catalogue/DbCatalogue.h"

#include "core/app/AppState.h"
#include "core/common/Progress.h"
#include "core/common/Texts.h"
#include "core/common/UserPrompt.h"
#include "core/db/Database.h"
#include "core/db/FileRecord.h"
#include "core/db/VolumeRecord.h"

#include <QCoreApplication>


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

// Keeps the window painting while the copy runs.
class EventsProgress final : public Progress {
public:
    void yield() override { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }
};

} // namespace

std::vector<VolumeRow> DbCatalogueSource::volumes(const QString &query)
{
    db::Statement st = run(m_db, query, {});
    std::vector<VolumeRow> out;
    while (st.next()) {
        const db::VolumeRecord v = db::volumeFromRow(st);
        out.push_back({v.VolID, v.VolName, v.VolType, v.VolTotalSize, v.VolFreeSize, v.VolLetterDrive,
                       v.VolFileSystemName});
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

std::unique_ptr<CatalogueSource> DbCatalogueFiles::open(const QString &path)
{
    db::DbError err;
    const bool ok = db::OpenDatabaseFile(path, &err);
    // A volume left without a number of its own does not make the file unreadable.
    if (!ok && err.code != db::DbError::Renumbering) {
        if (err.code == db::DbError::VersionTooRecent)
            MsgBox(m_parent, err.message, MsgButtons::Ok, MsgIcon::Exclamation, LoadText(text::TitleOpen));
        return nullptr;
    }
    db::Database *d = appState().CurrentDatabase;
    if (!d)
        return nullptr;
    return std::make_unique<DbCatalogueSource>(*d);
}

bool DbCatalogueFiles::create(const QString &path)
{
    return db::CreateDatabaseFile(path);
}

bool DbCatalogueFiles::compact()
{
    EventsProgress progress;
    return db::CompactDatabaseFile(&progress);
}

void DbCatalogueFiles::close()
{
    db::CloseDatabase(); // a failure is not reported at this point
}

} // namespace korvane
