#include "core/drives/DriveSettingsStore.h"

namespace korvane {

namespace {
const QString kSection = QStringLiteral("Drives");
}

std::optional<QString> DriveSettingsStore::value(const QString &key) const { return m_store.read(kSection, key); }

void DriveSettingsStore::setValue(const QString &key, const QString &value)
{
    if (m_store.read(kSection, key) == value)
        return; // nothing new: the file stays as it is
    m_store.write(kSection, key, value);
    m_store.sync(); // a letter handed out must survive a crash of this run
}

} // namespace korvane
