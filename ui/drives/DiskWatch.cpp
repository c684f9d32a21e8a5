/*
 * Keeps a queue of newly plugged-in disks and shows its first entry in a bar with an action button
 * and a dismiss button. The watcher's signals, the buttons and the closing of the catalogue change
 * m_queue, and each change is followed by showFirst, which redraws or hides the bar. The watcher
 * runs only while the setting is on and the window is shown; applySetting brings it into line when
 * either changes.
 */
#include "ui/drives/DiskWatch.h"

#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/catalogue/RowFormat.h"
#include "core/common/Texts.h"
#include "core/db/NodeKey.h"
#include "ui/drives/VolumeCommands.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace korvane {

DiskBar::DiskBar(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("DiskBar"));
    // The colours of a tooltip: a note, not a window of its own.
    setStyleSheet(QStringLiteral("QFrame#DiskBar { background: #ffffe1; border: 1px solid #808080; }"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 3, 3, 3);
    lblMessage = new QLabel(this);
    lblMessage->setObjectName(QStringLiteral("lblDiskBar"));
    lblMessage->setTextFormat(Qt::PlainText); // labels and descriptions are the user's
    lblMessage->setWordWrap(true);            // a narrow list shows the whole text on more lines
    cmdAction = new QPushButton(this);
    cmdAction->setObjectName(QStringLiteral("cmdDiskAction"));
    cmdDismiss = new QPushButton(LoadText(text::DiskBarDismiss), this);
    cmdDismiss->setObjectName(QStringLiteral("cmdDiskDismiss"));
    row->addWidget(lblMessage, 1);
    row->addWidget(cmdAction);
    row->addWidget(cmdDismiss);
    hide();
}

DiskWatch::DiskWatch(AppContext &ctx, QWidget *window, std::function<VolumeCommands()> commands,
                     const QString &mountTable)
    : QObject(window), m_ctx(ctx), m_window(window), m_commands(std::move(commands)),
      m_watcher(ctx.drives(), mountTable), m_bar(new DiskBar(window))
{
    connect(&m_watcher, &MountWatcher::diskAppeared, this, &DiskWatch::appeared);
    connect(&m_watcher, &MountWatcher::diskDisappeared, this, &DiskWatch::disappeared);
    connect(m_bar->cmdAction, &QPushButton::clicked, this, &DiskWatch::clicked);
    connect(m_bar->cmdDismiss, &QPushButton::clicked, this, [this] {
        if (!m_queue.isEmpty())
            m_queue.removeFirst();
        showFirst();
    });
    connect(&ctx.catalogue(), &Catalogue::closed, this, [this] {
        m_queue.clear();
        showFirst();
    });
    // The event filter reports only changes, so a window that is already visible needs its state
    // read here, before the first applySetting.
    m_shown = window->isVisible();
    window->installEventFilter(this);
    applySetting();
}

DiskWatch::~DiskWatch() = default;

void DiskWatch::applySetting()
{
    // Repeated calls with nothing changed neither restart the watcher nor empty the queue.
    const bool want = m_ctx.state.settings.watchDisks && m_shown;
    if (want && !m_watcher.isRunning()) {
        m_watcher.start();
    } else if (!want && m_watcher.isRunning()) {
        m_watcher.stop();
        m_queue.clear();
        showFirst();
    }
}

bool DiskWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        m_shown = event->type() == QEvent::Show;
        applySetting();
    }
    // False lets the window go on to handle the event itself.
    return false;
}

void DiskWatch::appeared(const platform::DriveInfo &d)
{
    db::Database *catalogue = m_ctx.catalogue().database();
    if (!catalogue)
        return;
    const Settings &s = m_ctx.state.settings;
    // The match is worked out once, with the settings in force now, and stays with the entry while
    // it waits.
    m_queue.append({d, matchDisk(*catalogue, d, s.update, s.updateMethod)});
    showFirst();
}

void DiskWatch::disappeared(const platform::DriveInfo &d)
{
    // Letter and serial must both agree: if the disk at E: with serial 5 goes, a queued one at E:
    // with serial 7 stays.
    m_queue.removeIf([&](const Disk &q) { return q.drive.letter == d.letter && q.drive.serial == d.serial; });
    showFirst();
}

void DiskWatch::showFirst()
{
    if (m_queue.isEmpty()) {
        m_bar->hide();
        return;
    }
    const Disk &d = m_queue.first();
    const QString letter(QChar(d.drive.letter));
    if (d.match.found) {
        // The four values go into one arg call, which replaces the markers in a single pass, so a
        // label containing %2 is shown as typed.
        m_bar->lblMessage->setText(
            LoadText(text::DiskBarCatalogued)
                .arg(d.drive.label, letter, d.match.description, dateColumnText(d.match.recorded)));
        m_bar->cmdAction->setText(LoadText(text::DiskBarUpdate));
        m_bar->cmdAction->setEnabled(m_ctx.state.settings.update); // else the update command does nothing
    } else {
        m_bar->lblMessage->setText(LoadText(text::DiskBarUnknown).arg(d.drive.label, letter));
        m_bar->cmdAction->setText(LoadText(text::DiskBarAdd));
        m_bar->cmdAction->setEnabled(true);
    }
    m_bar->lblMessage->setToolTip(m_bar->lblMessage->text()); // the whole text when the list is narrow
    m_bar->show();
}

void DiskWatch::clicked()
{
    if (m_queue.isEmpty())
        return;
    // Copied out before the command runs: its dialogs let events through, and a disk coming or
    // going, or the catalogue closing, changes m_queue meanwhile. The entry is gone from the queue
    // even if the user then cancels.
    const Disk d = m_queue.takeFirst();
    showFirst();
    VolumeCommands commands = m_commands();
    if (d.match.found)
        commands.File_VolUpdate(db::volumeKey(d.match.volId));
    else
        commands.File_VolAddDrive(QString(QChar(d.drive.letter)));
}

} // namespace korvane
