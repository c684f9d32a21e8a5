#include "core/app/AppContext.h"

#include "core/catalogue/Catalogue.h"
#include "core/drives/DriveSettingsStore.h"
#include "core/search/NameIndexCache.h"

namespace korvane {

struct AppContext::UserDrives {
    SettingsStore store;
    DriveSettingsStore settings{store};
    platform::DriveTable table{settings};
};

AppContext::AppContext()
    : m_catalogue(std::make_unique<Catalogue>(m_prompt)),
      m_nameIndexes(std::make_unique<search::NameIndexCache>())
{
}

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
