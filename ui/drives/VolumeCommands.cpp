#include "ui/drives/VolumeCommands.h"

#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/common/Texts.h"
#include "core/common/UserPrompt.h"
#include "ui/common/SBarText.h"
#include "ui/browser/BrowserHooks.h"
#include "core/catalogue/BrowserKeys.h"
#include "ui/browser/BrowserListModel.h"
#include "ui/browser/BrowserTreeModel.h"
#include "core/catalogue/CatalogueSource.h"
#include "ui/browser/frmMain.h"
#include "core/db/NodeKey.h"
#include "core/db/VolumeRecord.h"
#include "ui/drives/AddVolumeRecord.h"
#include "core/drives/LogicalDrive.h"
#include "ui/drives/frmVolumeChoose.h"
#include "ui/drives/frmVolumeName.h"
#include "ui/drives/frmVolumeUpdateName.h"

#include <QApplication>
#include <QFile>
#include <QItemSelectionModel>
#include <QTreeView>

namespace korvane {

namespace {

void sheetVolumeChanged(const BrowserHooks &h, const QString &key)
{
    if (h.sheetVolumeChanged)
        h.sheetVolumeChanged(key);
}

void sheetsMainChanged(const BrowserHooks &h)
{
    if (h.sheetsMainChanged)
        h.sheetsMainChanged();
}

QString appTitle(const AppContext &ctx)
{
    return ctx.state.AppName.isEmpty() ? LoadText(2) : ctx.state.AppName;
}

bool askYes(AppContext &ctx, QWidget *parent, const QString &text, int title)
{
    return MsgBox(ctx.prompt(), parent, text, MsgButtons::YesNo, MsgIcon::Question, LoadText(title)) == MsgAnswer::Yes;
}

// An error nobody else reported: the window is usable again and the user is told what failed.
void reportUnexpected(AppContext &ctx, QWidget *window, const std::exception &e, int title)
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    window->setEnabled(true);
    MsgBox(ctx.prompt(), window, QString::fromUtf8(e.what()), MsgButtons::Ok, MsgIcon::Exclamation, LoadText(title));
}

} // namespace

bool CheckDriveReady(AppContext &ctx, LogicalDrive &drive, QWidget *parent)
{
    for (;;) {
        if (drive.IsReady())
            return true;
        const QString text = LoadText(1330) + QStringLiteral(" (") + drive.Letter() + QStringLiteral(":) ") + LoadText(1342);
        if (MsgBox(ctx.prompt(), parent, text, MsgButtons::RetryCancel, MsgIcon::Exclamation, appTitle(ctx))
            != MsgAnswer::Retry)
            return false;
    }
}

bool VolumeCommands::closeSearch() const
{
    const BrowserHooks &h = m_main.hooks();
    return !h.closeSearch || h.closeSearch();
}

// ---- Lookups -----------------------------------------------------------------------------------

qint32 VolumeCommands::z_GetDriveID(const QString &lpKey) const
{
    const BrowserTreeModel *tree = m_main.treeModel();
    QModelIndex n = tree->indexOf(lpKey);
    while (n.isValid() && !tree->keyOf(n).startsWith(u'V'))
        n = n.parent();
    const QString key = n.isValid() ? tree->keyOf(n) : lpKey;
    if (!key.startsWith(u'V'))
        return 0;
    return db::keyNumber(key).value_or(0);
}

QString VolumeCommands::z_GetDrive(const QString &lpKey) const
{
    db::Database *catalogue = m_ctx.catalogue().database();
    return catalogue ? db::GetVolLetterDrive(*catalogue, z_GetDriveID(lpKey)).value_or(QString()) : QString();
}

QString VolumeCommands::z_GetDriveReelName(const QString &lpKey) const
{
    db::Database *catalogue = m_ctx.catalogue().database();
    return catalogue ? db::GetVolReelName(*catalogue, z_GetDriveID(lpKey)).value_or(QString()) : QString();
}

bool VolumeCommands::hasNode(qint32 id) const
{
    return m_main.treeModel()->indexOf(db::volumeKey(id)).isValid();
}

QString VolumeCommands::nodeText(const QString &key) const
{
    const BrowserTreeModel *tree = m_main.treeModel();
    return tree->textOf(tree->indexOf(key));
}

// ---- Adding ------------------------------------------------------------------------------------

bool VolumeCommands::askCopy(qint32 &id)
{
    if (!askYes(m_ctx, &m_main, LoadText(1343), 2000))
        return false;
    id = m_main.z_NewVolumeID();
    return true;
}

VolumeCommands::Decision VolumeCommands::decide(qint32 &id, QString &description, const QString &letter,
                                                const QString &label)
{
    const Settings &s = m_ctx.state.settings;
    // The stored description of a volume that is recorded again; the label when the tree
    // has lost the node.
    auto storedDescription = [&](qint32 of) {
        const QModelIndex n = m_main.treeModel()->indexOf(db::volumeKey(of));
        if (n.isValid())
            description = m_main.treeModel()->textOf(n);
    };
    if (!s.update) {
        if (hasNode(id))
            id = m_main.z_NewVolumeID();
        return Decision::Record;
    }
    if (s.updateMethod == 0) {
        if (!hasNode(id))
            return Decision::Record;
        const QString q = LoadText(1320) + QStringLiteral("ID:") + db::hexNumber(id) + LoadText(1321);
        if (askYes(m_ctx, &m_main, q, 2000)) {
            storedDescription(id);
            return Decision::Record;
        }
        return askCopy(id) ? Decision::Record : Decision::Skip;
    }
    if (s.updateMethod == 1) {
        qint32 found = id;
        switch (frmVolumeUpdateName::ChooseVolume(m_ctx, &m_main, letter, label, found)) {
        case frmVolumeUpdateName::NoneFound:
            if (hasNode(id))
                id = m_main.z_NewVolumeID();
            return Decision::Record;
        case frmVolumeUpdateName::OneFound:
            if (askYes(m_ctx, &m_main, LoadText(1320) + label + LoadText(1321), 2000)) {
                id = found;
                storedDescription(id);
                return Decision::Record;
            }
            return askCopy(id) ? Decision::Record : Decision::Skip;
        case frmVolumeUpdateName::Chosen:
            id = found;
            storedDescription(id);
            return Decision::Record;
        case frmVolumeUpdateName::Cancelled:
            return askCopy(id) ? Decision::Record : Decision::Skip;
        default: // the catalogue could not be read, and the user was told
            return Decision::Skip;
        }
    }
    return Decision::Record;
}

void VolumeCommands::recorded(qint32 id, const QString &description, int type)
{
    sheetVolumeChanged(m_main.hooks(), db::volumeKey(id));
    sheetsMainChanged(m_main.hooks());
    m_main.z_InsertVolume(id, description, type);
    m_main.tree()->setFocus();
}

void VolumeCommands::File_VolAdd()
{
    if (!closeSearch())
        return;
    QString letter = frmVolumeChoose::ShowModal(&m_main, m_ctx.drives());
    LogicalDrive drive(m_ctx.drives()); // one object for the whole command
    while (!letter.isEmpty()) {
        try {
            drive.init(letter);
            if (CheckDriveReady(m_ctx, drive, &m_main)) {
                qint32 id = drive.VolumeSerialNumber();
                const QString label = drive.VolumeName();
                QString description = label;
                const int type = drive.TypeDrive();
                if (id == 0)
                    id = m_main.z_NewVolumeID();
                if (decide(id, description, letter, label) == Decision::Record) {
                    description = frmVolumeName::ShowModal(&m_main, description.trimmed(), type);
                    // Checked even after a cancelled description: the disk may have been taken out.
                    const bool ready = CheckDriveReady(m_ctx, drive, &m_main);
                    if (!description.isEmpty() && ready
                        && AddVolumeRecord(m_ctx, &m_main, id, label, description, drive))
                        recorded(id, description, type);
                }
            }
        } catch (const std::exception &e) {
            reportUnexpected(m_ctx, &m_main, e, 2000);
        }
        letter = askYes(m_ctx, &m_main, LoadText(1322), 2000) ? frmVolumeChoose::ShowModal(&m_main, m_ctx.drives())
                                                               : QString();
    }
}

// ---- Updating ----------------------------------------------------------------------------------

void VolumeCommands::File_VolUpdate(const QString &lpKey)
{
    const Settings &s = m_ctx.state.settings;
    if (!s.update || !lpKey.startsWith(u'V'))
        return;
    const QString letter = z_GetDrive(lpKey);
    if (letter.isEmpty())
        return; // the volume is no longer in the file
    LogicalDrive drive(m_ctx.drives());
    drive.init(letter);
    if (!CheckDriveReady(m_ctx, drive, &m_main))
        return;
    qint32 id = drive.VolumeSerialNumber();
    const QString label = drive.VolumeName();
    const QString description = nodeText(lpKey);
    const int type = drive.TypeDrive();

    bool match = true;
    QString missing;
    if (s.updateMethod == 0) {
        match = db::volumeKey(id) == lpKey;
        missing = QStringLiteral("ID:") + db::hexNumber(id);
    } else if (s.updateMethod == 1) {
        missing = z_GetDriveReelName(lpKey);
        match = label == missing;
        if (match)
            id = z_GetDriveID(lpKey); // the volume keeps its identity under a new serial number
    }
    if (!match) {
        MsgBox(m_ctx.prompt(), &m_main, LoadText(1326) + QStringLiteral(" : '") + missing + QStringLiteral("' !"),
               MsgButtons::Ok, MsgIcon::Exclamation, LoadText(1345));
        return;
    }
    if (!closeSearch())
        return;
    try {
        if (AddVolumeRecord(m_ctx, &m_main, id, label, description, drive))
            recorded(id, description, type);
    } catch (const std::exception &e) {
        reportUnexpected(m_ctx, &m_main, e, 1345);
    }
}

// ---- Renaming ----------------------------------------------------------------------------------

void VolumeCommands::File_VolRename(const QString &lpKey)
{
    if (!lpKey.startsWith(u'V') || !closeSearch())
        return;
    BrowserTreeModel *tree = m_main.treeModel();
    const QModelIndex node = tree->indexOf(lpKey);
    if (!node.isValid())
        return;
    const QString name = frmVolumeName::ShowModal(&m_main, tree->textOf(node), tree->pictureOf(node));
    if (name.isEmpty())
        return;
    db::Database *catalogue = m_ctx.catalogue().database();
    db::DbError error;
    if (!catalogue || !db::RenameVolume(*catalogue, z_GetDriveID(lpKey), name, &error)) {
        // A volume gone from the file is no news; an engine that refused the write is.
        if (catalogue && error.code != db::DbError::NotFound)
            MsgBox(m_ctx.prompt(), &m_main, error.message, MsgButtons::Ok, MsgIcon::Exclamation, LoadText(2100));
        return;
    }
    tree->setText(lpKey, name);
    m_main.listModel()->setName(lpKey, name); // keeps its place until the next fill
    sheetVolumeChanged(m_main.hooks(), lpKey);
}

// ---- Deleting ----------------------------------------------------------------------------------

void VolumeCommands::File_VolDelete(const QString &lpKey)
{
    if (!lpKey.startsWith(u'V') || !closeSearch())
        return;
    const QString question = LoadText(1323) + QStringLiteral(" '") + nodeText(lpKey) + QStringLiteral("' ? ");
    if (!askYes(m_ctx, &m_main, question, 1344))
        return;
    SBarText panes;
    panes.init(&m_main);
    panes.TextSave(1);
    panes.Text(1, LoadText(1324));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    db::Database *catalogue = m_ctx.catalogue().database();
    if (!catalogue || !db::DeleteVolume(*catalogue, lpKey)) {
        QApplication::restoreOverrideCursor();
        panes.TextRestore(1);
        MsgBox(m_ctx.prompt(), &m_main, LoadText(1325), MsgButtons::Ok, MsgIcon::Exclamation, LoadText(1344));
        return;
    }
    BrowserTreeModel *tree = m_main.treeModel();
    QItemSelectionModel *selection = m_main.tree()->selectionModel();
    // The node that takes the selection when it was on the volume or one of its folders:
    // the next volume, else the one before, else the root.
    const QModelIndex node = tree->indexOf(lpKey);
    QString heir = tree->keyOf(node.sibling(node.row() + 1, 0));
    if (heir.isEmpty())
        heir = tree->keyOf(node.sibling(node.row() - 1, 0));
    if (heir.isEmpty())
        heir = kRootKey;
    tree->removeNode(lpKey);
    m_main.tree()->setFocus();
    if (!selection->currentIndex().isValid())
        selection->setCurrentIndex(tree->indexOf(heir), QItemSelectionModel::ClearAndSelect);
    try {
        m_main.z_FillList(tree->keyOf(selection->currentIndex()));
    } catch (const CatalogueError &) {
        // The list stays as the failed fill left it; the tree and status are still refreshed.
    }
    if (m_main.hooks().sheetCloseOne)
        m_main.hooks().sheetCloseOne(lpKey);
    sheetsMainChanged(m_main.hooks());
    m_main.z_Refresh();
    QApplication::restoreOverrideCursor();
}

// ---- Hooks -------------------------------------------------------------------------------------

void connectVolumeCommands(AppContext &ctx, BrowserHooks &hooks)
{
    hooks.volAdd = [&ctx](frmMain &w) { VolumeCommands(ctx, w).File_VolAdd(); };
    hooks.volUpdate = [&ctx](frmMain &w, const QString &key) { VolumeCommands(ctx, w).File_VolUpdate(key); };
    hooks.volRename = [&ctx](frmMain &w, const QString &key) { VolumeCommands(ctx, w).File_VolRename(key); };
    hooks.volDelete = [&ctx](frmMain &w, const QString &key) { VolumeCommands(ctx, w).File_VolDelete(key); };

    hooks.waitDriveReady = [&ctx](frmMain &w, QChar letter) {
        LogicalDrive drive(ctx.drives());
        drive.init(QString(letter));
        return CheckDriveReady(ctx, drive, &w);
    };
    hooks.driveLabel = [&ctx](QChar letter) {
        LogicalDrive drive(ctx.drives());
        drive.init(QString(letter));
        return drive.VolumeName();
    };
    hooks.storedLabel = [&ctx](const QString &volumeKey) {
        db::Database *catalogue = ctx.catalogue().database();
        const auto id = db::keyNumber(volumeKey);
        if (!catalogue || !id || !volumeKey.startsWith(u'V'))
            return QString();
        return db::GetVolReelName(*catalogue, *id).value_or(QString());
    };
    hooks.driveFolder = [&ctx](QChar letter) {
        LogicalDrive drive(ctx.drives());
        drive.init(QString(letter));
        return QFile::decodeName(drive.RootFolder());
    };
}

} // namespace korvane
