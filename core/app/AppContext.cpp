/*
 * Builds the shared objects of a run and ties the name index to the catalogue's closed signal; the
 * user's drive table waits until it is asked for.
 */
#include "core/app/AppContext.h"

#include "core/catalogue/Catalogue.h"
#include "core/drives/DriveSettingsStore.h"
#include "core/drives/MountWatcher.h"
#include "core/search/NameIndexCache.h"

namespace korvane {

// Members are built in this order, and each takes the one above it, so the order must stay.
struct AppContext::UserDrives {
    SettingsStore store;
    DriveSettingsStore settings{store};
    platform::DriveTable table{settings, readMountTable};
};

AppContext::AppContext()
    : m_nameIndexes(std::make_unique<search::NameIndexCache>()), m_catalogue(std::make_unique<Catalogue>(m_prompt))
{
    // A closed file's index is of no further use; the memory goes with it.
    QObject::connect(m_catalogue.get(), &Catalogue::closed, m_catalogue.get(), [this] { m_nameIndexes->clear(); });
}

// Defined here because the unique_ptr members need their complete types to delete them.
AppContext::~AppContext() = default;

platform::DriveTable &AppContext::drives()
{
    if (m_drives)
        return *m_drives;
    if (!m_userDrives)
        m_userDrives = std::make_unique<UserDrives>();
    return m_userDrives->table;
}

} // namespace korvane
