// EntryProcedure: the program's start-up, run before any window exists.
#pragma once

#include <QString>

class QApplication;

namespace korvane {

// Prepares the application-wide state and chooses the catalogue to open at start.
// Returns false, after telling the user, when start-up cannot go on (a bad setting).
bool prepareStartup(const QString &commandLine, QString *fileToOpen);

// The file to open: the command-line text whole and unchanged when not empty, else the
// last used file when the option says so, else "".
QString chooseStartFile(const QString &commandLine, bool useLastUseFile, const QString &lastUseFile);

// Runs the whole entry procedure and the event loop; returns the exit code.
int runEntryProcedure(QApplication &app, const QString &commandLine);

} // namespace korvane
