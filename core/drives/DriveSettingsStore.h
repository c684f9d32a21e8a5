// DriveSettingsStore: the settings section Drives of a SettingsStore, as the drive table
// reads and writes it. Borrows the store for its whole life.
#pragma once

#include "core/common/Settings.h"
#include "platform/drives/DriveSettings.h"
#include "platform/drives/DriveTable.h"

namespace korvane {

class DriveSettingsStore final : public platform::DriveSettings {
public:
    explicit DriveSettingsStore(SettingsStore &store) : m_store(store) {}
    std::optional<QString> value(const QString &key) const override;
    void setValue(const QString &key, const QString &value) override;

private:
    SettingsStore &m_store;
};

} // namespace korvane
