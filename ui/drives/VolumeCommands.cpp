#include "ui/drives/VolumeCommands.h"

#include "core/app/AppState.h"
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
#include "core/drives/DriveSettingsStore.h"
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

bool closeSearch()
{
    const BrowserHooks &h = browserHooks();
    return !h.closeSearch || h.closeSearch();
}

void sheetVolumeChanged(const QString &key)
{
    if (browserHooks().sheetVolumeChanged)
        browserHooks().sheetVolumeChanged(key);
}

void sheetsMainChanged()
{
    if (browserHooks().sheetsMainChanged)
        browserHooks().sheetsMainChanged();
}

QString appTitle()
{
    return appState().AppName.isEmpty() ? LoadText(text::AppName) : appState().AppName;
}

bool askYes(QWidget *parent, const QString &text, int title)
{
    return MsgBox(parent, text, MsgButtons::YesNo, MsgIcon::Question, LoadText(title)) == MsgAnswer::Yes;
}

// An error nobody else reported: the window is usable again and the user is told what failed.
void reportUnexpected(QWidget *window, const std::exception &e, int title)
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    window->setEnabled(true);
    MsgBox(window, QString::fromUtf8(e.what()), MsgButtons::Ok, MsgIcon::Exclamation, LoadText(title));
}

} // namespace

bool CheckDriveReady(LogicalDrive &drive, QWidget *parent)
{
    for (;;) {
        if (drive.IsReady())
            return true;
        const QString text = LoadText(text::TheDisk) + QStringLiteral(" (") + drive.Letter() + QStringLiteral(":) ")
                             + LoadText(text::ErrNotReady);
        if (MsgBox(parent, text, MsgButtons::RetryCancel, MsgIcon::Exclamation, appTitle()) != MsgAnswer::Retry)
            return false;
    }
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
    db::Database *catalogue = appState().CurrentDatabase;
    return catalogue ? db::GetVolLetterDrive(*catalogue, z_GetDriveID(lpKey)).value_or(QString()) : QString();
}

QString VolumeCommands::z_GetDriveReelName(const QString &lpKey) const
{
    db::Database *catalogue = appState().CurrentDatabase;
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
    if (!askYes(&m_main, LoadText(text::AskAddCopy), text::TitleAddVolume))
        return false;
    id = m_main.z_NewVolumeID();
    return true;
}

VolumeCommands::Decision VolumeCommands::decide(qint32 &id, QString &description, const QString &letter,
                                                const QString &label)
{
    const Settings &s = appState().settings;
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
        const QString q = LoadText(text::AskUpdateVolumeStart) + QStringLiteral("ID:") + db::hexNumber(id)
                          + LoadText(text::AskUpdateVolumeEnd);
        if (askYes(&m_main, q, text::TitleAddVolume)) {
            storedDescription(id);
            return Decision::Record;
        }
        return askCopy(id) ? Decision::Record : Decision::Skip;
    }
    if (s.updateMethod == 1) {
        qint32 found = id;
        switch (frmVolumeUpdateName::ChooseVolume(&m_main, letter, label, found)) {
        case frmVolumeUpdateName::NoneFound:
            if (hasNode(id))
                id = m_main.z_NewVolumeID();
            return Decision::Record;
        case frmVolumeUpdateName::OneFound:
            if (askYes(&m_main, LoadText(text::AskUpdateVolumeStart) + label + LoadText(text::AskUpdateVolumeEnd),
                       text::TitleAddVolume)) {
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
    sheetVolumeChanged(db::volumeKey(id));
    sheetsMainChanged();
    m_main.z_InsertVolume(id, description, type);
    m_main.tree()->setFocus();
}

void VolumeCommands::File_VolAdd()
{
    if (!closeSearch())
        return;
    QString letter = frmVolumeChoose::ShowModal(&m_main, m_drives);
    LogicalDrive drive(m_drives); // one object for the whole command
    while (!letter.isEmpty()) {
        try {
            drive.init(letter);
            if (CheckDriveReady(drive, &m_main)) {
                qint32 id = drive.VolumeSerialNumber();
                const QString label = drive.VolumeName();
                QString description = label;
                const int type = drive.TypeDrive();
                if (id == 0)
                    id = m_main.z_NewVolumeID();
                if (decide(id, description, letter, label) == Decision::Record) {
                    description = frmVolumeName::ShowModal(&m_main, description.trimmed(), type);
                    // Checked even after a cancelled description: the disk may have been taken out.
                    const bool ready = CheckDriveReady(drive, &m_main);
                    if (!description.isEmpty() && ready && AddVolumeRecord(&m_main, id, label, description, drive))
                        recorded(id, description, type);
                }
            }
        } catch (const std::exception &e) {
            reportUnexpected(&m_main, e, text::TitleAddVolume);
        }
        letter = askYes(&m_main, LoadText(text::AskAddAnotherVolume), text::TitleAddVolume)
                     ? frmVolumeChoose::ShowModal(&m_main, m_drives)
                     : QString();
    }
}

// ---- Updating ----------------------------------------------------------------------------------

void VolumeCommands::File_VolUpdate(const QString &lpKey)
{
    const Settings &s = appState().settings;
    if (!s.update || !lpKey.startsWith(u'V'))
        return;
    const QString letter = z_GetDrive(lpKey);
    if (letter.isEmpty())
        return; // the volume is no longer in the file
    LogicalDrive drive(m_drives);
    drive.init(letter);
    if (!CheckDriveReady(drive, &m_main))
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
        MsgBox(&m_main, LoadText(text::ErrVolumeNotFound) + QStringLiteral(" : '") + missing + QStringLiteral("' !"),
               MsgButtons::Ok, MsgIcon::Exclamation, LoadText(text::TitleUpdate));
        return;
    }
    if (!closeSearch())
        return;
    try {
        if (AddVolumeRecord(&m_main, id, label, description, drive))
            recorded(id, description, type);
    } catch (const std::exception &e) {
        reportUnexpected(&m_main, e, text::TitleUpdate);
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
    db::Database *catalogue = appState().CurrentDatabase;
    db::DbError error;
    if (!catalogue || !db::RenameVolume(*catalogue, z_GetDriveID(lpKey), name, &error)) {
        // A volume gone from the file is no news; an engine that refused the write is.
        if (catalogue && error.code != db::DbError::NotFound)
            MsgBox(&m_main, error.message, MsgButtons::Ok, MsgIcon::Exclamation, LoadText(text::TitleDiskName));
        return;
    }
    tree->setText(lpKey, name);
    m_main.listModel()->setName(lpKey, name); // keeps its place until the next fill
    sheetVolumeChanged(lpKey);
}

// ---- Deleting ----------------------------------------------------------------------------------

void VolumeCommands::File_VolDelete(const QString &lpKey)
{
    if (!lpKey.startsWith(u'V') || !closeSearch())
        return;
    const QString question = LoadText(text::AskDeleteVolume) + QStringLiteral(" '") + nodeText(lpKey) + QStringLiteral("' ? ");
    if (!askYes(&m_main, question, text::TitleDelete))
        return;
    SBarText panes;
    panes.init(&m_main);
    panes.TextSave(1);
    panes.Text(1, LoadText(text::WaitRemovingVolume));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    db::Database *catalogue = appState().CurrentDatabase;
    if (!catalogue || !db::DeleteVolume(*catalogue, lpKey)) {
        QApplication::restoreOverrideCursor();
        panes.TextRestore(1);
        MsgBox(&m_main, LoadText(text::ErrCantRemoveVolume), MsgButtons::Ok, MsgIcon::Exclamation,
               LoadText(text::TitleDelete));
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
    if (browserHooks().sheetCloseOne)
        browserHooks().sheetCloseOne(lpKey);
    sheetsMainChanged();
    m_main.z_Refresh();
    QApplication::restoreOverrideCursor();
}

// ---- Hooks -------------------------------------------------------------------------------------

void connectVolumeCommands(BrowserHooks &hooks)
{
    hooks.volAdd = [](frmMain &w) { VolumeCommands(w, userDriveTable()).File_VolAdd(); };
    hooks.volUpdate = [](frmMain &w, const QString &key) { VolumeCommands(w, userDriveTable()).File_VolUpdate(key); };
    hooks.volRename = [](frmMain &w, const QString &key) { VolumeCommands(w, userDriveTable()).File_VolRename(key); };
    hooks.volDelete = [](frmMain &w, const QString &key) { VolumeCommands(w, userDriveTable()).File_VolDelete(key); };

    hooks.waitDriveReady = [](frmMain &w, QChar letter) {
        LogicalDrive drive(userDriveTable());
        drive.init(QString(letter));
        return CheckDriveReady(drive, &w);
    };
    hooks.driveLabel = [](QChar letter) {
        LogicalDrive drive(userDriveTable());
        drive.init(QString(letter));
        return drive.VolumeName();
    };
    hooks.storedLabel = [](const QString &volumeKey) {
        db::Database *catalogue = appState().CurrentDatabase;
        const auto id = db::keyNumber(volumeKey);
        if (!catalogue || !id || !volumeKey.startsWith(u'V'))
            return QString();
        return db::GetVolReelName(*catalogue, *id).value_or(QString());
    };
    hooks.driveFolder = [](QChar letter) {
        LogicalDrive drive(userDriveTable());
        drive.init(QString(letter));
        return QFile::decodeName(drive.RootFolder());
    };
}

} // namespace korvane
