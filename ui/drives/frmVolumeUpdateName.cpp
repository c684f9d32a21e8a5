/*
 * Finds which recorded volume a disk corresponds to, given its drive and label, and asks the user
 * only when several match. ChooseVolume queries the catalogue, fills the list with the matches and
 * branches on their number: none, one taken silently, or several shown for a choice. The list
 * serves as storage even when the window stays hidden, each item carrying its volume's key. The
 * return value tells the cases apart, and the id is written only when a volume was taken.
 */
#include "ui/drives/frmVolumeUpdateName.h"

#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/common/Texts.h"
#include "core/common/UserPrompt.h"
#include "core/db/NodeKey.h"
#include "core/db/VolumeRecord.h"
#include "ui/common/BrowserIcons.h"
#include "ui/common/ButtonRow.h"
#include "ui/common/DialogDriver.h"
#include "ui/common/FormStyle.h"
#include "ui/common/TranslateForm.h"
#include "ui/common/WindowHelpers.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace korvane {

frmVolumeUpdateName::frmVolumeUpdateName(QWidget *frmParent)
    : QDialog(frmParent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmVolumeUpdateName"));
    setWindowTitle(QStringLiteral("2900"));
    setFixedSize(designX(3810), designY(4845));

    lblInfo = new QLabel(this);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setGeometry(twipsRect(120, 60, 3555, 615));
    lblInfo->setWordWrap(true);
    lblInfo->setTextFormat(Qt::PlainText); // a label is shown as it is

    lstvUnit = new QListWidget(this);
    lstvUnit->setObjectName(QStringLiteral("lstvUnit"));
    lstvUnit->setGeometry(twipsRect(60, 720, 3675, 3555));
    lstvUnit->setViewMode(QListView::ListMode);
    lstvUnit->setIconSize(QSize(16, 16));
    lstvUnit->setSelectionMode(QAbstractItemView::SingleSelection);

    const ButtonRow row = okCancelRow(
        this, 780, 4380,
        [this] {
            // Only OK sets this flag. Both buttons merely hide the window, so the flag is what
            // separates a choice from a cancel.
            m_ok = true;
            hide();
        },
        [this] { hide(); });
    cmdOk = row.ok;
    cmdCancel = row.cancel;

    removeSystemMenu(this);
    TranslateForm(this);
}

int frmVolumeUpdateName::ChooseVolume(AppContext &ctx, QWidget *frmParent, const QString &Lecteur,
                                      const QString &ReelName, qint32 &retID)
{
    db::Database *catalogue = ctx.catalogue().database();
    db::DbError error;
    // No open database and a failed query both give an empty optional and share the message below;
    // an empty list is a success and ends as NoneFound.
    const auto volumes = catalogue ? db::ListVolumesByLabel(*catalogue, ReelName, Lecteur, &error)
                                   : std::optional<QList<db::VolumeRecord>>();
    if (!volumes) {
        const QString why = catalogue ? error.message : LoadText(text::ErrCantOpenFile);
        MsgBox(ctx.prompt(), frmParent, LoadText(text::TitleChooseVolume) + QStringLiteral(" : ") + why, MsgButtons::Ok,
               MsgIcon::Exclamation, LoadText(text::TitleAddVolume));
        return Failed;
    }

    frmVolumeUpdateName w(frmParent);
    w.lblInfo->setText(LoadText(text::ChooseVolumeStart) + ReelName + LoadText(text::ChooseVolumeEnd));
    CenterOver(frmParent, &w);
    for (const db::VolumeRecord &v : *volumes) {
        auto *item = new QListWidgetItem(pictureIcon(v.VolType), v.VolName, w.lstvUnit);
        // The key identifies the volume, so two volumes with the same description remain distinct
        // choices.
        item->setData(Qt::UserRole, db::volumeKey(v.VolID));
    }

    QListWidgetItem *taken = nullptr;
    int result = NoneFound;
    // A single match is returned without running the dialog.
    if (w.lstvUnit->count() == 1) {
        taken = w.lstvUnit->item(0);
        result = OneFound;
    } else if (w.lstvUnit->count() > 1) {
        w.lstvUnit->setCurrentRow(0);
        DialogDriver<frmVolumeUpdateName>::exec(w);
        if (!w.m_ok)
            return Cancelled;
        taken = w.lstvUnit->currentItem();
        if (!taken)
            return Cancelled; // nothing left selected: no volume to take
        result = Chosen;
    }
    // For NoneFound the caller's id is left as it was, and a key that yields no number also keeps
    // the old value.
    if (taken)
        retID = db::keyNumber(taken->data(Qt::UserRole).toString()).value_or(retID);
    return result;
}

} // namespace korvane
