/*
 * Opens, fills, refreshes and closes the property sheets, with m_sheets holding one entry per
 * object key. A Show call goes through showFilled(), which gets the window from GetSheet(), fills
 * it from the database while the owner shows a wait message, and only then shows it. Closing a
 * sheet with OK leaves its entry behind, and a later Show loads a new window into that entry. The
 * catalogue's signals refresh the volume and summary sheets and close the folder and file sheets
 * of the volume concerned.
 */
#include "ui/sheets/sProperty.h"

#include "core/catalogue/Catalogue.h"
#include "core/catalogue/DbCatalogue.h"
#include "core/catalogue/RowFormat.h"
#include "core/common/Texts.h"
#include "core/db/ContentTables.h"
#include "core/db/Database.h"
#include "core/db/FileRecord.h"
#include "core/db/NodeKey.h"
#include "core/db/VolumeRecord.h"
#include "ui/common/FormStyle.h"
#include "ui/common/SBarText.h"
#include "ui/common/TranslateForm.h"
#include "ui/common/WindowHelpers.h"
#include "ui/sheets/Draw3DPie.h"
#include "ui/sheets/PieBox.h"
#include "ui/sheets/SheetFormat.h"
#include "ui/sheets/frmPropDisque.h"
#include "ui/sheets/frmPropFile.h"
#include "ui/sheets/frmPropMain.h"
#include "ui/sheets/frmPropRepertoire.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <cmath>

namespace korvane {

namespace {

[[noreturn]] void fail(const QString &what, const db::DbError &e = {})
{
    throw SheetError((e.message.isEmpty() ? what : what + QStringLiteral(": ") + e.message).toStdString());
}

// Unwraps a database result or throws. The error must stay a reference: callers pass the err that
// the call in the first argument fills, and it is read only in the body, after that call has run.
template <typename T> T need(std::optional<T> value, const QString &what, const db::DbError &e)
{
    if (!value)
        fail(what, e);
    return *value;
}

qint32 keyId(const QString &key)
{
    const auto id = db::keyNumber(key);
    if (!id)
        fail(QStringLiteral("not an object key: ") + key);
    return *id;
}

// While a sheet is filled: hourglass, and the owner's panes say "please wait". Both are put
// back however the fill ends.
class FillFrame {
public:
    // init() comes first: if it throws, neither the cursor nor the panes have been touched, and
    // the destructor of a half-built object does not run to put them back. Both pane texts are
    // saved before either is overwritten.
    explicit FillFrame(QWidget *frm)
    {
        try {
            m_status.init(frm);
        } catch (const std::exception &) {
            throw SheetError("the owner window has no status panes");
        }
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_status.TextSave(1);
        m_status.TextSave(2);
        m_status.Text(1, LoadText(text::WaitReadingFile));
        m_status.Text(2, QString());
    }
    ~FillFrame()
    {
        m_status.TextRestore(2);
        m_status.TextRestore(1);
        QApplication::restoreOverrideCursor();
    }

private:
    SBarText m_status;
};

// The frame of every Show: "please wait" in the panes, the sheet got and filled, the panes
// put back, the sheet shown (an open one comes to the front).
template <typename Sheet, typename Get, typename Fill> void showFilled(QWidget *frm, Get getSheet, Fill fill)
{
    Sheet *sheet = nullptr;
    {
        FillFrame frame(frm);
        sheet = qobject_cast<Sheet *>(getSheet());
        if (!sheet)
            throw SheetError("the sheet of this key is of another kind");
        try {
            fill(*sheet);
        } catch (...) {
            sheet->unload(); // half filled: not shown, the entry stays as after OK
            throw;
        }
    }
    sheet->show();
    sheet->raise();
    sheet->activateWindow();
}

// For attribute 33, which is 32 + 1, boxes 0 and 1 are ticked and the rest cleared. The list may
// not be longer than kAttributeBits.
void tickAttributes(const QList<QCheckBox *> &boxes, qint32 attribute)
{
    for (int i = 0; i < boxes.size(); ++i)
        boxes[i]->setChecked((attribute & kAttributeBits[i]) != 0);
}

} // namespace

// Every connection uses m_follower as its context, so Qt drops them when that object is destroyed
// and the lambdas holding this are not called afterwards. A rename changes no counts, so it leaves
// the summary sheet alone; a deletion closes the volume's sheets and then recounts.
sProperty::sProperty(Catalogue &catalogue) : m_catalogue(catalogue)
{
    auto recorded = [this](qint32 volId) {
        Disque_UpdateIfNeed(db::volumeKey(volId));
        Main_UpdateIfNeed();
    };
    QObject::connect(&catalogue, &Catalogue::volumeAdded, &m_follower,
                     [recorded](qint32 volId, const QString &, int) { recorded(volId); });
    QObject::connect(&catalogue, &Catalogue::volumeReplaced, &m_follower,
                     [recorded](qint32 volId, const QString &, int) { recorded(volId); });
    QObject::connect(&catalogue, &Catalogue::volumeRenamed, &m_follower,
                     [this](qint32 volId, const QString &) { Disque_UpdateIfNeed(db::volumeKey(volId)); });
    QObject::connect(&catalogue, &Catalogue::volumeDeleted, &m_follower, [this](qint32 volId) {
        CloseOne(db::volumeKey(volId));
        Main_UpdateIfNeed();
    });
}

db::Database &sProperty::database()
{
    if (!m_catalogue.database())
        fail(QStringLiteral("no catalogue is open"));
    return *m_catalogue.database();
}

// The pointer refers into m_sheets, so do not keep it across a change to the list.
sProperty::Entry *sProperty::find(const QString &key)
{
    for (Entry &e : m_sheets)
        if (e.key == key)
            return &e;
    return nullptr;
}

QStringList sProperty::keys() const
{
    QStringList out;
    for (const Entry &e : m_sheets)
        out << e.key;
    return out;
}

PropertySheet *sProperty::sheet(const QString &key) const
{
    for (const Entry &e : m_sheets)
        if (e.key == key)
            return e.window;
    return nullptr;
}

// Returns the key's visible window, or loads a new one when there is none. The first letter picks
// the class, and an empty or unknown key throws before the list is touched. A window that is
// hidden but not yet deleted counts as closed; unloading it again still deletes it once.
PropertySheet *sProperty::GetSheet(QWidget *frm, const QString &key)
{
    Entry *entry = find(key);
    if (entry && entry->window && entry->window->isVisible())
        return entry->window; // open: it keeps its place

    // New, or closed earlier: load a window of the key's kind.
    PropertySheet *w = nullptr;
    switch (key.isEmpty() ? char16_t(0) : key.front().unicode()) {
    case u'M': w = new frmPropMain(frm); break;
    case u'V': w = new frmPropDisque(frm); break;
    case u'D': w = new frmPropRepertoire(frm); break;
    case u'L': w = new frmPropFile(frm); break;
    default: fail(QStringLiteral("not an object key: ") + key);
    }
    if (!entry) {
        m_sheets.push_back({key, w});
    } else {
        if (entry->window)
            entry->window->unload();
        entry->window = w;
    }
    // Order matters: translation must come before the caller fills in values, so that it meets
    // only the design's text numbers, and fitTexts() has to measure the translated captions.
    TranslateForm(w);
    w->fitTexts();
    removeSystemMenu(w);
    CenterOver(frm, w);
    return w;
}

void sProperty::Main_Show(QWidget *frm, const ImageList &ico, const ImageList &imgSmall)
{
    const QString key = QString::fromLatin1(db::MainKey);
    showFilled<frmPropMain>(
        frm, [&] { return GetSheet(frm, key); },
        [&](frmPropMain &s) {
            s.setWindowTitle(LoadText(text::PropMainTitle) + QStringLiteral(" '") + LoadText(text::PropAllVolumes)
                             + u'\'');
            s.picMain(0)->setPixmap(ico.picture(7));
            for (int i = 0; i < 8; ++i) {
                // The small image at 0,0 on the box's own background.
                QPixmap canvas(s.picInfo(i)->size());
                canvas.fill(Qt::transparent);
                QPainter p(&canvas);
                p.drawPixmap(0, 0, imgSmall.picture(frmPropMain::kInfoPictures[i]));
                p.end();
                s.picInfo(i)->setPixmap(canvas);
            }
            Main_Fill(s);
        });
}

// Drive type t goes to label t + 1, so types 1 to 6 fill labels 2 to 7. With 10 folders and 2038
// files, label 8 shows 2 048; label 9 sums the volumes of the six types.
void sProperty::Main_Fill(frmPropMain &sheet)
{
    db::Database &d = database();
    db::DbError err;
    const qint64 folders = need(db::CountFolders(d, &err), QStringLiteral("folders"), err);
    const qint64 files = need(db::CountFiles(d, &err), QStringLiteral("files"), err);
    qint64 volumes = 0;
    for (int type = 1; type <= 6; ++type) {
        const qint64 n = need(db::CountVolumesOfType(d, type, &err), QStringLiteral("volumes"), err);
        sheet.lblInfo(type + 1)->setText(sheetNumber(double(n)));
        volumes += n;
    }
    sheet.lblInfo(0)->setText(sheetNumber(double(folders)));
    sheet.lblInfo(1)->setText(sheetNumber(double(files)));
    sheet.lblInfo(8)->setText(sheetNumber(double(folders + files)));
    sheet.lblInfo(9)->setText(sheetNumber(double(volumes)));
}

void sProperty::Disque_Show(QWidget *frm, const ImageList &ico, const QString &lpKey)
{
    showFilled<frmPropDisque>(
        frm, [&] { return GetSheet(frm, lpKey); },
        [&](frmPropDisque &s) {
            const int type = Disque_Fill(s, lpKey);
            s.picDisque0()->setPixmap(ico.picture(type));
        });
}

// The record is read before a label is written, so a failed read leaves the sheet as it was. With
// 2048000 bytes in total and 512000 free, used is 1536000, labels 9, 11 and 13 show 1.50, 0.50 and
// 2.00 (where the locale uses a decimal point), and label 14 shows 25. The drive type is returned
// so that Disque_Show() can choose the picture; a refresh ignores it.
int sProperty::Disque_Fill(frmPropDisque &sheet, const QString &key)
{
    const qint32 volId = keyId(key);
    db::DbError err;
    const db::VolumeRecord v = need(db::ReadVolumeRecord(database(), volId, &err), QStringLiteral("volume"), err);

    sheet.setWindowTitle(LoadText(text::PropVolTitle) + QStringLiteral(" '") + v.VolName + u'\'');
    sheet.LblDisque(0)->setText(volumeIdText(volId));
    sheet.LblDisque(1)->setText(v.VolReelName);
    sheet.LblDisque(7)->setText(sheetNumber(double(v.FileCount)));
    sheet.LblDisque(5)->setText(v.VolLetterDrive + u':');
    sheet.LblDisque(2)->setText(v.VolName);
    sheet.LblDisque(4)->setText(DriveTypeText(v.VolType));
    sheet.LblDisque(3)->setText(v.VolFileSystemName);
    sheet.LblDisque(6)->setText(volumeDateText(v.VolDateInsertion));
    const double used = v.VolTotalSize - v.VolFreeSize;
    const struct {
        int label;
        double bytes;
    } sizes[] = {{8, used}, {10, v.VolFreeSize}, {12, v.VolTotalSize}};
    for (const auto &s : sizes) {
        sheet.LblDisque(s.label)->setText(sheetNumber(s.bytes));
        sheet.LblDisque(s.label + 1)->setText(sheetMegabytes(s.bytes));
    }
    sheet.fitSizeColumns();

    const int free = freePercent(v.VolFreeSize, v.VolTotalSize);
    sheet.LblDisque(14)->setText(QString::number(free));
    PieBox *pie = sheet.picDisque1();
    // A half goes to the even neighbour: a width of 333 gives 166, and 335 gives 168. Centre and
    // radius must stay the same between fills, because the new pie is drawn over the old one and a
    // smaller one would leave its rim visible.
    const int cx = int(std::nearbyint(pie->innerWidth() / 2.0));
    const int cy = int(std::nearbyint(pie->innerHeight() / 2.0));
    Draw3DPie(pie, free, cx, cy, 70);
    return v.VolType;
}

void sProperty::Repertoire_Show(QWidget *frm, const ImageList &ico, const QString &lpKey)
{
    entryShow(frm, ico, lpKey, true);
}

void sProperty::File_Show(QWidget *frm, const ImageList &ico, const QString &lpKey)
{
    entryShow(frm, ico, lpKey, false);
}

void sProperty::entryShow(QWidget *frm, const ImageList &ico, const QString &lpKey, bool folder)
{
    // Serves both kinds through an array of labels in the order name, type or size, date, path.
    // For a folder, label 1 is left alone, since it already holds its translated text.
    auto fill = [&](PropertySheet &s, QLabel *const *labels, const QList<QCheckBox *> &boxes) {
        const qint32 ficId = keyId(lpKey);
        db::Database &d = database();
        db::DbError err;
        const db::FileRecord r = need(db::ReadFileRecord(d, ficId, &err), QStringLiteral("entry"), err);
        s.setWindowTitle(LoadText(folder ? text::PropFolderTitle : text::PropFileTitle) + QStringLiteral(" '")
                         + r.FicShortName + u'\'');
        labels[0]->setText(r.FicShortName);
        if (!folder)
            labels[1]->setText(digitGroups(db::FicSizeBytes(r.FicSize)) + u' ' + LoadText(text::UnitBytes));
        labels[2]->setText(dateColumnText(r.FicDateTime));
        try {
            DbCatalogueSource source(d);
            labels[3]->setText(entryFolder(source, ficId));
        } catch (const CatalogueError &e) {
            fail(QString::fromStdString(e.what()));
        }
        // Ties the sheet to its volume: Disque_UpdateIfNeed() and CloseOne() find it by this key.
        s.setVolumeKey(db::volumeKey(r.VolID));
        tickAttributes(boxes, r.FicAttribute);
    };
    if (folder) {
        showFilled<frmPropRepertoire>(
            frm, [&] { return GetSheet(frm, lpKey); },
            [&](frmPropRepertoire &s) {
                QLabel *labels[4] = {s.lblRep(0), s.lblRep(1), s.lblRep(2), s.lblRep(3)};
                fill(s, labels, {s.chkRep(0), s.chkRep(1), s.chkRep(2), s.chkRep(3), s.chkRep(4)});
                s.picRep(0)->setPixmap(ico.picture(9));
            });
    } else {
        showFilled<frmPropFile>(
            frm, [&] { return GetSheet(frm, lpKey); },
            [&](frmPropFile &s) {
                QLabel *labels[4] = {s.lblFile(0), s.lblFile(1), s.lblFile(2), s.lblFile(3)};
                fill(s, labels, {s.chkFile(0), s.chkFile(1), s.chkFile(2), s.chkFile(3), s.chkFile(4)});
                // An absent checksum is passed on as an empty string, so refilling an open sheet
                // also hides a row shown before.
                const auto sum = db::ReadChecksum(database().connection(), keyId(lpKey));
                s.showChecksum(sum ? db::hashText(*sum) : QString());
                s.picFile(0)->setPixmap(ico.picture(8));
            });
    }
}

// erase() returns the next element, so the iterator advances only when nothing was removed.
// Entries without a window are offered to the predicate too, so it must test the window before
// using it.
void sProperty::removeWhere(const std::function<bool(const Entry &)> &match)
{
    for (auto it = m_sheets.begin(); it != m_sheets.end();) {
        if (match(*it)) {
            if (it->window)
                it->window->unload();
            it = m_sheets.erase(it);
        } else {
            ++it;
        }
    }
}

// Refreshes only a sheet that is still loaded, then closes the folder and file sheets of that
// volume and forgets their entries. The volume's own entry survives this because its volumeKey()
// is not set and stays empty.
void sProperty::Disque_UpdateIfNeed(const QString &key)
{
    if (Entry *e = find(key); e && e->window) {
        if (auto *sheet = qobject_cast<frmPropDisque *>(e->window.data())) {
            try {
                Disque_Fill(*sheet, key);
            } catch (const std::exception &) {
                // Refreshing is best effort: the sheet keeps what it showed.
            }
        }
    }
    removeWhere([&](const Entry &e) { return e.window && e.window->volumeKey() == key; });
}

void sProperty::Main_UpdateIfNeed()
{
    if (Entry *e = find(QString::fromLatin1(db::MainKey)); e && e->window) {
        if (auto *sheet = qobject_cast<frmPropMain *>(e->window.data())) {
            try {
                Main_Fill(*sheet);
            } catch (const std::exception &) {
                // Refreshing is best effort: the sheet keeps what it showed.
            }
        }
    }
}

// A V key takes the volume's sheet and the loaded ones of its folders and files; another key takes
// just its own. Unlike OK, this removes the entry as well.
void sProperty::CloseOne(const QString &key)
{
    const bool volume = key.startsWith(u'V');
    removeWhere([&](const Entry &e) { return e.key == key || (volume && e.window && e.window->volumeKey() == key); });
}

void sProperty::CloseAll()
{
    while (!m_sheets.empty()) {
        if (m_sheets.front().window)
            m_sheets.front().window->unload();
        m_sheets.erase(m_sheets.begin());
    }
}

void sProperty::Draw3DPie(PieBox *Pic, int LibrePercent, int cx, int cy, int Rayon)
{
    if (!Pic)
        return;
    QPainter p(&Pic->canvas());
    // The qualification is needed: inside the class the plain name finds the member function,
    // which hides the free one.
    korvane::Draw3DPie(p, LibrePercent, cx, cy, Rayon);
    p.end();
    Pic->update();
}

} // namespace korvane
