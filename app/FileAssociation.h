// FileAssociation: tells the desktop that catalogue files open with this program.
//
// The freedesktop way: a MIME type for "*.<ext>" and a desktop entry that opens such files,
// written under $XDG_DATA_HOME (~/.local/share). Rewritten only when their text changes,
// and the desktop's caches refreshed then, in the background. Failures are not reported.
#pragma once

#include <QString>

namespace korvane {

void RegisterFileType(const QString &programPath, const QString &extension, const QString &description,
                      int iconIndex);

// The Exec value of a desktop entry that runs `program` on one file, quoted so that any
// character of the path reaches the program unchanged.
QString desktopExecLine(const QString &program);

} // namespace korvane
