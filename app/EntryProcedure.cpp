/*
 * Takes the program from launch to its exit code. Server objects start first, then prepareStartup
 * fills the shared AppState with language, application name and settings and picks the file to
 * open; a reported failure in either step shows a message and ends with code 1. The window then
 * takes its geometry from that state and the event loop runs. Once the server objects have
 * started, both later returns of runEntryProcedure release them.
 */
#include "app/EntryProcedure.h"

#include "app/AppState.h"
#include "app/ServerObjects.h"
#include "app/Texts.h"
#include "app/UserPrompt.h"
#include "app/WindowHelpers.h"
#include "app/dialogs/QtUserPrompt.h"
#include "platform/ProgramFolder.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

namespace korvane {

QString chooseStartFile(const QString &commandLine, bool useLastUseFile, const QString &lastUseFile)
{
    if (!commandLine.isEmpty())
        return commandLine;
    return useLastUseFile ? lastUseFile : QString();
}

bool prepareStartup(const QString &commandLine, QString *fileToOpen)
{
    AppState &st = appState();
    // The stored language has not been read yet, so offset 0 makes LoadText(2) read row 2 itself.
    // AppName has to be set before the try block, because the handler uses it as the message
    // title.
    setLanguageOffset(0);
    st.AppName = LoadText(2);
    try {
        SettingsStore store;
        st.LanguageOffset = st.LanguageNext = readLanguage(store);
        setLanguageOffset(st.LanguageOffset);
        const ScreenMetrics screen = screenMetrics();
        st.settings.LoadSettings(store, screen);
        st.settings.LoadFindSettings(store, screen);
    } catch (const SettingsError &e) {
        MsgBox(nullptr, e.message(), MsgButtons::Ok, MsgIcon::Critical, st.AppName);
        return false;
    }
    if (serverObjects().SrvFile)
        RegisterFileType(ProgramPath(), LoadText(13), LoadText(14), 0);

    st.CurrentFile.clear();
    const QString folder = QString::fromStdString(platform::programFolder());
    if (!folder.isEmpty())
        QDir::setCurrent(folder);
    st.Searching = false;
    st.SearchOpen = false;
    *fileToOpen = chooseStartFile(commandLine, st.settings.useLastUseFile, st.settings.lastUseFile);
    return true;
}

int runEntryProcedure(QApplication &app, const QString &commandLine)
{
    static QtUserPrompt qtPrompt;
    setPrompt(&qtPrompt);

    QString serverError;
    if (!StartServerObjects(&serverError)) {
        // prepareStartup has not filled AppName yet, hence the Qt application name as the title.
        MsgBox(nullptr, serverError, MsgButtons::Ok, MsgIcon::Critical, QApplication::applicationName());
        return 1;
    }
    QString file;
    if (!prepareStartup(commandLine, &file)) {
        ReleaseServerObjects();
        return 1;
    }

    // Until the browser window exists, a plain window stands for it.
    QMainWindow window;
    window.setWindowTitle(SetCurrentFile(QString()));
    window.statusBar()->showMessage(LoadText(1339));
    const Settings &s = appState().settings;
    window.setGeometry(twipsToPixelsX(s.mainLeft), twipsToPixelsY(s.mainTop),
                       twipsToPixelsX(s.mainWidth), twipsToPixelsY(s.mainHeight));
    window.show();
    const int code = app.exec();
    ReleaseServerObjects();
    return code;
}

} // namespace korvane
