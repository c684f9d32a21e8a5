/*
 * Fills the browser's table of callbacks so that a command chosen there reaches the object that
 * carries it out. connectExternalCommands() builds the table, leaves the search and copies parts
 * to two helpers and returns it by value; attachDiskWatch() comes later, once a browser window
 * exists. The callbacks hold references to the context, the sheets and the search object, so these
 * must outlive every copy of the hooks. The browser's volumes are read when a command runs, not
 * when its hook is made, so the lists follow the tree.
 */
#include "ui/app/ConnectCommands.h"

#include "core/app/AppContext.h"
#include "core/catalogue/BrowserKeys.h"
#include "core/catalogue/Catalogue.h"
#include "core/db/NodeKey.h"
#include "ui/browser/BrowserTreeModel.h"
#include "ui/browser/frmMain.h"
#include "ui/common/BrowserIcons.h"
#include "ui/dialogs/frmOptions.h"
#include "ui/drives/DiskWatch.h"
#include "ui/drives/VolumeCommands.h"
#include "ui/export/ExportCommands.h"
#include "ui/export/frmExport.h"
#include "ui/search/SearchWindow.h"
#include "ui/search/frmCopies.h"
#include "ui/sheets/sProperty.h"

#include <QPointer>
#include <memory>

namespace korvane {

namespace {

// The first letter of the key picks the sheet: M for the main one, V, D and L for one that also
// needs the key itself. Another letter opens nothing.
void showProperty(sProperty &sheets, frmMain &frm, const QString &key)
{
    const ImageList imgLarge{pictureIcon, QSize(32, 32)};
    const ImageList imgSmall{pictureIcon, QSize(16, 16)};
    // Must come before the switch, since front() may not be called on an empty string.
    if (key.isEmpty())
        return;
    try {
        switch (key.front().unicode()) {
        case u'M': sheets.Main_Show(&frm, imgLarge, imgSmall); break;
        case u'V': sheets.Disque_Show(&frm, imgLarge, key); break;
        case u'D': sheets.Repertoire_Show(&frm, imgLarge, key); break;
        case u'L': sheets.File_Show(&frm, imgLarge, key); break;
        default: break;
        }
    } catch (const SheetError &e) {
        // A record gone or a database error: no sheet, the browser goes on.
        qWarning("properties of %s: %s", qPrintable(key), e.what());
    }
}

// The volumes under the browser tree's root, in the tree's order.
struct TreeVolume {
    QString key, text;
    int picture = 0;
};

// Reads the rows straight under the root and does not descend. If the tree has no root yet, the
// index is invalid, the loop never starts and the list is empty.
QList<TreeVolume> treeVolumes(const frmMain &browser)
{
    QList<TreeVolume> out;
    const BrowserTreeModel *tree = browser.treeModel();
    const QModelIndex root = tree->indexOf(kRootKey);
    for (int r = 0; root.isValid() && r < tree->rowCount(root); ++r) {
        const QModelIndex v = tree->index(r, 0, root);
        out.append({tree->keyOf(v), tree->textOf(v), tree->pictureOf(v)});
    }
    return out;
}

QList<ExportChoiceItem> exportChoices(const frmMain &browser)
{
    QList<ExportChoiceItem> items;
    for (const TreeVolume &v : treeVolumes(browser))
        items.append({v.key, v.text, pictureIcon(v.picture)});
    return items;
}

// Same volumes as the export choices, but named by number: the search works on ids, so the number
// is taken out of each key, and a key without one gives 0.
QList<SearchScopeVolume> searchScope(const frmMain &browser)
{
    QList<SearchScopeVolume> scope;
    for (const TreeVolume &v : treeVolumes(browser))
        scope.append({db::keyNumber(v.key).value_or(0), v.text});
    return scope;
}

} // namespace

void connectSearchWindow(SearchWindow &search, BrowserHooks &hooks)
{
    // The scope is rebuilt on each call. The result commands are set after show(), again each
    // time, so they act on the browser that asked last; window() is tested because it can be null.
    hooks.showSearch = [&search](frmMain &browser, qint32 volId) {
        search.show(&browser, searchScope(browser), volId);
        if (frmFind *f = search.window())
            f->setResultCommands({[&browser](const QString &key) { return browser.catalogPath(key); },
                                  [&browser](const QString &key) { return browser.connectedPath(key); },
                                  [&browser](const QString &key) { browser.showEntry(key); }});
    };
    hooks.closeSearch = [&search] { return search.close(); };
}

void connectCopiesWindows(AppContext &ctx, BrowserHooks &hooks)
{
    // One window of each kind: asking again brings it to the front.
    auto open = [&ctx](frmMain &browser, frmCopies::Mode mode, qint32 volId,
                       const std::shared_ptr<QPointer<frmCopies>> &held) {
        if (!*held) {
            *held = new frmCopies(ctx, mode, searchScope(browser), volId, &browser);
            (*held)->setShowInBrowser([&browser](const QString &key) { browser.showEntry(key); });
        }
        (*held)->show();
        (*held)->raise();
        (*held)->activateWindow();
    };
    // Hooks are copied, and the lambda with them. The shared pointer makes all copies look at one
    // slot, and the QPointer in it turns null when its window is destroyed, so the next request
    // builds a new window. While the window lives, the scope and volId it was built with stay in
    // force.
    auto duplicates = std::make_shared<QPointer<frmCopies>>();
    auto single = std::make_shared<QPointer<frmCopies>>();
    hooks.showDuplicates = [open, duplicates](frmMain &browser) {
        // 0 stands in for the volume number here, as this hook receives none.
        open(browser, frmCopies::Mode::Duplicates, 0, duplicates);
    };
    hooks.showSingleCopies = [open, single](frmMain &browser, qint32 volId) {
        open(browser, frmCopies::Mode::SingleCopies, volId, single);
    };
}

BrowserHooks connectExternalCommands(AppContext &ctx, sProperty &sheets, SearchWindow &search)
{
    // Each window sets its hook here as it lands:
    //   closeSearch, showSearch      the search window
    //   showDuplicates, showSingleCopies  the copies windows
    //   closeAllSheets, showProperty the property sheets
    //   showOptions                  the options dialog
    //   chooseExport, writeExport    the export dialog and writer
    //   volAdd/volAddFolder/volDelete/volUpdate/volRename, and the explorer's
    //   waitDriveReady/driveLabel/storedLabel/driveFolder   the drives and volume commands
    // The browser and the sheets follow the volumes the commands change through the catalogue.
    BrowserHooks hooks;
    hooks.showProperty = [&sheets](frmMain &frm, const QString &key) { showProperty(sheets, frm, key); };
    hooks.closeAllSheets = [&sheets] { sheets.CloseAll(); };
    hooks.showOptions = [&ctx](frmMain &w) {
        const bool ok = frmOptions::ShowModal(ctx, &w);
        // The watch is looked up at call time because attachDiskWatch() runs after the hooks are
        // made. It is null if none was attached, and it is told only when the dialog returned
        // true.
        if (DiskWatch *watch = w.findChild<DiskWatch *>(); ok && watch)
            watch->applySetting(); // Main/WatchDisks may have changed
        return ok;
    };
    // The choices are collected just before the dialog opens, so they match the tree at that
    // moment.
    hooks.chooseExport = [&ctx](frmMain &w) { return frmExport::ShowModal(ctx.prompt(), &w, exportChoices(w)); };
    hooks.writeExport = [&ctx](frmMain &w, const QString &choice, const QString &path) {
        return writeExport(ctx, &w, choice, path);
    };
    connectSearchWindow(search, hooks);
    connectCopiesWindows(ctx, hooks);

    // Makes a fresh VolumeCommands for each command, bound to the window that asked. Its second
    // callback goes through w.hooks(), not the local variable, which is gone once this function
    // returns. An empty closeSearch counts as closed: the callback then gives true without calling
    // anything.
    auto commands = [&ctx](frmMain &w) {
        return VolumeCommands(ctx, {&w, [&w] { return !w.hooks().closeSearch || w.hooks().closeSearch(); }});
    };
    hooks.volAdd = [commands](frmMain &w) { commands(w).File_VolAdd(); };
    hooks.volAddFolder = [commands](frmMain &w, const QString &folder) { commands(w).File_VolAddFolder(folder); };
    hooks.volUpdate = [commands](frmMain &w, const QString &key) { commands(w).File_VolUpdate(key); };
    hooks.volRename = [commands](frmMain &w, const QString &key) { commands(w).File_VolRename(key); };
    hooks.volDelete = [commands](frmMain &w, const QString &key) { commands(w).File_VolDelete(key); };
    hooks.waitDriveReady = [&ctx](frmMain &w, QChar letter) { return waitDriveReady(ctx, &w, letter); };
    hooks.driveLabel = [&ctx](QChar letter) { return driveLabel(ctx, letter); };
    hooks.storedLabel = [&ctx](const QString &volumeKey) { return storedLabel(ctx, volumeKey); };
    hooks.driveFolder = [&ctx](QChar letter) { return driveFolder(ctx, letter); };
    return hooks;
}

DiskWatch *attachDiskWatch(AppContext &ctx, frmMain &browser, const QString &mountTable)
{
    // The watch gets a factory instead of a ready object, so each command starts with its own
    // VolumeCommands, under the same closeSearch rule as the menu hooks. The browser reference
    // stays valid because the watch is a child of that window.
    auto *watch = new DiskWatch(
        ctx, &browser,
        [&ctx, &browser] {
            return VolumeCommands(
                ctx, {&browser, [&browser] { return !browser.hooks().closeSearch || browser.hooks().closeSearch(); }});
        },
        mountTable);
    browser.setListBanner(watch->bar());
    return watch;
}

} // namespace korvane
