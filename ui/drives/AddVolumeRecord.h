// AddVolumeRecord: records the disk in `drive` as volume VolID of the context's open
// catalogue, with the scan's progress window over `window`. The catalogue tells its
// followers (the browser, the sheets) of the new or replaced volume before this returns.
//
// The window's status panes (when it has them) show "Reading disk, please wait..." while
// the volume is written; a completed scan commits and leaves the panes for the caller to
// refresh. A cancelled scan shows "Cancel in progress...", rolls back and restores the panes.
// Any failure rolls back, restores the panes, re-enables `window` and says what went wrong in
// a message box. True only when the volume and its files were recorded. Main thread only.
#pragma once

#include <QString>
#include <cstdint>

class QWidget;

namespace korvane {

class AppContext;
class LogicalDrive;

bool AddVolumeRecord(AppContext &ctx, QWidget *window, std::int32_t VolID, const QString &label,
                     const QString &description, LogicalDrive &drive);

} // namespace korvane
