/*
 * Shows the progress of an export and runs that export inside Export, on the calling thread. The
 * window is handed to the exporter as its Progress, so status, percent and yield are the way back
 * here while the volumes are written. Since yield handles pending events, a click on Cancel can
 * arrive in mid-export; it goes to cancel() and leaves the window open until the export returns.
 */
#include "ui/export/frmExportCreate.h"

#include "core/common/Texts.h"
#include "platform/ui/AnimationWidget.h"
#include "ui/common/ButtonRow.h"
#include "ui/common/FormStyle.h"
#include "ui/common/TranslateForm.h"
#include "ui/common/WindowHelpers.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

namespace korvane {

namespace {

frmExportCreate *g_current = nullptr;

} // namespace

frmExportCreate::frmExportCreate(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("2800"));
    setFixedSize(designX(5040), designY(1395));
    cmdAVI = new QPushButton(this);
    cmdAVI->setGeometry(twipsRect(120, 240, 750, 750));
    cmdAVI->setEnabled(false);
    cmdAVI->setFlat(true);
    lblText = new QLabel(this);
    lblText->setGeometry(twipsRect(960, 180, 2355, 255));
    lblInfo = new QLabel(this);
    lblInfo->setGeometry(twipsRect(3360, 180, 615, 255));
    lblInfo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblrem = new QLabel(this);
    lblrem->setGeometry(twipsRect(4080, 180, 795, 255));
    prgBar = new QProgressBar(this);
    prgBar->setGeometry(twipsRect(960, 540, 3975, 225));
    prgBar->setRange(0, 100);
    prgBar->setTextVisible(false);
    prgBar->setValue(0);
    cmdCancel = cancelButton(this, 2160, 900, [this] { reject(); }, {.named = false, .cancelTakesEnter = true});

    avi = new platform::AnimationWidget(cmdAVI);
    avi->setGeometry(cmdAVI->rect());
    avi->open(300);
    avi->play();

    removeSystemMenu(this);
    TranslateForm(this);
}

frmExportCreate::~frmExportCreate()
{
    avi->stop();
    // A window that Export did not register leaves the pointer alone.
    if (g_current == this)
        g_current = nullptr;
}

frmExportCreate *frmExportCreate::current() { return g_current; }

void frmExportCreate::status(const QString &text) { lblText->setText(text); }

void frmExportCreate::percent(int value)
{
    lblInfo->setText(QString::number(value));
    lblrem->setText(QStringLiteral("%"));
    prgBar->setValue(value);
}

void frmExportCreate::yield() { QCoreApplication::processEvents(); }

// QDialog::reject is not called, so the dialog stays up until the export has ended.
void frmExportCreate::reject() { cancel(); }

void frmExportCreate::closeEvent(QCloseEvent *event)
{
    // A close asked by the user stops the export; the window goes when Export ends.
    cancel();
    event->ignore();
}

exporting::ExportResult frmExportCreate::Export(QWidget *frmParent, const QString &selection, QIODevice &out,
                                                db::Database &database, QString *why, bool members)
{
    frmExportCreate w(frmParent);
    g_current = &w;
    if (frmParent)
        CenterOver(frmParent, &w);
    // Whatever happens, the owner comes back.
    struct Restore {
        // Events run during the export and may delete the owner; the QPointer then reads null and
        // the destructor skips it.
        QPointer<QWidget> parent;
        ~Restore()
        {
            if (parent)
                parent->setEnabled(true);
        }
    } restore{frmParent};
    if (frmParent)
        frmParent->setEnabled(false);
    // Disabling the owner also disables its child windows, this one included, so Cancel would not
    // respond without this call.
    w.setEnabled(true);
    w.lblText->setText(LoadText(text::ExportStarting));
    w.lblInfo->clear();
    w.lblrem->clear();
    w.show();
    w.repaint();
    // The export below blocks this thread, so the window gets its chance to appear first.
    QCoreApplication::processEvents();

    exporting::ExportWriter writer(out);
    exporting::VolumeExporter exporter(database, writer, w);
    exporter.setListMembers(members);
    const exporting::ExportResult r = exporter.Export(selection);
    // Copied whatever the result, so *why is replaced after a success too.
    if (why)
        *why = exporter.errorText();
    w.hide();
    return r;
}

} // namespace korvane
