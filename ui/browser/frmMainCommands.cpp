// frmMain: the commands on the catalogue file as a whole, the tools and the help.
#include "ui/browser/frmMain.h"

#include "core/app/AppContext.h"
#include "core/catalogue/BrowserKeys.h"
#include "core/common/Texts.h"
#include "core/common/UserPrompt.h"
#include "core/drives/ExplorerTarget.h"
#include "ui/browser/BrowserListModel.h"
#include "ui/browser/BrowserTreeModel.h"
#include "ui/common/SBarText.h"
#include "ui/common/WindowHelpers.h"
#include "ui/dialogs/HelpWindow.h"
#include "ui/dialogs/frmAbout.h"
#include "ui/dialogs/frmDlg.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QProcess>
#include <QTreeView>

namespace korvane {

namespace {

// The program's message, then why the file layer failed, when it knows.
QString withFailureReason(const CatalogueFiles *files, const QString &message)
{
    // With no file layer the reason stays empty and the message goes out unchanged, so callers can
    // pass a null m_files.
    const QString why = files ? files->lastFailureReason() : QString();
    return why.isEmpty() ? message : message + QStringLiteral(" (") + why + u')';
}

// Qt stacks override cursors, so each one set needs one restore. Tying the pair to a scope keeps
// that balance on early returns too, and the end of the scope decides when the pointer turns
// normal again.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// A missing hook counts as consent. When the hook is there, its false result makes the calling
// command stop before it has changed anything.
bool closeSearch(const BrowserHooks &h) { return !h.closeSearch || h.closeSearch(); }

// The height is read from the box, so the box must have its final size first. A box 20 high with a
// frame 2 thick gives a label 16 high.
void placeLabel(QFrame *box, QLabel *label) { label->setGeometry(5, 1, 1000, box->height() - 2 * box->frameWidth()); }

void showExclamation(UserPrompt &prompt, QObject *parent, const QString &text, int title)
{
    MsgBox(prompt, parent, text, MsgButtons::Ok, MsgIcon::Exclamation, LoadText(title));
}

} // namespace

// Takes over a source that has already been opened, so nothing here can refuse it: callers test
// for null first. Start-up passes false for closeSheets, File_Open passes true.
void frmMain::openCatalogue(std::unique_ptr<CatalogueSource> source, const QString &path, bool closeSheets)
{
    // The assignment on the next line destroys the previous source, so any listing under way has
    // to end before it.
    stopListing();
    m_source = std::move(source);
    z_GeneEnabled(true);
    setWindowTitle(SetCurrentFile(m_ctx.state, path));
    m_ctx.state.settings.recentFiles = withRecentFile(m_ctx.state.settings.recentFiles, path);
    refreshRecentMenu();
    // The sheets of the file replaced go once the new one is the current file.
    if (closeSheets && m_hooks.closeAllSheets)
        m_hooks.closeAllSheets();
    SBarText status;
    status.init(this);
    status.Text(1, LoadText(text::WaitReadingFile));
    m_tree->setFocus();
    // Both keys belong to the tree and list shown so far, so they are forgotten before the fills
    // below.
    m_currentKey.clear();
    m_shownKey.clear();
    // The tree is filled before the root is looked up, because the index used to expand and select
    // has to belong to the filled model. The list follows, once the root is selected.
    runFill([this] { FillTreeVolumes(); });
    const QModelIndex root = m_treeModel->indexOf(kRootKey);
    m_tree->expand(root);
    selectTreeNode(root);
    runFill([this] { z_FillList(kRootKey); });
    z_Refresh();
}

// Brings the window up in a fixed order: fixed sizes, saved geometry, opening the file, showing
// the window with its saved view, then filling it. A file that can't be opened is reported and
// start-up goes on without a catalogue.
void frmMain::a_Start(const QString &fileName)
{
    if (m_osType == 2) {
        for (const char *name : {"InVol_Explorer", "InVol_Open", "InRep_Explorer", "InRep_Open", "InRep_SepExplorer"})
            action(name)->setVisible(false);
    }
    m_doubleClick = false;
    m_dragOrigin.reset();
    for (QFrame *b : {m_treeHeader, m_treeStatus, m_listHeader, m_listStatus})
        b->resize(b->width(), designPixels(20));
    placeLabel(m_treeHeader, m_lblTree);
    placeLabel(m_listHeader, m_lblList);
    placeLabel(m_treeStatus, m_panel[0]);
    placeLabel(m_listStatus, m_panel[1]);
    // openCatalogue calls this with true. When no file is given or the opening fails, that call
    // does not happen.
    z_GeneEnabled(false);

    const Settings &s = m_ctx.state.settings;
    // Saved on another screen or with a tree wider than the window: kept visible and usable.
    const QRect g = clampToScreen(QRect(twipsToPixelsX(s.mainLeft), twipsToPixelsY(s.mainTop),
                                        twipsToPixelsX(s.mainWidth), twipsToPixelsY(s.mainHeight)));
    // The tree is capped so that 120 pixels of the window are left over, but the cap never drops
    // below 60. In a window 800 wide a saved width of 900 becomes 680; in one 150 wide the cap is
    // 60, not 30.
    m_tree->resize(std::min(s.treeWidth, std::max(60, g.width() - 2 * 60)), m_tree->height());
    setGeometry(g);

    std::unique_ptr<CatalogueSource> opened;
    if (!fileName.isEmpty()) {
        {
            // The inner scope ends before the result is tested, so the message box below appears
            // with the normal pointer.
            WaitCursor wait;
            opened = m_files ? m_files->open(fileName) : nullptr;
        }
        if (!opened)
            showExclamation(
                m_ctx.prompt(), this,
                withFailureReason(m_files, LoadText(text::ErrCantOpenFile) + QStringLiteral(" : ") + fileName),
                text::TitleOpen);
    }

    {
        WaitCursor wait;
        show();
        z_ShowToolbar(s.toolBarVisible);
        z_ShowStatusBar(s.statusVisible);
        // Sorting, view and arrangement are set before openCatalogue, so that the first fill of
        // the list finds them in place.
        z_SetSortCol(s.sortColVol);
        z_SetSortSens(s.sortSens);
        z_SetView(s.iconState);
        z_SetArrange(s.reorgAuto);
        if (opened)
            openCatalogue(std::move(opened), fileName, false);
        else
            z_Refresh();
    }
    // The splash stays up until the window is shown and filled. The pointer is cleared with it so
    // that nothing reaches for the closed splash later.
    if (m_splash) {
        m_splash->close();
        m_splash = nullptr;
    }
    emit started();
}

// Creates the catalogue on disk, then leaves the opening to File_Open. Cancelling the file dialog
// ends the command with nothing changed.
void frmMain::File_New()
{
    if (!closeSearch(m_hooks))
        return;
    const QString path = frmDlg::FileNew(
        m_ctx.prompt(), this, LoadText(text::TitleNew), LoadText(text::CatalogueFilter),
        LoadText(text::NewCatalogueName), LoadText(text::CatalogueExtension),
        OverwritePrompt | HideReadOnly | PathMustExist, frmDlg::StartFolder(m_ctx.state.CurrentFile));
    if (path.isEmpty())
        return;
    SBarText status;
    status.init(this);
    bool created = false;
    {
        WaitCursor wait;
        status.TextSave(1);
        status.Text(1, LoadText(text::WaitCreatingFile));
        created = m_files && m_files->create(path);
        // The saved text comes back whether or not the creation worked, before File_Open or the
        // message box takes its turn.
        status.TextRestore(1);
    }
    // The path is not empty here, so File_Open skips its own dialog. It asks closeSearch again,
    // and a refusal there leaves the new file created but not opened.
    if (created)
        File_Open(path);
    else
        showExclamation(m_ctx.prompt(), this,
                        withFailureReason(m_files, LoadText(text::ErrCantCreateFile) + QStringLiteral(" : ") + path),
                        text::TitleNew);
}

// An empty argument means the user is asked for the file; a path given is used as it is.
void frmMain::File_Open(const QString &given)
{
    if (!closeSearch(m_hooks))
        return;
    QString path = given;
    if (path.isEmpty()) {
        path = frmDlg::FileOpen(m_ctx.prompt(), this, LoadText(text::TitleOpen), LoadText(text::CatalogueFilter),
                                QStringLiteral("*.") + LoadText(text::CatalogueExtension),
                                LoadText(text::CatalogueExtension), FileMustExist | PathMustExist | HideReadOnly,
                                frmDlg::StartFolder(m_ctx.state.CurrentFile));
        if (path.isEmpty())
            return;
    }
    SBarText status;
    status.init(this);
    std::unique_ptr<CatalogueSource> opened;
    {
        WaitCursor wait;
        status.TextSave(1);
        status.Text(1, LoadText(text::WaitOpeningFile));
        status.Text(2, QString());
        // The new source is held in a local until it is known to be good, so m_source is untouched
        // by a failure.
        opened = m_files ? m_files->open(path) : nullptr;
    }
    if (!opened) {
        // Text 1 is restored on failure only; on success openCatalogue writes its own message
        // there.
        status.TextRestore(1);
        showExclamation(m_ctx.prompt(), this,
                        withFailureReason(m_files, LoadText(text::ErrCantOpenFile) + QStringLiteral(" : ") + path),
                        text::TitleOpen);
        return; // the file open before stays open and shown
    }
    // The earlier wait cursor ended with its scope, so a second one covers the filling of tree and
    // list.
    WaitCursor wait;
    openCatalogue(std::move(opened), path, true);
}

void frmMain::Util_Compact()
{
    if (!closeSearch(m_hooks) || !m_files)
        return;
    SBarText status;
    status.init(this);
    status.TextSave(1);
    status.Text(1, LoadText(text::WaitCompacting));
    // Has to be read before compact() runs, as the old size can't be had afterwards.
    const qint64 before = QFileInfo(m_ctx.state.CurrentFile).size();
    bool ok = false;
    {
        WaitCursor wait;
        ok = m_files->compact();
    }
    status.TextRestore(1);
    if (!ok) {
        showExclamation(m_ctx.prompt(), this, withFailureReason(m_files, LoadText(text::ErrCompactFailed)),
                        text::TitleCompact);
        return;
    }
    // A fresh QFileInfo is needed: the class caches what it has read, so one kept from before
    // could repeat the old size.
    const qint64 after = QFileInfo(m_ctx.state.CurrentFile).size();
    status.Text(1, LoadText(text::StatusCompactedBefore) + u' ' + SizeText(double(before))
                       + LoadText(text::StatusCompactedAfter) + u' ' + SizeText(double(after)));
}

// A chain of steps, each able to end the command: the hook's permission, the search, the choice of
// export, the path and the writing. The choice is passed on to writeExport unread.
void frmMain::File_Export()
{
    BrowserHooks &h = m_hooks;
    if (!h.canExport() || !closeSearch(m_hooks))
        return;
    const QString choice = h.chooseExport(*this);
    if (choice.isEmpty())
        return;
    const QString path = frmDlg::FileExport(
        m_ctx.prompt(), this, LoadText(text::TitleExport), LoadText(text::ExportFilter), LoadText(text::ExportFileName),
        LoadText(text::ExportExtension), OverwritePrompt | HideReadOnly | PathMustExist,
        frmDlg::StartFolder(m_ctx.state.CurrentFile));
    if (path.isEmpty())
        return;
    // A false result ends the command with no message from here and leaves the status bar as it
    // was.
    if (!h.writeExport(*this, choice, path))
        return;
    SBarText status;
    status.init(this);
    status.Text(1, LoadText(text::StatusExportedTo) + u' ' + QDir::toNativeSeparators(path) + QStringLiteral(" (")
                       + SizeText(double(QFileInfo(path).size())) + u')');
}

void frmMain::z_Explorer(const QString &key, bool withTree)
{
    BrowserHooks &h = m_hooks;
    if (!h.canExplore())
        return;
    const QString path = z_GetRepertoire(key);
    if (path.isEmpty())
        return;
    // The path starts with its drive letter: "C:\WINDOWS\" gives C, which the hooks below use to
    // find the drive.
    const QChar letter = path.front();
    if (!h.waitDriveReady(*this, letter))
        return;
    // The volume of the key: walk up the tree to its volume node.
    QModelIndex node = m_treeModel->indexOf(key.startsWith(u'L') ? m_treeModel->keyOf(selectedNode()) : key);
    while (node.isValid() && !m_treeModel->keyOf(node).startsWith(u'V'))
        node = node.parent();
    const QString volumeKey = m_treeModel->keyOf(node);
    // The label of the disk now in the drive must equal the one stored for the volume; otherwise
    // the same path could open a folder on a different disk.
    if (h.driveLabel(letter) != h.storedLabel(volumeKey)) {
        showExclamation(m_ctx.prompt(), this,
                        LoadText(text::TheDisk) + QStringLiteral(" (") + letter + QStringLiteral(":) ")
                            + LoadText(text::ErrDiskDoesNotMatch),
                        text::TitleExplorer);
        return;
    }
    // "C:\WINDOWS\" on the drive mounted at /media/disk is /media/disk/WINDOWS, and only a
    // folder that is really there, inside the drive, goes to the file manager.
    QString why;
    // On refusal the result is empty and why holds the text shown to the user.
    const std::optional<QString> target = explorerFolder(h.driveFolder(letter), path, &why);
    if (!target) {
        showExclamation(m_ctx.prompt(), this, why, text::TitleExplorer);
        return;
    }
    const QString folder = *target;
    // The desktop's file manager has no separate tree option: both commands open the folder.
    (void)withTree;
    // The process outlives this function, so it is made on the heap with the window as parent. The
    // handlers below delete it sooner, through deleteLater because they run inside its own
    // signals.
    auto *proc = new QProcess(this);
    const QString shown = folder;
    auto fail = [this, shown] {
        showExclamation(m_ctx.prompt(), this, LoadText(text::ErrCantOpenFile) + QStringLiteral(" : ") + shown,
                        text::TitleExplorer);
    };
    // A program that can't be started never emits finished, so that case is reported here. A crash
    // emits both signals and is reported by the finished handler alone, which keeps it to one
    // message.
    connect(proc, &QProcess::errorOccurred, this, [proc, fail](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            fail();
        proc->deleteLater();
    });
    connect(proc, &QProcess::finished, this, [proc, fail](int code, QProcess::ExitStatus st) {
        if (st != QProcess::NormalExit || code != 0)
            fail();
        proc->deleteLater();
    });
    // No shell: the folder is one argument, whatever characters it holds.
    proc->start(QStringLiteral("xdg-open"), {folder});
}

void frmMain::View_Property(const QString &key)
{
    BrowserHooks &h = m_hooks;
    // The empty test has to come before front(), which needs at least one character.
    if (!h.showProperty || key.isEmpty())
        return;
    const QChar kind = key.front();
    if (kind == u'M' || kind == u'V' || kind == u'D' || kind == u'L')
        h.showProperty(*this, key);
}

void frmMain::Util_Search(const QString &key)
{
    BrowserHooks &h = m_hooks;
    if (!h.showSearch)
        return;
    // The root key is passed to the search as 0, other keys as the number keyId takes from them.
    h.showSearch(*this, key == kRootKey ? 0 : keyId(key));
}

void frmMain::Util_Options()
{
    BrowserHooks &h = m_hooks;
    // Enabled states are worked out again only when the hook returns true.
    if (h.showOptions && h.showOptions(*this))
        z_UpdateEnabled();
}

void frmMain::Help_Sommaire() { HelpWindow::showContents(m_ctx, this); }

void frmMain::Help_Search() { HelpWindow::showIndex(m_ctx, this, QString()); }

void frmMain::Help_About() { frmAbout::ShowModal(this); }

} // namespace korvane
