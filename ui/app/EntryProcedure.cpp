#include "ui/app/EntryProcedure.h"

#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/common/Texts.h"
#include "core/common/UserPrompt.h"
#include "core/drives/MountWatcher.h"
#include "platform/ProgramFolder.h"
#include "ui/app/ConnectCommands.h"
#include "ui/app/TerminationRequest.h"
#include "ui/browser/frmMain.h"
#include "ui/common/FormStyle.h"
#include "ui/common/QtUserPrompt.h"
#include "ui/common/ServerObjects.h"
#include "ui/common/WindowHelpers.h"
#include "ui/dialogs/HelpWindow.h"
#include "ui/dialogs/frmStartUp.h"
#include "ui/search/SearchWindow.h"
#include "ui/sheets/sProperty.h"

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

bool prepareStartup(AppContext &ctx, const QString &commandLine, QString *fileToOpen, const StartupSteps &steps)
{
    AppState &st = ctx.state;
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
        MsgBox(ctx.prompt(), nullptr, e.message(), MsgButtons::Ok, MsgIcon::Critical, st.AppName);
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
    // The desktop matches the windows to the installed menu entry, and so to its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(KORVANE_APP_ID));
    QApplication::setWindowIcon(applicationIcon());
    AppContext ctx;
    QtUserPrompt qtPrompt(ctx.state);
    ctx.prompt().install(&qtPrompt);
    struct Uninstall { // the Qt prompt goes before the context does
        PromptSeam &seam;
        ~Uninstall() { seam.install(nullptr); }
    } uninstall{ctx.prompt()};
    // From the first box on, a session that ends dismisses the box and ends the program; once
    // the browser window exists it closes the way the user would close it.
    TerminationRequest termination;

    // Step 1: the utility server and its four objects; nothing can go on without them.
    QString serverError;
    if (!StartServerObjects(ctx.server, &serverError)) {
        MsgBox(ctx.prompt(), nullptr, serverError, MsgButtons::Ok, MsgIcon::Critical, QApplication::applicationName());
        return 1;
    }
    // The feature objects outlive the window, whose hooks reach them.
    sProperty sheets(ctx.catalogue());
    SearchWindow search(ctx);
    const BrowserHooks hooks = connectExternalCommands(ctx, sheets, search);
    // Outside a desktop session the theme is bare; Adwaita is the common complete one.
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));

    const QString folder = QString::fromStdString(platform::programFolder());
    QTranslator qtTexts;
    std::unique_ptr<frmMain> window;
    QPointer<frmStartUp> splash;

    StartupSteps steps;
    steps.afterLanguage = [&] {
        HelpWindow::setHelpFile(MakeFullName(ctx.server, folder, LoadText(text::HelpFileName)));
        // The toolkit's own texts (standard buttons, file dialogs) in the same language.
        if (ctx.state.LanguageOffset == 10000
            && qtTexts.load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            app.installTranslator(&qtTexts);
        window = std::make_unique<frmMain>(ctx, hooks); // loaded hidden
        attachDiskWatch(ctx, *window, mountTablePath());
        setFormServer(window.get(), &ctx.server);
        try {
            window->setOsType(OSType(ctx.server)); // 2 would hide the explorer commands
        } catch (const std::exception &) {
        }
        ctx.catalogue().setMessageParent(window.get());
        splash = new frmStartUp(window.get());
        splash->setAttribute(Qt::WA_DeleteOnClose);
    };
    steps.afterSettings = [&] {
        splash->show();
        RegisterFileType(ctx.server, ProgramPath(ctx.server), LoadText(text::CatalogueExtension),
                         LoadText(text::CatalogueTypeName), 0);
        splash->repaint();
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };

    QString file;
    if (!prepareStartup(ctx, commandLine, &file, steps)) {
        delete splash.data();
        window.reset();
        ReleaseServerObjects(ctx.server);
        return 1;
    }

    // The program ends with the browser window, whatever other window is still open.
    app.setQuitOnLastWindowClosed(false);
    QObject::connect(window.get(), &frmMain::unloaded, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    window->setSplash(splash.data());
    // Before the event loop runs, a request only dismisses boxes; the window closes below.
    bool looping = false;
    termination.setRequest([w = window.get(), &looping] {
        if (looping)
            w->close();
    });
    if (!termination.requested())
        window->a_Start(file);
    int code = 0;
    if (termination.requested()) {
        window->close();
    } else {
        looping = true;
        code = app.exec();
    }
    termination.setRequest({});
    window.reset(); // final release: the catalogue is closed with the window
    ReleaseServerObjects(ctx.server);
    return code;
}

} // namespace korvane
