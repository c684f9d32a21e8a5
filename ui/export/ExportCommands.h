// ExportCommands: the writing half of the browser's File_Export, after the user chose the
// volumes in frmExport and named the file: the chosen volumes of the context's catalogue into
// `path` as ExportOutput opens it, with the progress window over `parent`. A path that is
// refused, and an export that fails, are told through the prompt seam, and what was at the
// path is then left as it was; a cancelled export keeps what it wrote. True when the export
// was written whole.
#pragma once

class QString;
class QWidget;

namespace korvane {

class AppContext;

bool writeExport(AppContext &ctx, QWidget *parent, const QString &choice, const QString &path);

} // namespace korvane
