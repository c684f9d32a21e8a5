#include "ui/drives/frmVolumeAdd.h"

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
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

namespace korvane {

namespace {

frmVolumeAdd *g_current = nullptr;

} // namespace

frmVolumeAdd::frmVolumeAdd(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmVolumeAdd"));
    setWindowTitle(QStringLiteral("2200"));
    setFixedSize(twipsToPixelsX(5040), twipsToPixelsY(1395));

    cmdAVI = new QPushButton(this);
    cmdAVI->setObjectName(QStringLiteral("cmdAVI"));
    cmdAVI->setGeometry(twipsRect(120, 240, 750, 750));
    cmdAVI->setEnabled(false);
    cmdAVI->setFlat(true);

    cmdCancel = cancelButton(this, 2160, 900, [this] { cancel(); });

    lblrem = new QLabel(this);
    lblrem->setObjectName(QStringLiteral("lblrem"));
    lblrem->setGeometry(twipsRect(960, 300, 3915, 195));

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
    avi->stop();
    if (g_current == this)
        g_current = nullptr;
}

frmVolumeAdd *frmVolumeAdd::current() { return g_current; }

void frmVolumeAdd::status(const QString &text) { lblrem->setText(text); }

void frmVolumeAdd::percent(int value)
{
    lblInfo->setText(QString::number(value) + QStringLiteral(" %"));
    prgBar->setValue(value);
}

void frmVolumeAdd::yield() { QCoreApplication::processEvents(); }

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
        QPointer<QWidget> parent;
        frmVolumeAdd *w;
        ~Restore()
        {
            if (parent)
                parent->setEnabled(true);
            w->m_closingByProgram = true;
            w->hide();
        }
    };
    std::unique_ptr<frmVolumeAdd> owned(w);
    bool ok = false;
    QString log;
    {
        Restore restore{frmParent, w};
        if (frmParent)
            frmParent->setEnabled(false);
        w->setEnabled(true);
        w->lblInfo->setText(QStringLiteral("0 %"));
        w->lblrem->setText(QString::fromLocal8Bit(drive.RootFolder()));
        w->prgBar->setValue(0);
        w->show();
        w->repaint();
        QCoreApplication::processEvents();
        DiskScanner scanner(db, *w);
        ok = scanner.scanDrive(drive, dID);
        log = scanner.log();
    }
    if (!log.isEmpty() && ok)
        frmLog::ShowLog(frmParent, log);
    return ok;
}

} // namespace korvane
