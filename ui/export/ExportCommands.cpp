#include "ui/export/ExportCommands.h"

#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/common/Texts.h"
#include "core/common/UserPrompt.h"
#include "ui/browser/BrowserHooks.h"
#include "ui/common/BrowserIcons.h"
#include "ui/browser/BrowserTreeModel.h"
#include "ui/browser/frmMain.h"
#include "ui/export/frmExport.h"
#include "ui/export/frmExportCreate.h"

#include <QFile>

namespace korvane {

namespace {

// The volumes under the tree's root, in the tree's order.
QList<ExportChoiceItem> treeVolumes(frmMain &main)
{
    QList<ExportChoiceItem> items;
    BrowserTreeModel *model = main.treeModel();
    const QModelIndex root = model->index(0, 0);
    for (int r = 0; root.isValid() && r < model->rowCount(root); ++r) {
        const QModelIndex v = model->index(r, 0, root);
        items.append({model->keyOf(v), model->textOf(v), pictureIcon(model->pictureOf(v))});
    }
    return items;
}

void writeExport(AppContext &ctx, frmMain &main, const QString &choice, QFile &out)
{
    db::Database *database = ctx.catalogue().database();
    if (!database)
        return;
    QString why;
    const auto r = frmExportCreate::Export(&main, choice, out, *database, &why);
    // Buffered writes fail at the flush when the disk is full.
    const bool flushed = out.flush() && out.error() == QFileDevice::NoError;
    if (r == exporting::ExportResult::Failed || !flushed)
        MsgBox(ctx.prompt(), &main, LoadText(2709) + u' ' + out.fileName() + LoadText(2710), MsgButtons::Ok,
               MsgIcon::Exclamation, LoadText(2700));
}

} // namespace

void connectExportCommands(AppContext &ctx, BrowserHooks &hooks)
{
    hooks.chooseExport = [&ctx](frmMain &main) { return frmExport::ShowModal(ctx.prompt(), &main, treeVolumes(main)); };
    hooks.writeExport = [&ctx](frmMain &main, const QString &choice, QFile &out) {
        writeExport(ctx, main, choice, out);
    };
}

} // namespace korvane
