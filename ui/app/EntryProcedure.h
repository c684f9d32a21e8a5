// EntryProcedure: the program's start-up, run before any window exists.
#pragma once

#include <QString>
#include <functional>

class QApplication;

namespace korvane {

class AppContext;

// What the windowed start-up does between the steps prepareStartup runs itself.
struct StartupSteps {
    std::function<void()> afterLanguage; // help file, Qt's own texts, the splash and the browser window
    std::function<void()> afterSettings; // show the splash, file association, repaint
};

// Prepares the state of `ctx` and chooses the catalogue to open at start: AppName, the
// language, [afterLanguage], the settings, [afterSettings], the current file and folder, the
// search state, the file to open.
// Returns false, after telling the user, when start-up cannot go on (a bad setting).
bool prepareStartup(AppContext &ctx, const QString &commandLine, QString *fileToOpen, const StartupSteps &steps = {});

// The file to open: the command-line text whole and unchanged when not empty, else the
// last used file when the option says so, else "".
QString chooseStartFile(const QString &commandLine, bool useLastUseFile, const QString &lastUseFile);

// Runs the whole entry procedure and the event loop; returns the exit code. The application
// context, the feature objects and the browser window are made and ended here.
int runEntryProcedure(QApplication &app, const QString &commandLine);

} // namespace korvane
