/*
 * Runs one export in a fixed order: open the output, let the progress window write into its
 * device, then finish it. One string carries the reason from whichever step failed to the message
 * box.
 */
#include "ui/export/ExportCommands.h"

#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/common/Texts.h"
#include "core/common/UserPrompt.h"
#include "core/export/ExportOutput.h"
#include "ui/export/frmExportCreate.h"

namespace korvane {

bool writeExport(AppContext &ctx, QWidget *parent, const QString &choice, const QString &path)
{
    db::Database *database = ctx.catalogue().database();
    if (!database)
        return false;
    const auto tell = [&](const QString &why) {
        MsgBox(ctx.prompt(), parent, why, MsgButtons::Ok, MsgIcon::Exclamation, LoadText(text::TitleExport));
    };
    QString why;
    const std::unique_ptr<exporting::ExportOutput> out = exporting::ExportOutput::open(path, database, &why);
    if (!out) {
        tell(why);
        return false;
    }
    const auto r = frmExportCreate::Export(parent, choice, out->device(), *database, &why,
                                           ctx.state.settings.archiveContents);
    if (r == exporting::ExportResult::Failed) {
        // The output's own error text wins over the general message, which names the path and adds
        // the exporter's reason.
        const QString writeError = out->writeError();
        tell(writeError.isEmpty()
                 ? LoadText(text::ErrCantCreate) + u' ' + path + LoadText(text::ErrCheckWhatsWrong) + u'\n' + why
                 : writeError);
        return false;
    }
    // A cancelled export keeps what it wrote, put in place now that the writing has stopped.
    if (!out->finish(&why)) {
        tell(why);
        return false;
    }
    // A cancelled export has been finished by now but still answers false.
    return r != exporting::ExportResult::Cancelled;
}

} // namespace korvane
