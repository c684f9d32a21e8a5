// sProperty: the manager of the property sheets, one per object key.
//
// One manager serves the browser window; the start-up owns it (ui/app). It holds the open
// sheets in a collection keyed by NodeKey, in the order they were first shown. A
// sheet closed with OK keeps its entry until CloseOne or CloseAll removes it; the next Show
// of that key loads a new window into the entry. Windows are owned by the window they were
// shown over (`frm`) and deleted when unloaded; the collection only watches them.
//
// The Show operations fill the sheet from the catalogue's open database, writing a "please
// wait" text into frm's status panes (the panes SBarText finds) meanwhile and putting
// back what they showed. A record that does not exist or a database error raises SheetError
// to the caller; no sheet is shown then and the panes and pointer are restored. The update
// and close operations ignore errors and keys without a sheet. The manager follows the
// catalogue: a volume added or recorded again runs Disque_UpdateIfNeed and Main_UpdateIfNeed,
// a renamed one Disque_UpdateIfNeed, a deleted one CloseOne and Main_UpdateIfNeed.
#pragma once

#include "ui/sheets/ImageList.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>
#include <vector>

class QPainter;
class QWidget;

namespace korvane {

class Catalogue;
class PieBox;
class PropertySheet;
class frmPropDisque;
class frmPropMain;

namespace db {
class Database;
}

class SheetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class sProperty {
public:
    // Reads and follows `catalogue` (borrowed; it outlives the manager).
    explicit sProperty(Catalogue &catalogue);
    sProperty(const sProperty &) = delete;
    sProperty &operator=(const sProperty &) = delete;

    void Main_Show(QWidget *frm, const ImageList &ico, const ImageList &imgSmall);
    void File_Show(QWidget *frm, const ImageList &ico, const QString &lpKey);
    void Repertoire_Show(QWidget *frm, const ImageList &ico, const QString &lpKey);
    void Disque_Show(QWidget *frm, const ImageList &ico, const QString &lpKey);

    // After a volume was recorded again or renamed: refills its sheet (labels and pie, not
    // the icon) and unloads and removes the sheets of its folders and files.
    void Disque_UpdateIfNeed(const QString &key);
    // Refills the all-volumes sheet when it is open.
    void Main_UpdateIfNeed();
    // After a volume was deleted: removes the sheet of `key` and, for a volume key, the
    // sheets of its folders and files.
    void CloseOne(const QString &key);
    // Unloads every sheet and empties the collection.
    void CloseAll();

    // Draws the pie into the picture box's drawing, in its pixels.
    static void Draw3DPie(PieBox *Pic, int LibrePercent, int cx, int cy, int Rayon);

    // The collection, for the callers that need to look: keys in order, and the window of
    // a key (nullptr when there is no entry or its window was unloaded).
    QStringList keys() const;
    PropertySheet *sheet(const QString &key) const;

private:
    struct Entry {
        QString key;
        QPointer<PropertySheet> window;
    };

    PropertySheet *GetSheet(QWidget *frm, const QString &key);
    void Main_Fill(frmPropMain &sheet);
    int Disque_Fill(frmPropDisque &sheet, const QString &key);
    // The shared part of Repertoire_Show and File_Show.
    void entryShow(QWidget *frm, const ImageList &ico, const QString &lpKey, bool folder);
    Entry *find(const QString &key);
    void removeWhere(const std::function<bool(const Entry &)> &match);
    db::Database &database();

    Catalogue &m_catalogue;
    QObject m_follower; // holds the connections to the catalogue for the manager's life
    std::vector<Entry> m_sheets;
};

} // namespace korvane
