/*
 * Owns the open database and turns each successful change to it into a signal. Opening and closing
 * compare m_db before and after the database call to decide between opened, closed and no signal.
 * Volume writes check that the file is writable, write, and only then emit, so a follower that
 * reads the database in its slot finds the new state. The CatalogueFiles methods wrap the same
 * routines and keep their error in m_lastError for lastFailureReason().
 */
#include "core/catalogue/Catalogue.h"

#include "core/catalogue/DbCatalogue.h"
#include "core/catalogue/FailureText.h"
#include "core/common/Progress.h"
#include "core/common/Texts.h"
#include "core/common/UserPrompt.h"
#include "core/db/Database.h"
#include "core/db/VolumeRecord.h"

#include <QCoreApplication>

namespace korvane {

namespace {

// Keeps the window painting while the copy runs.
class EventsProgress final : public Progress {
public:
    // User input is held back so that no click or key can start another command in the middle of
    // the copy.
    void yield() override { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }
};

} // namespace

Catalogue::Catalogue(UserPrompt &prompt, QObject *parent) : QObject(parent), m_prompt(prompt) {}

Catalogue::~Catalogue() = default;

bool Catalogue::noFile(db::DbError *error) const
{
    return db::fail(error, db::DbError::Engine, QStringLiteral("no catalogue is open"));
}

bool Catalogue::openFile(const QString &path, db::DbError *error) { return openWith(false, path, error); }

bool Catalogue::openFileToRead(const QString &path, db::DbError *error) { return openWith(true, path, error); }

bool Catalogue::openWith(bool toRead, const QString &path, db::DbError *error)
{
    // Taken before the call, which may replace or empty m_db.
    const bool hadFile = m_db != nullptr;
    // A local error, because the caller may pass none and the code is still needed below.
    db::DbError e;
    const bool ok = toRead ? db::OpenDatabaseFileToRead(m_db, path, &e) : db::OpenDatabaseFile(m_db, path, &e);
    if (error)
        *error = e;
    // Open also when only the renumbering failed.
    if (ok || (m_db && e.code == db::DbError::Renumbering))
        emit opened(m_db->path());
    else if (hadFile && !m_db)
        emit closed(); // the file open before was this one, and it did not open again
    // Still false after a failed renumbering, although opened was emitted; callers must look at
    // the error code to tell the two cases apart.
    return ok;
}

bool Catalogue::closeFile(db::DbError *error)
{
    // Closing with nothing open emits no signal. When the close fails, closed is not emitted
    // either.
    const bool wasOpen = m_db != nullptr;
    if (!db::CloseDatabase(m_db, error))
        return false;
    if (wasOpen)
        emit closed();
    return true;
}

bool Catalogue::createFile(const QString &path, db::DbError *error)
{
    return db::CreateDatabaseFile(path, error, m_db.get());
}

std::unique_ptr<CatalogueSource> Catalogue::open(const QString &path)
{
    db::DbError &err = m_lastError;
    const bool ok = openFile(path, &err);
    // A volume left without a number of its own does not make the file unreadable.
    if (!ok && err.code != db::DbError::Renumbering) {
        // Only this failure is shown here; for any other the caller gets nullptr and can ask
        // lastFailureReason().
        if (err.code == db::DbError::VersionTooRecent)
            MsgBox(m_prompt, m_parent, err.message, MsgButtons::Ok, MsgIcon::Exclamation, LoadText(text::TitleOpen));
        return nullptr;
    }
    if (!m_db)
        return nullptr;
    return std::make_unique<DbCatalogueSource>(*m_db);
}

bool Catalogue::create(const QString &path) { return createFile(path, &m_lastError); }

bool Catalogue::compact()
{
    EventsProgress progress;
    return db::CompactDatabaseFile(m_db.get(), &progress, &m_lastError);
}

QString Catalogue::lastFailureReason() const { return failureReason(m_lastError); }

void Catalogue::close()
{
    closeFile(); // a failure is not reported at this point
}

bool Catalogue::recordVolume(qint32 volId, const std::function<bool(db::Database &)> &record)
{
    if (!m_db || !m_db->requireWritable())
        return false;
    // Must be read before `record` runs, since afterwards the row exists in both cases and an
    // added volume could not be told from a replaced one.
    const bool existed = db::ReadVolumeRow(*m_db, volId).has_value();
    if (!record(*m_db))
        return false;
    // What the file now holds, as every later read will see it.
    const auto stored = db::ReadVolumeRow(*m_db, volId);
    // The write itself succeeded, so a row that cannot be read back only costs the signal, not the
    // result.
    if (!stored)
        return true; // recorded; a follower sees it at its next fill
    if (existed)
        emit volumeReplaced(volId, stored->VolName, stored->VolType);
    else
        emit volumeAdded(volId, stored->VolName, stored->VolType);
    return true;
}

bool Catalogue::renameVolume(qint32 volId, const QString &description, db::DbError *error)
{
    if (!m_db)
        return noFile(error);
    if (!m_db->requireWritable(error))
        return false;
    if (!db::RenameVolume(*m_db, volId, description, error))
        return false;
    // Carries the description as passed in; unlike recordVolume(), nothing is read back.
    emit volumeRenamed(volId, description);
    return true;
}

bool Catalogue::deleteVolume(qint32 volId, db::DbError *error)
{
    if (!m_db)
        return noFile(error);
    if (!m_db->requireWritable(error))
        return false;
    if (!db::DeleteVolumeRows(*m_db, volId, error))
        return false;
    // Also emitted for a number that had no volume, as that counts as success, so a follower must
    // accept a number it does not know.
    emit volumeDeleted(volId);
    return true;
}

} // namespace korvane
