#include "ui/export/ExportCommands.h"

#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/common/Texts.h"
#include "core/common/UserPrompt.h"
#include "ui/export/frmExportCreate.h"

#include <QFile>

namespace korvane {

void writeExport(AppContext &ctx, QWidget *parent, const QString &choice, QFile &out)
{
    db::Database *database = ctx.catalogue().database();
    if (!database)
        return;
    QString why;
    const auto r = frmExportCreate::Export(parent, choice, out, *database, &why);
    // Buffered writes fail at the flush when the disk is full.
    const bool flushed = out.flush() && out.error() == QFileDevice::NoError;
    if (r == exporting::ExportResult::Failed || !flushed)
        MsgBox(ctx.prompt(), parent,
               LoadText(text::ErrCantCreate) + u' ' + out.fileName() + LoadText(text::ErrCheckWhatsWrong),
               MsgButtons::Ok, MsgIcon::Exclamation, LoadText(text::TitleExport));
}

} // namespace korvane
