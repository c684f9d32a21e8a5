/*
 * Builds the volume dialog in code, fills it with one icon per volume and turns the selection into
 * a string of keys. ShowModal drives it: it adds the items, runs the dialog and reads back the
 * string that ok() stored before accepting. Each item carries its key in Qt::UserRole, which links
 * the filling to the reading. An empty string stands for no choice, whether from Cancel or from an
 * empty list of volumes.
 */
#include "ui/export/frmExport.h"

#include "core/common/Texts.h"
#include "core/common/UserPrompt.h"
#include "ui/common/ButtonRow.h"
#include "ui/common/FormStyle.h"
#include "ui/common/TranslateForm.h"
#include "ui/common/WindowHelpers.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace korvane {

frmExport::frmExport(UserPrompt &prompt, QWidget *parent) : QDialog(parent), m_prompt(prompt)
{
    setWindowTitle(QStringLiteral("2700"));
    setFixedSize(designX(5340), designY(4425));
    auto *zlbl = new QLabel(QStringLiteral("2702"), this);
    zlbl->setGeometry(twipsRect(60, 120, 3135, 255));
    cmdSelectAll = new QPushButton(QStringLiteral("2707"), this);
    cmdSelectAll->setGeometry(twipsRect(3600, 60, 795, 315));
    cmdSelectNone = new QPushButton(QStringLiteral("2708"), this);
    cmdSelectNone->setGeometry(twipsRect(4440, 60, 795, 315));
    lstvVol = new QListWidget(this);
    lstvVol->setGeometry(twipsRect(60, 420, 5175, 3435));
    lstvVol->setViewMode(QListView::IconMode);
    lstvVol->setIconSize(QSize(32, 32));
    lstvVol->setResizeMode(QListView::Adjust);
    lstvVol->setMovement(QListView::Static);
    lstvVol->setWordWrap(true);
    lstvVol->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Esc rejects too.
    const ButtonRow row = okCancelRow(
        this, 1440, 3960, [this] { ok(); }, [this] { reject(); }, {.named = false, .cancelTakesEnter = true});
    cmdOk = row.ok;
    cmdCancel = row.cancel;
    zlbl->setBuddy(lstvVol);

    connect(cmdSelectAll, &QPushButton::clicked, lstvVol, &QListWidget::selectAll);
    connect(cmdSelectNone, &QPushButton::clicked, lstvVol, &QListWidget::clearSelection);
    removeSystemMenu(this);
    // The number texts set above are replaced here, so this has to run before the label is
    // measured below.
    TranslateForm(this);

    // The design width fits the design font; with the desktop's font the prompt may need
    // more, and then the dialog grows rather than cutting it.
    const int need = zlbl->sizeHint().width() - zlbl->width();
    if (need > 0) {
        setFixedSize(width() + need, height());
        zlbl->resize(zlbl->width() + need, zlbl->height());
        for (QWidget *w : {static_cast<QWidget *>(cmdSelectAll), static_cast<QWidget *>(cmdSelectNone)})
            w->move(w->x() + need, w->y());
        // Half the growth keeps this pair in the same place relative to the middle: with 40 pixels
        // more, these two move 20 while the selection buttons move 40.
        for (QWidget *w : {static_cast<QWidget *>(cmdOk), static_cast<QWidget *>(cmdCancel)})
            w->move(w->x() + need / 2, w->y());
        lstvVol->resize(lstvVol->width() + need, lstvVol->height());
    }
}

void frmExport::ok()
{
    // Two selected items with the keys V1 and VA give "V1;VA;", so the last key has its separator
    // too.
    QString r;
    for (int i = 0; i < lstvVol->count(); ++i) {
        QListWidgetItem *item = lstvVol->item(i);
        if (item->isSelected())
            r += item->data(Qt::UserRole).toString() + u';';
    }
    m_result = r;
    if (r.isEmpty()) {
        MsgBox(m_prompt, this, LoadText(text::ErrNoVolumeSelected), MsgButtons::Ok, MsgIcon::Exclamation,
               windowTitle());
        return;
    }
    accept();
}

QString frmExport::ShowModal(UserPrompt &prompt, QWidget *frmParent, const QList<ExportChoiceItem> &volumes)
{
    frmExport dlg(prompt, frmParent);
    // The dialog is built before this test because the message borrows its title. The test also
    // keeps item(0) below from being null.
    if (volumes.isEmpty()) {
        MsgBox(prompt, frmParent, LoadText(text::ErrNoVolumeToExport), MsgButtons::Ok, MsgIcon::Exclamation,
               dlg.windowTitle());
        return {};
    }
    for (const ExportChoiceItem &v : volumes) {
        auto *item = new QListWidgetItem(v.icon, v.text, dlg.lstvVol);
        item->setData(Qt::UserRole, v.key);
        item->setToolTip(v.text);
    }
    dlg.lstvVol->setCurrentRow(0);
    dlg.lstvVol->item(0)->setSelected(true);
    if (frmParent)
        CenterOver(frmParent, &dlg);
    if (dlg.exec() != QDialog::Accepted)
        return {};
    // This is the QString result() of frmExport, which hides the int result() of QDialog.
    return dlg.result();
}

} // namespace korvane
