// DiskWatch: while the main window is shown and the option Main/WatchDisks is on, watches
// the mount table and tells, in a bar over the list, of each disk that is plugged in: as the
// volume of the open catalogue it is (with "Update") or as a disk the catalogue does not hold
// (with "Add"), and "Dismiss". Nothing is recorded without a click: the buttons run the volume
// commands. Disks that come while a bar is shown wait their turn; a disk taken out leaves the
// queue, and closing the catalogue empties it. No bar without an open catalogue.
//
// The object is a child of the window it watches for (so it goes with it) and borrows the
// context. The bar is made here; the window gives it its place (frmMain::setListBanner).
#pragma once

#include "core/drives/MountWatcher.h"

#include <QFrame>
#include <QList>
#include <functional>

class QLabel;
class QPushButton;

namespace korvane {

class AppContext;
class VolumeCommands;

class DiskBar final : public QFrame {
    Q_OBJECT
public:
    explicit DiskBar(QWidget *parent = nullptr);
    QLabel *lblMessage;
    QPushButton *cmdAction; // "Update" or "Add"
    QPushButton *cmdDismiss;
};

class DiskWatch final : public QObject {
    Q_OBJECT
public:
    // `commands` makes the volume commands over the window (with its search-window rule).
    DiskWatch(AppContext &ctx, QWidget *window, std::function<VolumeCommands()> commands,
              const QString &mountTable = mountTablePath());
    ~DiskWatch() override;

    DiskBar *bar() const { return m_bar; }
    MountWatcher &watcher() { return m_watcher; }
    // Starts or stops watching by the setting, while the window is shown.
    void applySetting();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Disk {
        platform::DriveInfo drive;
        CatalogueMatch match;
    };
    void appeared(const platform::DriveInfo &d);
    void disappeared(const platform::DriveInfo &d);
    void showFirst();
    void clicked();

    AppContext &m_ctx;
    QWidget *m_window;
    std::function<VolumeCommands()> m_commands;
    MountWatcher m_watcher;
    DiskBar *m_bar;
    QList<Disk> m_queue;
    bool m_shown = false;
};

} // namespace korvane
