// frmVolumeAdd: the progress window of the disk scan.
//
// AddVolume creates the window, disables the owner, scans the drive into the sink with this
// window as the scan's Progress, then re-enables the owner, hides and deletes the window and,
// after a completed scan with warnings, shows the message log. Cancel (the button, Esc or a
// close request by the user) is seen at the scan's next cancel point. An error of the scan or
// of the sink leaves the owner enabled and the window gone, and reaches the caller, who rolls
// the transaction back. For a mapped folder, whose file system the percentage would be
// measured against, the bar is busy and the window counts the entries. Main thread only.
#pragma once

#include "core/common/Progress.h"

#include <QDialog>
#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;

namespace platform {
class AnimationWidget;
}

namespace korvane {

class LogicalDrive;
class ScanSink;

class frmVolumeAdd : public QDialog, public Progress {
    Q_OBJECT
public:
    explicit frmVolumeAdd(QWidget *parent = nullptr);
    ~frmVolumeAdd() override;

    // True when the scan of `drive` ran to its end, false when it was cancelled.
    static bool AddVolume(LogicalDrive &drive, std::int32_t dID, ScanSink &db, QWidget *frmParent);

    // The window being shown by a running AddVolume, nullptr when none (for tests and the
    // owner's close handling).
    static frmVolumeAdd *current();

    void status(const QString &text) override;
    void percent(int value) override;
    void entries(qint64 count) override;
    void yield() override;
    // For a mapped folder: a busy bar and the number of entries instead of a percentage.
    void countEntries(bool on);

    QPushButton *cmdAVI;
    QPushButton *cmdCancel;
    QLabel *lblrem;
    QProgressBar *prgBar;
    QLabel *lblInfo;
    platform::AnimationWidget *avi;

public slots:
    void reject() override; // Esc

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_closingByProgram = false;
    bool m_countEntries = false;
};

} // namespace korvane
