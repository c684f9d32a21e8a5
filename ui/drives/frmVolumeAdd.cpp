/*
 * Runs a disk scan behind a modal-like progress window, all on the calling thread. The static
 * entry point builds the window, disables its owner and hands the window to the scanner as its
 * Progress. The scanner reports back through status, percent, entries and yield, and yield is
 * where clicks and repaints get handled. Cancelling only sets a request; the window itself is
 * taken down when the scan returns or throws. One mode flag decides whether the label shows a
 * percentage or a count.
 */
#include "ui/drives/frmVolumeAdd.h"

#include "core/common/Texts.h"
#include "core/drives/DiskScanner.h"
#include "core/drives/LogicalDrive.h"
#include "platform/ui/AnimationWidget.h"
#include "ui/common/ButtonRow.h"
#include "ui/common/FormStyle.h"
#include "ui/common/TranslateForm.h"
#include "ui/common/WindowHelpers.h"
#include "ui/dialogs/frmLog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

namespace korvane {

namespace {

// Set when AddVolume creates its window and cleared by that window's destructor, so it is null
// between scans.
frmVolumeAdd *g_current = nullptr;

} // namespace

frmVolumeAdd::frmVolumeAdd(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmVolumeAdd"));
    setWindowTitle(QStringLiteral("2200"));
    setFixedSize(designX(5040), designY(1395));

    cmdAVI = new QPushButton(this);
    cmdAVI->setObjectName(QStringLiteral("cmdAVI"));
    cmdAVI->setGeometry(twipsRect(120, 240, 750, 750));
    cmdAVI->setEnabled(false);
    cmdAVI->setFlat(true);

    cmdCancel = cancelButton(this, 2160, 900, [this] { cancel(); });

    lblrem = new QLabel(this);
    lblrem->setObjectName(QStringLiteral("lblrem"));
    lblrem->setGeometry(twipsRect(960, 300, 3915, 195));
    lblrem->setTextFormat(Qt::PlainText);
    // Tall enough for the underscores of names, which sit below the line.
    lblrem->setMinimumHeight(lblrem->fontMetrics().height() + 2);

    prgBar = new QProgressBar(this);
    prgBar->setObjectName(QStringLiteral("prgBar"));
    prgBar->setGeometry(twipsRect(960, 540, 3975, 225));
    prgBar->setRange(0, 100);
    prgBar->setTextVisible(false);

    lblInfo = new QLabel(this);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setGeometry(twipsRect(4320, 780, 615, 255));
    lblInfo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    TranslateForm(this);
    removeSystemMenu(this);

    avi = new platform::AnimationWidget(cmdAVI);
    avi->setGeometry(0, 0, cmdAVI->width(), cmdAVI->height());
    avi->open(100);
    avi->play(0, -1, -1);
}

frmVolumeAdd::~frmVolumeAdd()
{
    // The animation is a child widget, destroyed only after this body has run, so it can still be
    // stopped here.
    avi->stop();
    if (g_current == this)
        g_current = nullptr;
}

frmVolumeAdd *frmVolumeAdd::current() { return g_current; }

void frmVolumeAdd::status(const QString &text)
{
    // The whole path, its middle left out when it is too long; the tooltip has all of it.
    lblrem->setText(lblrem->fontMetrics().elidedText(text, Qt::ElideMiddle, lblrem->contentsRect().width()));
    lblrem->setToolTip(text);
}

void frmVolumeAdd::percent(int value)
{
    if (m_countEntries)
        return; // measured against the whole file system the mapped folder is on: meaningless
    lblInfo->setText(QString::number(value) + QStringLiteral(" %"));
    prgBar->setValue(value);
}

void frmVolumeAdd::entries(qint64 count)
{
    if (m_countEntries)
        lblInfo->setText(QLocale().toString(count));
}

void frmVolumeAdd::countEntries(bool on)
{
    m_countEntries = on;
    // A range of 0 to 0 makes QProgressBar show its busy state; 0 to 100 brings the measured bar
    // back.
    prgBar->setRange(0, on ? 0 : 100); // a busy bar
    lblInfo->setToolTip(on ? LoadText(text::ScanEntriesRecorded) : QString());
    lblInfo->setText(on ? QStringLiteral("0") : QStringLiteral("0 %"));
}

// The scan occupies the main thread, so a click on Cancel gets through only when events are pumped
// here. The disabled owner keeps the user from starting another command in its window meanwhile.
void frmVolumeAdd::yield() { QCoreApplication::processEvents(); }

// Replaces QDialog's reject, which would hide the window at once; here it stays up until the scan
// has stopped.
void frmVolumeAdd::reject() { cancel(); }

void frmVolumeAdd::closeEvent(QCloseEvent *event)
{
    if (!m_closingByProgram)
        cancel(); // the user's close request stops the scan; the program's own does not
    event->accept();
}

bool frmVolumeAdd::AddVolume(LogicalDrive &drive, std::int32_t dID, ScanSink &db, QWidget *frmParent)
{
    auto *w = new frmVolumeAdd(frmParent);
    g_current = w;
    if (frmParent)
        CenterOver(frmParent, w);
    // Whatever happens below, the owner comes back and the window goes.
    struct Restore {
        // Events run during the scan could destroy the owner; the QPointer then turns null and the
        // enabling is skipped.
        QPointer<QWidget> parent;
        frmVolumeAdd *w;
        ~Restore()
        {
            // The owner is enabled before the window is hidden, so that the window system can give
            // the activation back to it.
            if (parent)
                parent->setEnabled(true);
            w->m_closingByProgram = true;
            w->hide();
        }
    };
    // Declared outside the block below, so on return and on an exception alike Restore runs first
    // and the window is deleted afterwards.
    std::unique_ptr<frmVolumeAdd> owned(w);
    bool ok = false;
    QString log;
    {
        Restore restore{frmParent, w};
        if (frmParent)
            frmParent->setEnabled(false);
        // Disabling the owner also disables its child windows, this one included, so it must be
        // enabled again or Cancel would be dead.
        w->setEnabled(true);
        w->prgBar->setValue(0);
        w->countEntries(drive.IsMapping());
        w->status(QString::fromLocal8Bit(drive.RootFolder()));
        w->show();
        w->repaint();
        QCoreApplication::processEvents();
        DiskScanner scanner(db, *w);
        ok = scanner.scanDrive(drive, dID);
        log = scanner.log();
    }
    // Shown only now, when the owner is enabled again and the progress window hidden; the log of a
    // cancelled scan is dropped.
    if (!log.isEmpty() && ok)
        frmLog::ShowLog(frmParent, log);
    return ok;
}

} // namespace korvane
