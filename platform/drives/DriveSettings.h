// DriveSettings: the keys of the settings section Drives, as the drive table sees them.
//
// The drive table reads the user's mappings and overrides from it and writes the letters it
// hands out, so that a letter names the same disk on the next run. The application adapts
// its settings store to this; MemoryDriveSettings serves tools and tests.
#pragma once

#include <QHash>
#include <QString>
#include <optional>

namespace platform {

class DriveSettings {
public:
    virtual ~DriveSettings() = default;
    virtual std::optional<QString> value(const QString &key) const = 0;
    virtual void setValue(const QString &key, const QString &value) = 0;
};

class MemoryDriveSettings final : public DriveSettings {
public:
    std::optional<QString> value(const QString &key) const override;
    void setValue(const QString &key, const QString &value) override;
    QHash<QString, QString> values;
};

} // namespace platform
