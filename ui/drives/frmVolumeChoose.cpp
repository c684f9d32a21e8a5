/*
 * Lets the user pick one of the drives in the drive table and returns its letter. The constructor
 * fills an icon list, storing the bare letter in each item, and ShowModal runs the dialog and
 * reads the result. Two paths set that result before accepting: the OK button, from the current
 * item, and the event filter, from the item under a double click. Cancelling sets nothing, so the
 * caller gets an empty string.
 */
#include "ui/drives/frmVolumeChoose.h"

#include "core/common/Texts.h"
#include "core/drives/LogicalDrive.h"
#include "ui/common/BrowserIcons.h"
#include "ui/common/ButtonRow.h"
#include "ui/common/DialogDriver.h"
#include "ui/common/FormStyle.h"
#include "ui/common/TranslateForm.h"
#include "ui/common/WindowHelpers.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>

namespace korvane {

frmVolumeChoose::frmVolumeChoose(QWidget *frmParent, platform::DriveTable &table)
    : QDialog(frmParent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmVolumeChoose"));
    setWindowTitle(QStringLiteral("2000"));
    setFixedSize(designX(3810), designY(4845));

    zlbl = new QLabel(QStringLiteral("2001"), this);
    zlbl->setObjectName(QStringLiteral("zlbl"));
    zlbl->setGeometry(twipsRect(120, 120, 3555, 255));

    lstvUnit = new QListWidget(this);
    lstvUnit->setObjectName(QStringLiteral("lstvUnit"));
    lstvUnit->setGeometry(twipsRect(60, 420, 3675, 3855));
    lstvUnit->setViewMode(QListView::IconMode);
    lstvUnit->setIconSize(QSize(32, 32));
    lstvUnit->setGridSize(QSize(designX(1140), designY(1000)));
    lstvUnit->setMovement(QListView::Static);
    lstvUnit->setResizeMode(QListView::Adjust);
    lstvUnit->setWordWrap(true);
    lstvUnit->setSelectionMode(QAbstractItemView::SingleSelection);
    // Mouse events of an item view arrive at its viewport, so a filter on the list itself would
    // not see them.
    lstvUnit->viewport()->installEventFilter(this);
    zlbl->setBuddy(lstvUnit);

    const ButtonRow row = okCancelRow(
        this, 780, 4380,
        [this] {
            // With no current item the choice stays empty, which the caller reads as a cancel.
            if (QListWidgetItem *i = lstvUnit->currentItem())
                m_chosen = i->data(Qt::UserRole).toString();
            accept();
        },
        [this] { reject(); }); // Esc does the same
    cmdOk = row.ok;
    cmdCancel = row.cancel;

    TranslateForm(this);
    removeSystemMenu(this);
    // This desktop's font may set the prompt wider than the design allowed: widen the window
    // rather than cut the text.
    if (const int extra = zlbl->sizeHint().width() - zlbl->width(); extra > 0) {
        // With a prompt 20 pixels too wide, the window, prompt and list each grow by 20 and the
        // buttons move right by 10, which keeps them centred as a pair.
        setFixedWidth(width() + extra);
        zlbl->resize(zlbl->width() + extra, zlbl->height());
        lstvUnit->resize(lstvUnit->width() + extra, lstvUnit->height());
        for (QPushButton *b : {cmdOk, cmdCancel})
            b->move(b->x() + extra / 2, b->y());
    }

    // A letter's key is kept in the item; the text and icon are for the user.
    LogicalDrive drive(table);
    for (const QString &letter : LogicalDriveLetters(table)) {
        // One LogicalDrive is pointed at each letter in turn, so the type, label and folder must
        // be read before the next round.
        drive.init(letter);
        auto *item = new QListWidgetItem(pictureIcon(drive.TypeDrive()),
                                         LoadText(text::Drive) + QStringLiteral(" (") + letter + QStringLiteral(":)"),
                                         lstvUnit);
        // For drive C the item shows a text ending in "(C:)" but stores just "C", the form
        // ShowModal returns.
        item->setData(Qt::UserRole, letter);
        // Which disk the letter is: its label and the folder it is mounted on.
        const QString label = drive.VolumeName();
        const QString folder = QDir::toNativeSeparators(QString::fromLocal8Bit(drive.RootFolder()));
        item->setToolTip(label.isEmpty() ? folder : label + u'\n' + folder);
        item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    }
    // Without drives only cancelling is left; otherwise the first one is preselected so that Enter
    // can take it.
    if (lstvUnit->count() == 0)
        cmdOk->setEnabled(false);
    else
        lstvUnit->setCurrentRow(0);
    // Centring comes last because the widening above may have changed the window's width.
    CenterOver(frmParent, this);
}

QString frmVolumeChoose::ShowModal(QWidget *frmParent, platform::DriveTable &table)
{
    frmVolumeChoose w(frmParent, table);
    DialogDriver<frmVolumeChoose>::exec(w);
    return w.m_chosen;
}

bool frmVolumeChoose::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lstvUnit->viewport()) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            // Qt sends press, release, double click, release. The first release finds the flag
            // unset and passes through; the one after the double click acts. Closing on the double
            // click itself would let that last release reach whatever lies beneath the window.
            m_doubleClick = true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const bool take = m_doubleClick;
            // Cleared whether or not an item is hit, so a double click on empty space does not
            // make a later single click choose a drive.
            m_doubleClick = false;
            if (take) {
                const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
                if (QListWidgetItem *i = lstvUnit->itemAt(at)) {
                    m_chosen = i->data(Qt::UserRole).toString();
                    accept();
                    // The release is swallowed because the dialog has already been accepted and
                    // the list has nothing left to do with it.
                    return true;
                }
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace korvane
