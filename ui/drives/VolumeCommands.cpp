/*
 * Carries out the commands that add, update, rename and delete catalogue volumes. Adding goes
 * through addFrom: check the drive, let decide settle the volume number, ask for a description,
 * then AddVolumeRecord writes. The other commands start from a key, whose first letter tells a
 * volume (V) from a folder (D), and look up the stored row. Writes go through the catalogue, which
 * informs the browser and the sheets. Each command calls closeSearch before it changes the
 * catalogue and gives up if that returns false.
 */
#include "ui/drives/VolumeCommands.h"

#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/common/Texts.h"
#include "core/common/UserPrompt.h"
#include "core/db/FileRecord.h"
#include "core/db/NodeKey.h"
#include "core/db/VolumeRecord.h"
#include "core/drives/LogicalDrive.h"
#include "platform/drives/DriveTable.h"
#include "ui/common/SBarText.h"
#include "ui/drives/AddVolumeRecord.h"
#include "ui/drives/frmVolumeChoose.h"
#include "ui/drives/frmVolumeName.h"
#include "ui/drives/frmVolumeUpdateName.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace korvane {

namespace {

QString appTitle(const AppContext &ctx)
{
    return ctx.state.AppName.isEmpty() ? LoadText(text::AppName) : ctx.state.AppName;
}

bool askYes(AppContext &ctx, QWidget *parent, const QString &text, int title)
{
    return MsgBox(ctx.prompt(), parent, text, MsgButtons::YesNo, MsgIcon::Question, LoadText(title)) == MsgAnswer::Yes;
}

// An error nobody else reported: the window is usable again and the user is told what failed.
void reportUnexpected(AppContext &ctx, QWidget *window, const std::exception &e, int title)
{
    // Override cursors form a stack, and an exception may have skipped several restores, so the
    // loop empties it; a single restore could leave the hourglass showing.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    window->setEnabled(true);
    MsgBox(ctx.prompt(), window, QString::fromUtf8(e.what()), MsgButtons::Ok, MsgIcon::Exclamation, LoadText(title));
}

// The stored row of a volume; nullopt when the catalogue has none (or none is open).
std::optional<db::VolumeRecord> storedVolume(const AppContext &ctx, qint32 id)
{
    db::Database *catalogue = ctx.catalogue().database();
    return catalogue ? db::ReadVolumeRow(*catalogue, id) : std::nullopt;
}

} // namespace

// Queries the drive anew on each turn, so Retry succeeds once the disk is ready; any other answer
// ends the loop with false.
bool CheckDriveReady(AppContext &ctx, LogicalDrive &drive, QWidget *parent)
{
    for (;;) {
        if (drive.IsReady())
            return true;
        const QString text = LoadText(text::TheDisk) + QStringLiteral(" (") + drive.Letter() + QStringLiteral(":) ")
                             + LoadText(text::ErrNotReady);
        if (MsgBox(ctx.prompt(), parent, text, MsgButtons::RetryCancel, MsgIcon::Exclamation, appTitle(ctx))
            != MsgAnswer::Retry)
            return false;
    }
}

// True means go on; a host that supplies no callback does not hold the command up.
bool VolumeCommands::closeSearch() const { return !m_host.closeSearch || m_host.closeSearch(); }

// ---- Lookups -----------------------------------------------------------------------------------

qint32 VolumeCommands::z_GetDriveID(const QString &lpKey) const
{
    // A volume key carries the number itself. The result 0 stands for no volume, whether the key
    // is of another kind, cannot be read or names a missing folder. addFrom replaces a serial
    // number of 0, which keeps the two meanings apart.
    if (lpKey.startsWith(u'V'))
        return db::keyNumber(lpKey).value_or(0);
    // A folder belongs to the volume its record names.
    db::Database *catalogue = m_ctx.catalogue().database();
    const auto ficId = db::keyNumber(lpKey);
    if (!lpKey.startsWith(u'D') || !ficId || !catalogue)
        return 0;
    const auto folder = db::ReadFileRecord(*catalogue, *ficId);
    return folder ? folder->VolID : 0;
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

bool VolumeCommands::hasVolume(qint32 id) const { return storedVolume(m_ctx, id).has_value(); }

// Draws random numbers until one is free in the catalogue. With no catalogue open hasVolume is
// false, so the first draw is returned.
qint32 VolumeCommands::newVolumeId() const
{
    for (;;) {
        // 1 .. 2147483647, both ends included (the upper bound of bounded() is not).
        const auto id = static_cast<qint32>(QRandomGenerator::global()->bounded(qint64(1), qint64(2147483648)));
        if (!hasVolume(id))
            return id;
    }
}

// ---- Adding ------------------------------------------------------------------------------------

bool VolumeCommands::askCopy(qint32 &id)
{
    // The last offer after a declined update: Yes records the disk beside the existing volume
    // under a fresh number, No leaves id alone and decide skips the disk.
    if (!askYes(m_ctx, m_host.window, LoadText(text::AskAddCopy), text::TitleAddVolume))
        return false;
    id = newVolumeId();
    return true;
}

// Chooses the number a disk is recorded under; id and description are both input and output. A
// number already in the catalogue means that volume is recorded again, a fresh one adds a volume
// beside it. Skip ends the attempt without writing.
VolumeCommands::Decision VolumeCommands::decide(qint32 &id, QString &description, const QString &letter,
                                                const QString &label)
{
    const Settings &s = m_ctx.state.settings;
    QWidget *window = m_host.window;
    // The stored description of a volume that is recorded again; the label when the
    // catalogue has lost the volume.
    auto storedDescription = [&](qint32 of) {
        if (const auto v = storedVolume(m_ctx, of))
            description = v->VolName;
    };
    // With updating off no stored volume is replaced: if the disk's serial is 100 and volume 100
    // exists, the disk gets a random free number.
    if (!s.update) {
        if (hasVolume(id))
            id = newVolumeId();
        return Decision::Record;
    }
    if (s.updateMethod == 0) {
        // Method 0 compares serial numbers. With serial 100 and volume 100 present, Yes keeps 100
        // and its stored description, and No leads to askCopy; without volume 100 the disk is
        // simply added.
        if (!hasVolume(id))
            return Decision::Record;
        const QString q = LoadText(text::AskUpdateVolumeStart) + QStringLiteral("ID:") + db::hexNumber(id)
                          + LoadText(text::AskUpdateVolumeEnd);
        if (askYes(m_ctx, window, q, text::TitleAddVolume)) {
            storedDescription(id);
            return Decision::Record;
        }
        return askCopy(id) ? Decision::Record : Decision::Skip;
    }
    if (s.updateMethod == 1) {
        // Method 1 searches by label. The result stays in found and is copied to id only once a
        // volume is agreed on.
        qint32 found = id;
        switch (frmVolumeUpdateName::ChooseVolume(m_ctx, window, letter, label, found)) {
        case frmVolumeUpdateName::NoneFound:
            // No volume was found by label, yet the serial number may belong to one with another
            // label; a new number keeps that one from being overwritten.
            if (hasVolume(id))
                id = newVolumeId();
            return Decision::Record;
        case frmVolumeUpdateName::OneFound:
            if (askYes(m_ctx, window, LoadText(text::AskUpdateVolumeStart) + label + LoadText(text::AskUpdateVolumeEnd),
                       text::TitleAddVolume)) {
                // id must change first, because storedDescription reads the row of the number it
                // is given.
                id = found;
                storedDescription(id);
                return Decision::Record;
            }
            return askCopy(id) ? Decision::Record : Decision::Skip;
        case frmVolumeUpdateName::Chosen:
            id = found;
            storedDescription(id);
            return Decision::Record;
        case frmVolumeUpdateName::Cancelled: return askCopy(id) ? Decision::Record : Decision::Skip;
        default: // the catalogue could not be read, and the user was told
            return Decision::Skip;
        }
    }
    return Decision::Record;
}

void VolumeCommands::File_VolAdd()
{
    if (!closeSearch())
        return;
    addFrom(frmVolumeChoose::ShowModal(m_host.window, m_ctx.drives()));
}

void VolumeCommands::File_VolAddDrive(const QString &letter)
{
    // The letter is tested first, so an empty one does not close the search window.
    if (!letter.isEmpty() && closeSearch())
        addFrom(letter);
}

void VolumeCommands::File_VolAddFolder(const QString &folder)
{
    QString path = folder;
    if (path.isEmpty()) {
        FileDialogRequest r;
        r.kind = FileDialogRequest::Folder;
        r.title = LoadText(text::TitleAddFolder);
        const auto chosen = m_ctx.prompt().fileDialog(m_host.window, r);
        if (!chosen || chosen->isEmpty())
            return;
        path = *chosen;
    }
    if (!QFileInfo(path).isDir())
        return;
    // The folder is given a drive letter, so from here on it is added in the same way as a disk.
    const auto letter = m_ctx.drives().mapFolder(path);
    if (!letter) {
        MsgBox(m_ctx.prompt(), m_host.window, LoadText(text::ErrNoFreeLetter).arg(path), MsgButtons::Ok,
               MsgIcon::Exclamation, LoadText(text::TitleAddFolder));
        return;
    }
    File_VolAddDrive(QString(QChar(*letter)));
}

void VolumeCommands::addFrom(QString letter)
{
    QWidget *window = m_host.window;
    LogicalDrive drive(m_ctx.drives()); // one object for the whole command
    // An empty letter ends the loop, whether it comes from the caller, from a No to the last
    // question or from the chooser. Adding E: and then choosing F: runs the body twice with the
    // same drive object.
    while (!letter.isEmpty()) {
        // The try block covers one disk, so after a reported failure the user can still add
        // another.
        try {
            drive.init(letter);
            if (CheckDriveReady(m_ctx, drive, window)) {
                qint32 id = drive.VolumeSerialNumber();
                const QString label = drive.VolumeName();
                QString description = label;
                const int type = drive.TypeDrive();
                if (id == 0)
                    id = newVolumeId();
                if (decide(id, description, letter, label) == Decision::Record) {
                    // The proposed text is the label, or the stored description if decide settled
                    // on an existing volume. An empty result records nothing.
                    description = frmVolumeName::ShowModal(window, description.trimmed(), type);
                    // Checked even after a cancelled description: the disk may have been taken out.
                    const bool ready = CheckDriveReady(m_ctx, drive, window);
                    // Recorded, the catalogue tells the browser and the sheets.
                    if (!description.isEmpty() && ready)
                        AddVolumeRecord(m_ctx, window, id, label, description, drive);
                }
            }
        } catch (const std::exception &e) {
            reportUnexpected(m_ctx, window, e, text::TitleAddVolume);
        }
        letter = askYes(m_ctx, window, LoadText(text::AskAddAnotherVolume), text::TitleAddVolume)
                     ? frmVolumeChoose::ShowModal(window, m_ctx.drives())
                     : QString();
    }
}

// ---- Updating ----------------------------------------------------------------------------------

void VolumeCommands::File_VolUpdate(const QString &lpKey)
{
    const Settings &s = m_ctx.state.settings;
    if (!s.update || !lpKey.startsWith(u'V'))
        return;
    QWidget *window = m_host.window;
    const QString letter = z_GetDrive(lpKey);
    if (letter.isEmpty())
        return; // the volume is no longer in the file
    LogicalDrive drive(m_ctx.drives());
    drive.init(letter);
    if (!CheckDriveReady(m_ctx, drive, window))
        return;
    qint32 id = drive.VolumeSerialNumber();
    const QString label = drive.VolumeName();
    const auto stored = storedVolume(m_ctx, z_GetDriveID(lpKey));
    const QString description = stored ? stored->VolName : QString();

    // Checks that the disk in the drive is the volume to update. Say the volume is stored as 100
    // with label DATA and the disk now has serial 200: method 0 refuses, since the keys differ,
    // while method 1 accepts the equal label and sets id back to 100, so the stored volume is
    // replaced rather than a second one added.
    bool match = true;
    // Fills the refusal message: method 0 names the serial number found in the drive, method 1 the
    // label that was expected.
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
        MsgBox(m_ctx.prompt(), window,
               LoadText(text::ErrVolumeNotFound) + QStringLiteral(" : '") + missing + QStringLiteral("' !"),
               MsgButtons::Ok, MsgIcon::Exclamation, LoadText(text::TitleUpdate));
        return;
    }
    // Asked only after the checks, so a refused update leaves the search window open.
    if (!closeSearch())
        return;
    try {
        if (AddVolumeRecord(m_ctx, window, id, label, description, drive) && window) {
            // AddVolumeRecord does not restore the panes on success, so the result text is written
            // here.
            SBarText status;
            status.init(window);
            status.Text(1, LoadText(text::StatusUpdated) + u' ' + description);
        }
    } catch (const std::exception &e) {
        reportUnexpected(m_ctx, window, e, text::TitleUpdate);
    }
}

// ---- Renaming ----------------------------------------------------------------------------------

void VolumeCommands::File_VolRename(const QString &lpKey)
{
    if (!lpKey.startsWith(u'V') || !closeSearch())
        return;
    const qint32 id = z_GetDriveID(lpKey);
    const auto stored = storedVolume(m_ctx, id);
    if (!stored)
        return;
    // The dialog starts from the stored name; an empty result leaves the volume unchanged.
    const QString name = frmVolumeName::ShowModal(m_host.window, stored->VolName, stored->VolType);
    if (name.isEmpty())
        return;
    db::DbError error;
    if (!m_ctx.catalogue().renameVolume(id, name, &error)) {
        // A volume gone from the file is no news; an engine that refused the write is.
        if (error.code != db::DbError::NotFound)
            MsgBox(m_ctx.prompt(), m_host.window, error.message, MsgButtons::Ok, MsgIcon::Exclamation,
                   LoadText(text::TitleDiskName));
    }
}

// ---- Deleting ----------------------------------------------------------------------------------

void VolumeCommands::File_VolDelete(const QString &lpKey)
{
    if (!lpKey.startsWith(u'V') || !closeSearch())
        return;
    QWidget *window = m_host.window;
    const auto id = db::keyNumber(lpKey);
    // A key without a readable number still reaches the question, with empty quotes for the name,
    // and a Yes then ends in the error message below.
    const auto stored = id ? storedVolume(m_ctx, *id) : std::nullopt;
    const QString question = LoadText(text::AskDeleteVolume) + QStringLiteral(" '")
                             + (stored ? stored->VolName : QString()) + QStringLiteral("' ? ");
    if (!askYes(m_ctx, window, question, text::TitleDelete))
        return;
    SBarText panes;
    panes.init(window);
    panes.TextSave(1);
    panes.Text(1, LoadText(text::WaitRemovingVolume));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Deleted, the catalogue tells the browser (tree, selection, list) and the sheets.
    if (!id || !m_ctx.catalogue().deleteVolume(*id)) {
        // Pointer and pane go back before the message box opens; on success only the pointer is
        // restored here.
        QApplication::restoreOverrideCursor();
        panes.TextRestore(1);
        MsgBox(m_ctx.prompt(), window, LoadText(text::ErrCantRemoveVolume), MsgButtons::Ok, MsgIcon::Exclamation,
               LoadText(text::TitleDelete));
        return;
    }
    QApplication::restoreOverrideCursor();
}

// ---- The explorer's drives ---------------------------------------------------------------------

bool waitDriveReady(AppContext &ctx, QWidget *parent, QChar letter)
{
    LogicalDrive drive(ctx.drives());
    drive.init(QString(letter));
    return CheckDriveReady(ctx, drive, parent);
}

// Reads the label from the disk itself, while storedLabel gives the one kept in the catalogue; the
// two differ once a disk has been relabelled.
QString driveLabel(AppContext &ctx, QChar letter)
{
    LogicalDrive drive(ctx.drives());
    drive.init(QString(letter));
    return drive.VolumeName();
}

// Accepts volume keys only: where z_GetDriveReelName resolves a folder key to its volume, this
// gives an empty string.
QString storedLabel(AppContext &ctx, const QString &volumeKey)
{
    db::Database *catalogue = ctx.catalogue().database();
    const auto id = db::keyNumber(volumeKey);
    if (!catalogue || !id || !volumeKey.startsWith(u'V'))
        return QString();
    return db::GetVolReelName(*catalogue, *id).value_or(QString());
}

// RootFolder holds the path in the file system's encoding; decodeName turns it into a QString.
QString driveFolder(AppContext &ctx, QChar letter)
{
    LogicalDrive drive(ctx.drives());
    drive.init(QString(letter));
    return QFile::decodeName(drive.RootFolder());
}

} // namespace korvane
