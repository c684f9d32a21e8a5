#include "core/catalogue/Catalogue.h"

#include "core/catalogue/DbCatalogue.h"
#include "core/common/Progress.h"
#include "core/common/Texts.h"
#include "core/common/UserPrompt.h"
#include "core/db/Database.h"

#include <QCoreApplication>

namespace korvane {

namespace {

// Keeps the window painting while the copy runs.
class EventsProgress final : public Progress {
public:
    void yield() override { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }
};

} // namespace

Catalogue::Catalogue(UserPrompt &prompt) : m_prompt(prompt) {}

Catalogue::~Catalogue() = default;

bool Catalogue::openFile(const QString &path, db::DbError *error)
{
    return db::OpenDatabaseFile(m_db, path, error);
}

bool Catalogue::closeFile(db::DbError *error)
{
    return db::CloseDatabase(m_db, error);
}

bool Catalogue::createFile(const QString &path, db::DbError *error)
{
    return db::CreateDatabaseFile(path, error, m_db.get());
}

std::unique_ptr<CatalogueSource> Catalogue::open(const QString &path)
{
    db::DbError err;
    const bool ok = openFile(path, &err);
    // A volume left without a number of its own does not make the file unreadable.
    if (!ok && err.code != db::DbError::Renumbering) {
        if (err.code == db::DbError::VersionTooRecent)
            MsgBox(m_prompt, m_parent, err.message, MsgButtons::Ok, MsgIcon::Exclamation, LoadText(1316));
        return nullptr;
    }
    if (!m_db)
        return nullptr;
    return std::make_unique<DbCatalogueSource>(*m_db);
}

bool Catalogue::create(const QString &path)
{
    return createFile(path);
}

bool Catalogue::compact()
{
    EventsProgress progress;
    return db::CompactDatabaseFile(m_db.get(), &progress);
}

void Catalogue::close()
{
    closeFile(); // a failure is not reported at this point
}

} // namespace korvane
