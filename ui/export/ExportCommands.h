// ExportCommands: the writing half of the browser's File_Export, after the user chose the
// volumes in frmExport: the chosen volumes of the context's catalogue into `out`, with the
// progress window over `parent`, and a message when the writing failed.
#pragma once

class QFile;
class QString;
class QWidget;

namespace korvane {

class AppContext;

void writeExport(AppContext &ctx, QWidget *parent, const QString &choice, QFile &out);

} // namespace korvane
