/*
 * Wraps the recording of one disk in user feedback: status panes, wait cursor and error messages.
 * RecordVolume runs inside the catalogue's recordVolume and calls back for the scan, which opens
 * the progress window. Its result travels out through r, captured by reference, and decides which
 * panes and cursors are put back.
 */
#include "ui/drives/AddVolumeRecord.h"

#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/common/Texts.h"
#include "core/common/UserPrompt.h"
#include "core/db/Database.h"
#include "core/drives/VolumeRecorder.h"
#include "ui/common/SBarText.h"
#include "ui/drives/frmVolumeAdd.h"

#include <QApplication>

namespace korvane {

namespace {

// The hourglass for as long as it lives, unless released earlier.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { release(); }
    // Acts once: m_on makes the destructor skip the restore after an early release, which would
    // otherwise pop a cursor set elsewhere.
    void release()
    {
        if (m_on)
            QApplication::restoreOverrideCursor();
        m_on = false;
    }

private:
    bool m_on = true;
};

} // namespace

bool AddVolumeRecord(AppContext &ctx, QWidget *window, std::int32_t VolID, const QString &label,
                     const QString &description, LogicalDrive &drive)
{
    const QString title = ctx.state.AppName.isEmpty() ? LoadText(text::AppName) : ctx.state.AppName;
    if (!ctx.catalogue().database()) {
        MsgBox(ctx.prompt(), window,
               LoadText(text::TitleReadingDisk) + QStringLiteral(" : ") + LoadText(text::ErrCantOpenFile),
               MsgButtons::Ok, MsgIcon::Exclamation, title);
        return false;
    }
    SBarText panes;
    bool havePanes = true;
    try {
        panes.init(window);
    } catch (const std::invalid_argument &) {
        havePanes = false; // a window without status panes
    }
    if (havePanes) {
        // Both old texts are saved before either pane is overwritten, since restorePanes can only
        // bring back what was saved.
        panes.TextSave(1);
        panes.TextSave(2);
        panes.Text(1, LoadText(text::WaitReadingDisk));
        panes.Text(2, QString());
    }
    auto restorePanes = [&] {
        if (havePanes) {
            panes.TextRestore(2);
            panes.TextRestore(1);
        }
    };

    WaitCursor hourglass;
    RecordOptions options;
    options.content.archiveContents = ctx.state.settings.archiveContents;
    options.content.checksums = ctx.state.settings.checksums;
    // Sets a cursor of its own, because hourglass was already released when the scan began; the
    // Cancelled case below undoes this one.
    options.beforeRollback = [&] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (havePanes)
            panes.Text(1, LoadText(text::WaitCancelling));
    };
    // Through the catalogue, which tells the browser and the sheets once it is recorded.
    RecordResult r;
    ctx.catalogue().recordVolume(VolID, [&](db::Database &d) {
        r = RecordVolume(
            d, VolID, label, description, drive,
            [&](ScanSink &sink) {
                hourglass.release(); // the normal pointer while the progress window runs
                return frmVolumeAdd::AddVolume(drive, VolID, sink, window);
            },
            options);
        // Tells the catalogue whether the volume was recorded; a cancelled or failed run gives
        // false.
        return r.outcome == RecordResult::Recorded;
    });

    switch (r.outcome) {
    case RecordResult::Recorded: return true;
    case RecordResult::Cancelled:
        QApplication::restoreOverrideCursor(); // the one beforeRollback set
        restorePanes();
        return false;
    case RecordResult::Failed: break;
    }
    restorePanes();
    // Enabled again before the message box, so the user returns to a window that responds.
    if (window)
        window->setEnabled(true);
    MsgBox(ctx.prompt(), window, LoadText(text::TitleReadingDisk) + QStringLiteral(" : ") + r.error, MsgButtons::Ok,
           MsgIcon::Exclamation, title);
    return false;
}

} // namespace korvane
