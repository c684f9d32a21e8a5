/*
 * Keeps the settings in a hash; an unset key reads as nullopt, which differs from a stored empty
 * text.
 */
#include "platform/drives/DriveSettings.h"

namespace platform {

std::optional<QString> MemoryDriveSettings::value(const QString &key) const
{
    const auto it = values.constFind(key);
    if (it == values.constEnd())
        return std::nullopt;
    return *it;
}

void MemoryDriveSettings::setValue(const QString &key, const QString &value) { values[key] = value; }

} // namespace platform
