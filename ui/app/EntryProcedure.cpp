#include "ui/app/EntryProcedure.h"

#include "core/app/AppState.h"
#include "ui/common/ServerObjects.h"
#include "ui/app/TerminationRequest.h"
#include "core/common/Texts.h"
#include "core/common/UserPrompt.h"
#include "ui/common/WindowHelpers.h"
#include "ui/common/QtUserPrompt.h"
#include "ui/dialogs/frmStartUp.h"
#include "ui/app/ConnectCommands.h"
#include "ui/browser/BrowserHooks.h"
#include "core/catalogue/DbCatalogue.h"
#include "ui/dialogs/HelpWindow.h"
#include "ui/browser/frmMain.h"
#include "platform/ProgramFolder.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include <memory>

namespace korvane {

QString chooseStartFile(const QString &commandLine, bool useLastUseFile, const QString &lastUseFile)
{
    if (!commandLine.isEmpty())
        return commandLine;
    return useLastUseFile ? lastUseFile : QString();
}

bool prepareStartup(const QString &commandLine, QString *fileToOpen, const StartupSteps &steps)
{
    AppState &st = appState();
    setLanguageOffset(0);
    st.AppName = LoadText(text::AppName);
    try {
        SettingsStore store;
        st.LanguageOffset = st.LanguageNext = readLanguage(store);
        setLanguageOffset(st.LanguageOffset);
        if (steps.afterLanguage)
            steps.afterLanguage();
        const ScreenMetrics screen = screenMetrics();
        st.settings.LoadSettings(store, screen);
        st.settings.LoadFindSettings(store, screen);
    } catch (const SettingsError &e) {
        MsgBox(nullptr, e.message(), MsgButtons::Ok, MsgIcon::Critical, st.AppName);
        return false;
    }
    if (steps.afterSettings)
        steps.afterSettings();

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

    // Step 1: the utility server and its four objects; nothing can go on without them.
    QString serverError;
    if (!StartServerObjects(&serverError)) {
        MsgBox(nullptr, serverError, MsgButtons::Ok, MsgIcon::Critical, QApplication::applicationName());
        return 1;
    }
    connectExternalCommands(browserHooks());
    // Outside a desktop session the theme is bare; Adwaita is the common complete one.
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));

    const QString folder = QString::fromStdString(platform::programFolder());
    QTranslator qtTexts;
    DbCatalogueFiles catalogue; // outlives the window, which closes the file through it
    std::unique_ptr<frmMain> window;
    QPointer<frmStartUp> splash;

    StartupSteps steps;
    steps.afterLanguage = [&] {
        HelpWindow::setHelpFile(MakeFullName(folder, LoadText(text::HelpFileName)));
        // The toolkit's own texts (standard buttons, file dialogs) in the same language.
        if (appState().LanguageOffset == 10000
            && qtTexts.load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            app.installTranslator(&qtTexts);
        window = std::make_unique<frmMain>(); // loaded hidden
        try {
            window->setOsType(OSType()); // 2 would hide the explorer commands
        } catch (const std::exception &) {
        }
        window->setCatalogueFiles(&catalogue);
        catalogue.setMessageParent(window.get());
        splash = new frmStartUp(window.get());
        splash->setAttribute(Qt::WA_DeleteOnClose);
    };
    steps.afterSettings = [&] {
        splash->show();
        RegisterFileType(ProgramPath(), LoadText(text::CatalogueExtension), LoadText(text::CatalogueTypeName), 0);
        splash->repaint();
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };

    QString file;
    if (!prepareStartup(commandLine, &file, steps)) {
        delete splash.data();
        window.reset();
        ReleaseServerObjects();
        return 1;
    }

    // The program ends with the browser window, whatever other window is still open.
    app.setQuitOnLastWindowClosed(false);
    QObject::connect(window.get(), &frmMain::unloaded, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    window->setSplash(splash.data());
    // A session that ends closes the window the way the user would.
    onTerminationRequest([w = window.get()] { w->close(); });
    window->a_Start(file);
    const int code = app.exec();
    window.reset(); // final release: the catalogue is closed with the window
    ReleaseServerObjects();
    return code;
}

} // namespace korvane
