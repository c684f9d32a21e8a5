// The property sheets on a real catalogue: what each sheet shows, and how the manager
// reuses, refreshes and closes them.
#include "PiePoints.h"
#include "tests/support/CatalogueBuilder.h"

#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/common/Settings.h"
#include "core/common/Texts.h"
#include "core/db/ContentTables.h"
#include "core/db/Database.h"
#include "core/db/NodeKey.h"
#include "core/db/VolumeRecord.h"
#include "ui/app/ConnectCommands.h"
#include "ui/browser/frmMain.h"
#include "ui/common/SBarText.h"
#include "ui/search/SearchWindow.h"
#include "ui/sheets/PieBox.h"
#include "ui/sheets/frmPropDisque.h"
#include "ui/sheets/frmPropFile.h"
#include "ui/sheets/frmPropMain.h"
#include "ui/sheets/frmPropRepertoire.h"
#include "ui/sheets/sProperty.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>

using namespace korvane;
using namespace korvane::test;

namespace {

// A window with the two status panes the sheets write while they fill.
class Owner : public QWidget {
public:
    // Each pane carries the object name that SBarText::paneName gives for 1 or 2, so code that
    // looks the panes up by name finds these labels. Their starting texts are what the tests
    // compare with afterwards, to see that filling a sheet put the old texts back.
    Owner()
    {
        resize(800, 600);
        auto *layout = new QVBoxLayout(this);
        for (int i = 0; i < 2; ++i) {
            pane[i] = new QLabel(QStringLiteral("pane %1").arg(i + 1), this);
            pane[i]->setObjectName(SBarText::paneName(i + 1));
            layout->addWidget(pane[i]);
        }
    }
    // Both labels are children of the window and are destroyed with it; pane[0] is status pane 1.
    QLabel *pane[2];
};

// The red part encodes the image number, so one pixel tells which image a sheet asked for: number
// 3 gives red 60. Numbers above 12 would pass 255 and make the colour invalid.
const ImageList kLarge{[](int n) {
                           QPixmap p(32, 32);
                           p.fill(QColor(n * 20, 0, 0));
                           return QIcon(p);
                       },
                       QSize(32, 32)};
// Green instead of red, so that a sheet taking its icon from the wrong list fails the pixel
// comparison even when the number is right.
const ImageList kSmall{[](int n) {
                           QPixmap p(16, 16);
                           p.fill(QColor(0, n * 20, 0));
                           return QIcon(p);
                       },
                       QSize(16, 16)};

// Windows closed through deleteLater() live on until their deferred delete event is delivered. The
// tests call this before they check that a QPointer has become null.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

} // namespace

// The tests share one AppContext and one sheet manager, while init() gives each test a newly
// written catalogue and cleanup() closes the sheets and the catalogue again. Sheets are addressed
// by key: "V" with the volume number in hexadecimal, "Main", or a folder or file key made from an
// entry id. Some tests change the database directly and then call the manager; others go through
// Catalogue and expect the manager to follow by itself.
class PropertySheetsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;
    // Entry ids handed out while init() writes the catalogue; the folder and file keys are built
    // from them, so they hold for the current test's file.
    qint32 m_windows = 0, m_system = 0, m_kernel = 0, m_iso = 0, m_notes = 0;
    AppContext ctx;
    // Must stay below ctx: members are initialised in the order of declaration, and the manager is
    // built on ctx's catalogue.
    sProperty sheets{ctx.catalogue()};

    // Dereferences the catalogue's database pointer, so it may be called only while a catalogue is
    // open.
    db::Database &database() { return *ctx.catalogue().database(); }

    // Gives null when the key has no window or when the window is of another class, so checking
    // the result also checks the kind of sheet.
    template <typename T> T *sheetOf(const QString &key) { return qobject_cast<T *>(sheets.sheet(key)); }

    // Records a volume again with other sizes, as the update command does.
    void reRecord(qint32 volId, double total, double free)
    {
        // The record has to be read before its rows are deleted, because the same record, with
        // only the two sizes changed, is inserted again. A failing QVERIFY leaves this helper
        // alone, not the test that called it.
        auto v = db::ReadVolumeRecord(database(), volId);
        QVERIFY(v);
        v->VolTotalSize = total;
        v->VolFreeSize = free;
        QVERIFY(db::DeleteVolumeRows(database(), volId));
        QVERIFY(db::InsertVolumeRow(database(), *v));
    }

private slots:
    void initTestCase()
    {
        // The expected texts are English, which is offset 0; the French test moves the offset and
        // has to put it back.
        setLanguageOffset(0);
        ctx.state.AppName = "Korvane";
    }

    // Runs before each test, so a test may rename, re-record or delete volumes without affecting
    // the next one.
    void init()
    {
        m_path = m_dir.filePath(QStringLiteral("sheets%1.vdb").arg(QDateTime::currentMSecsSinceEpoch()));
        // The four volumes cover the cases the sheets tell apart: a half-free one, one with number
        // -1 and no size, a wholly free one, and one of type 0 that the sheet of all volumes
        // leaves out of its counts by type.
        QVERIFY(writeCatalogue(m_path, [this](CatalogueWriter &w) {
            if (!w.volume(0x1A, "Work disk", 3, "C", 2048000, 1024000, "WORK") || !w.volume(-1, "Empty", 5, "D", 0, 0)
                || !w.volume(0x30, "Floppy", 1, "A", 1440000, 1440000) || !w.volume(0x40, "Unknown", 0, "E"))
                return false;
            // 32 and 2 tick the archive and hidden boxes in folderAndFileSheets(); a change here
            // must be matched there.
            m_windows = w.entry(0x1A, 0, "WINDOWS", true, 0, 16 | 32 | 2,
                                QDateTime(QDate(2019, 12, 31), QTime(23, 59, 58)));
            // Nested in WINDOWS, so that kernel.dll has a path of two folders to show.
            m_system = w.entry(0x1A, m_windows, "SYSTEM", true, 0, 16);
            m_kernel = w.entry(0x1A, m_system, "kernel.dll", false, 1234567, 32 | 1,
                               QDateTime(QDate(2019, 5, 6), QTime(1, 2, 3)));
            // The size is above 2147483647, the largest signed 32-bit value, so a size cut to 32
            // bits would show.
            m_iso = w.entry(0x1A, 0, "big.iso", false, 3000000000LL, 2048 | 4);
            m_notes = w.entry(0x30, 0, "notes.txt", false, 999);
            return m_notes != 0;
        }));
        QVERIFY(ctx.catalogue().openFile(m_path));
    }

    // The windows are closed and really destroyed before the catalogue they read from is closed.
    // QTest calls this after a failed test too, so no sheet is carried into the next one.
    void cleanup()
    {
        sheets.CloseAll();
        flushDeletes();
        ctx.catalogue().closeFile();
    }

    void theSameVolumeTwiceIsOneSheetRefreshedAndTwoVolumesAreTwo()
    {
        Owner owner;
        owner.show();
        sheets.Disque_Show(&owner, kLarge, "V1A");
        // A QPointer and not a plain pointer, because the window is destroyed further down and the
        // test then asks whether it is gone.
        QPointer<frmPropDisque> first = sheetOf<frmPropDisque>("V1A");
        QVERIFY(first && first->isVisible());
        QCOMPARE(first->windowTitle(), QString("Properties for 'Work disk'"));
        // Moved away from where it opened, so that placing it anew on the second show would change
        // the position compared below.
        first->move(first->pos() + QPoint(40, 30));
        const QPoint moved = first->pos();

        // The name is changed directly in the database, past the catalogue, and the second
        // Disque_Show is what has to bring it to the open sheet.
        QVERIFY(db::RenameVolume(database(), 0x1A, "Renamed"));
        sheets.Disque_Show(&owner, kLarge, "V1A");
        QCOMPARE(sheetOf<frmPropDisque>("V1A"), first.data());
        QCOMPARE(first->windowTitle(), QString("Properties for 'Renamed'"));
        QCOMPARE(first->LblDisque(2)->text(), QString("Renamed"));
        QCOMPARE(first->pos(), moved); // an open sheet keeps its place

        // Volume -1 has the key of its 32 bits read unsigned, FFFFFFFF.
        sheets.Disque_Show(&owner, kLarge, "VFFFFFFFF");
        QCOMPARE(sheets.keys(), (QStringList{"V1A", "VFFFFFFFF"}));
        QVERIFY(sheetOf<frmPropDisque>("VFFFFFFFF") != first.data());

        // The panes say what they said before.
        QCOMPARE(owner.pane[0]->text(), QString("pane 1"));
        QCOMPARE(owner.pane[1]->text(), QString("pane 2"));

        // OK unloads the window but keeps the entry; the next show loads a fresh one into it.
        QTest::mouseClick(first->cmdOk(), Qt::LeftButton);
        flushDeletes();
        QVERIFY(first.isNull());
        QCOMPARE(sheets.keys(), (QStringList{"V1A", "VFFFFFFFF"}));
        // The entry is filled again at its old place, so the order of the keys does not change; a
        // new entry would have come after VFFFFFFFF.
        sheets.Disque_Show(&owner, kLarge, "V1A");
        QCOMPARE(sheets.keys(), (QStringList{"V1A", "VFFFFFFFF"}));
        // Fetched anew because first is null by now.
        auto *again = sheetOf<frmPropDisque>("V1A");
        QVERIFY(again && again->isVisible());
        QCOMPARE(again->LblDisque(2)->text(), QString("Renamed"));
        QCOMPARE(again->cmdOk()->text(), QString("OK")); // translated again on load
    }

    void volumeSheetShowsTheRecord()
    {
        Owner owner;
        sheets.Disque_Show(&owner, kLarge, "V1A");
        auto *s = sheetOf<frmPropDisque>("V1A");
        QVERIFY(s);
        // Used space is total less free, 2048000 - 1024000 = 1024000, and a megabyte here is
        // 1024000 bytes, hence 1.00, 1.00 and 2.00. The "4" counts the volume's two folders and
        // two files, and 50 is the percentage free.
        const QStringList expected{"0000001A",
                                   "WORK",
                                   "Work disk",
                                   "FAT",
                                   "Hard drive",
                                   "C:",
                                   "Wednesday 01 January 2020 00:00:00",
                                   "4",
                                   "1 024 000",
                                   "1.00",
                                   "1 024 000",
                                   "1.00",
                                   "2 048 000",
                                   "2.00",
                                   "50"};
        for (int i = 0; i < 15; ++i)
            QCOMPARE(s->LblDisque(i)->text(), expected[i]);
        QCOMPARE(s->tabGene()->tabText(0), QString("General"));
        QCOMPARE(s->tabGene()->tabToolTip(0), QString("Information for the selected object"));
        // Empty for a volume's own sheet; the sheets of folders and files give the key of the
        // volume they lie on.
        QCOMPARE(s->volumeKey(), QString());
        QCOMPARE(s->picDisque0()->pixmap().toImage().pixelColor(5, 5), QColor(3 * 20, 0, 0)); // large image 3
        QVERIFY(s->findChild<QLabel *>("zlblFree")->text() == QString("% Free"));

        // The number -1 is shown as unsigned hexadecimal, without a sign.
        sheets.Disque_Show(&owner, kLarge, "VFFFFFFFF");
        QCOMPARE(sheetOf<frmPropDisque>("VFFFFFFFF")->LblDisque(0)->text(), QString("FFFFFFFF"));
    }

    // Language and default locale are global to the process. The texts are therefore copied first,
    // both settings are put back, and only then are the texts compared: a failing QCOMPARE returns
    // at once and would leave later tests running in French.
    void frenchSheetsFollowTheLanguageAndTheRegionalSettings()
    {
        setLanguageOffset(10000);
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        Owner owner;
        sheets.Disque_Show(&owner, kLarge, "V1A");
        auto *s = sheetOf<frmPropDisque>("V1A");
        const QString date = s->LblDisque(6)->text(), megabytes = s->LblDisque(9)->text();
        const QString title = s->windowTitle(), tab = s->tabGene()->tabText(0);
        setLanguageOffset(0);
        QLocale::setDefault(QLocale::c());
        QCOMPARE(date, QString("Mercredi 01 janvier 2020 00:00:00")); // the weekday capitalised
        QCOMPARE(megabytes, QString("1,00"));
        // With the offset back at 0, the table numbers are written out with the 10000 already in
        // them.
        QCOMPARE(title, tableText(12600) + " 'Work disk'");
        QCOMPARE(tab, tableText(12601));
    }

    // Both rows are the ends of the scale, where the whole pie has one colour, so a single top and
    // a single wall colour are enough.
    void pieOnTheSheetFollowsTheFreeSpace_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<QColor>("top");
        QTest::addColumn<QColor>("wall");
        QTest::newRow("all free") << "V30"
                                  << "100" << kMagenta << kDarkMagenta;
        // No size at all: nothing can be written to it, so it shows as a full disk.
        QTest::newRow("total size 0") << "VFFFFFFFF"
                                      << "0" << kBlue << kDarkBlue;
    }

    void pieOnTheSheetFollowsTheFreeSpace()
    {
        QFETCH(QString, key);
        QFETCH(QString, percent);
        QFETCH(QColor, top);
        QFETCH(QColor, wall);
        Owner owner;
        sheets.Disque_Show(&owner, kLarge, key);
        auto *s = sheetOf<frmPropDisque>(key);
        QVERIFY(s);
        QCOMPARE(s->LblDisque(14)->text(), percent);
        QCOMPARE(s->LblDisque(12)->text(), key == "V30" ? QString("1 440 000") : QString("0"));
        // The canvas belongs to the pie box of the sheet, so the reference holds only as long as
        // the sheet does.
        const QImage &canvas = s->picDisque1()->canvas();
        // nearbyint rounds halves to the even number in the default rounding mode, so a canvas of
        // 333 by 89 would have its centre at (166, 44), from 166.5 and 44.5. Rounding halves up
        // would shift the probed points by one pixel.
        const int cx = int(std::nearbyint(canvas.width() / 2.0)), cy = int(std::nearbyint(canvas.height() / 2.0));
        // One point in each quarter of the top.
        for (double deg : {45.0, 135.0, 225.0, 315.0})
            QCOMPARE(colourAt(canvas, topPoint(cx, cy, 70, deg)), top);
        for (double deg : {240.0, 300.0})
            QCOMPARE(colourAt(canvas, wallPoint(cx, cy, 70, deg)), wall);
    }

    void allVolumesSheetCountsTheFile()
    {
        Owner owner;
        sheets.Main_Show(&owner, kLarge, kSmall);
        auto *s = sheetOf<frmPropMain>("Main");
        QVERIFY(s);
        QCOMPARE(s->windowTitle(), QString("Properties for 'All Volumes'"));
        // Folders, files, types 1-6, folders + files, the six types (type 0 in neither).
        const QStringList expected{"2", "3", "1", "0", "1", "0", "1", "0", "5", "3"};
        // Label 0 counts WINDOWS and SYSTEM, label 1 the three files, and label 8 adds them up to
        // 5. A volume of type n from 1 to 6 is counted in label n + 1. Label 9 is 3, not 4, since
        // "Unknown" has type 0.
        for (int i = 0; i < 10; ++i)
            QCOMPARE(s->lblInfo(i)->text(), expected[i]);
        QCOMPARE(s->picInfo(0)->pixmap().toImage().pixelColor(2, 2), QColor(0, 9 * 20, 0)); // small image 9
        QCOMPARE(s->picInfo(7)->pixmap().toImage().pixelColor(2, 2), QColor(0, 6 * 20, 0));

        // Type 4 had no volume so far, so its label goes from 0 to 1 and the total of the types
        // from 3 to 4. The row is inserted past the catalogue, which is why the test asks for the
        // update itself.
        db::VolumeRecord net;
        net.VolID = 0x50;
        net.VolName = "Net";
        net.VolType = 4;
        net.VolLetterDrive = "N";
        QVERIFY(db::InsertVolumeRow(database(), net));
        sheets.Main_UpdateIfNeed();
        QCOMPARE(s->lblInfo(5)->text(), QString("1"));
        QCOMPARE(s->lblInfo(9)->text(), QString("4"));
    }

    void folderAndFileSheets()
    {
        Owner owner;
        const QString folder = db::folderKey(m_windows), file = db::fileKey(m_kernel), iso = db::fileKey(m_iso);
        sheets.Repertoire_Show(&owner, kLarge, folder);
        auto *r = sheetOf<frmPropRepertoire>(folder);
        QVERIFY(r);
        QCOMPARE(r->windowTitle(), QString("Properties for 'WINDOWS'"));
        QCOMPARE(r->lblRep(0)->text(), QString("WINDOWS"));
        QCOMPARE(r->lblRep(1)->text(), QString("Folder"));
        QCOMPARE(r->lblRep(2)->text(), QString("12-31-2019 23:59:58"));
        // A folder at the root shows the drive with its backslash, whereas the deeper path of
        // kernel.dll below ends without one; both are in lower case, though the names are recorded
        // as "C" and "WINDOWS".
        QCOMPARE(r->lblRep(3)->text(), QString("c:\\"));
        QCOMPARE(r->volumeKey(), QString("V1A"));
        // Archive and hidden ticked, the others not; none can be changed.
        const bool ticked[5] = {true, false, true, false, false};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(r->chkRep(i)->isChecked(), ticked[i]);
            QVERIFY(!r->chkRep(i)->isEnabled());
        }
        QCOMPARE(r->chkRep(4)->text(), QString("Compress"));

        sheets.File_Show(&owner, kLarge, file);
        auto *f = sheetOf<frmPropFile>(file);
        QVERIFY(f);
        // The title of a file sheet has two spaces before the quote, unlike the folder's, and the
        // comparison is exact.
        QCOMPARE(f->windowTitle(), QString("Properties for  'kernel.dll'"));
        QCOMPARE(f->lblFile(1)->text(), QString("1 234 567 Bytes"));
        QCOMPARE(f->lblFile(2)->text(), QString("05-06-2019 01:02:03"));
        QCOMPARE(f->lblFile(3)->text(), QString("c:\\windows\\system"));
        QCOMPARE(f->volumeKey(), QString("V1A"));
        // The boxes stand in the order archive, read-only, hidden, system, compressed; 32 | 1
        // ticks the first two.
        const bool fileTicks[5] = {true, true, false, false, false};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(f->chkFile(i)->isChecked(), fileTicks[i]);

        sheets.File_Show(&owner, kLarge, iso);
        auto *big = sheetOf<frmPropFile>(iso);
        QCOMPARE(big->lblFile(1)->text(), QString("3 000 000 000 Bytes"));
        // 2048 | 4 ticks the last two, compressed and system.
        const bool isoTicks[5] = {false, false, false, true, true};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(big->chkFile(i)->isChecked(), isoTicks[i]);
    }

    // Sizes beyond 32 bits as recorded now, and one left by an older catalogue (its low 32
    // bits, negative), which reads as those bits unsigned rather than as a negative size.
    void aFileSheetShowsTheWholeSize_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<QString>("shown");
        // The first size that does not fit a signed 32-bit number; the next row is the last that
        // fits an unsigned one.
        QTest::newRow("2^31") << 2147483648LL << "2 147 483 648 Bytes";
        QTest::newRow("2^32-1") << 4294967295LL << "4 294 967 295 Bytes";
        // Cut to 32 bits, this size would read as 5 and the next one as 705 032 704.
        QTest::newRow("2^32+5") << 4294967301LL << "4 294 967 301 Bytes";
        QTest::newRow("5e9") << 5000000000LL << "5 000 000 000 Bytes";
        // -1294967296 + 4294967296 = 3000000000.
        QTest::newRow("older catalogue") << -1294967296LL << "3 000 000 000 Bytes";
    }
    void aFileSheetShowsTheWholeSize()
    {
        QFETCH(qint64, stored);
        QFETCH(QString, shown);
        qint32 id = 0;
        // The entry is added to the catalogue already open. The new id serves as the callback's
        // result too, so an id of 0 makes the fill fail.
        QVERIFY(fillCatalogue(database(),
                              [&](CatalogueWriter &w) { return (id = w.entry(0x1A, 0, "v.img", false, stored)); }));
        Owner owner;
        sheets.File_Show(&owner, kLarge, db::fileKey(id));
        QCOMPARE(sheetOf<frmPropFile>(db::fileKey(id))->lblFile(1)->text(), shown);
    }

    // The checksum row shows only for a file recorded with one, in the order of its bytes.
    void aFileSheetShowsItsChecksumWhenRecorded()
    {
        db::Connection &c = database().connection();
        // The table has to be there before the writer stores a checksum in it.
        QVERIFY(db::EnsureChecksumTable(c));
        // Byte i is i * 17, that is 0x00, 0x11 up to 0xff, so a byte out of place is seen at once
        // in the text.
        db::ContentHash h{};
        for (int i = 0; i < 16; ++i)
            h[std::size_t(i)] = std::uint8_t(i * 17);
        QVERIFY(db::ContentWriter(c).checksum(m_kernel, h));
        Owner owner;
        sheets.File_Show(&owner, kLarge, db::fileKey(m_kernel));
        sheets.File_Show(&owner, kLarge, db::fileKey(m_iso));
        auto *with = sheetOf<frmPropFile>(db::fileKey(m_kernel));
        auto *without = sheetOf<frmPropFile>(db::fileKey(m_iso));
        QVERIFY(with && without);
        QCOMPARE(with->lblChecksum()->text(), QString("00112233445566778899aabbccddeeff"));
        // isHidden() tells whether the label itself was hidden, whatever the state of the windows
        // around it, which isVisible() would mix in.
        QVERIFY(!with->lblChecksum()->isHidden());
        QVERIFY(without->lblChecksum()->isHidden());
    }

    // Every count of the sheets is written in groups of three digits.
    void countsOfAThousandAndMoreAreGrouped()
    {
        QVERIFY(fillCatalogue(database(), [&](CatalogueWriter &w) {
            for (int i = 0; i < 1036; ++i)
                if (!w.entry(0x30, 0, QStringLiteral("f%1").arg(i), false, 1))
                    return false;
            return true;
        }));
        Owner owner;
        sheets.Disque_Show(&owner, kLarge, "V30");
        // notes.txt and the 1036 files just added.
        QCOMPARE(sheetOf<frmPropDisque>("V30")->LblDisque(7)->text(), QString("1 037"));
        sheets.Main_Show(&owner, kLarge, kSmall);
        auto *s = sheetOf<frmPropMain>("Main");
        QVERIFY(s);
        QCOMPARE(s->lblInfo(0)->text(), QString("2"));     // folders
        QCOMPARE(s->lblInfo(1)->text(), QString("1 039")); // kernel.dll, big.iso, notes.txt and 1036 more
        // Folders and files together, 2 + 1039.
        QCOMPARE(s->lblInfo(8)->text(), QString("1 041"));
    }

    void reRecordingRefreshesTheVolumeAndClosesItsEntries()
    {
        Owner owner;
        sheets.Disque_Show(&owner, kLarge, "V1A");
        sheets.Repertoire_Show(&owner, kLarge, db::folderKey(m_windows));
        sheets.File_Show(&owner, kLarge, db::fileKey(m_kernel));
        sheets.File_Show(&owner, kLarge, db::fileKey(m_notes)); // on another volume
        sheets.Main_Show(&owner, kLarge, kSmall);
        // Taken before the update, which drops the key and so leaves no other way to reach the
        // window.
        QPointer<PropertySheet> folderSheet = sheets.sheet(db::folderKey(m_windows));

        reRecord(0x1A, 2048000, 2048000);
        sheets.Disque_UpdateIfNeed("V1A");
        // The folder and kernel.dll lie on volume 1A and lose their sheets; notes.txt lies on
        // volume 30 and keeps its own. The remaining keys stay in their order.
        QCOMPARE(sheets.keys(), (QStringList{"V1A", db::fileKey(m_notes), "Main"}));
        auto *s = sheetOf<frmPropDisque>("V1A");
        QVERIFY(s && s->isVisible());
        QCOMPARE(s->LblDisque(14)->text(), QString("100"));
        QCOMPARE(s->LblDisque(8)->text(), QString("0"));
        const QImage &canvas = s->picDisque1()->canvas();
        const int cx = int(std::nearbyint(canvas.width() / 2.0)), cy = int(std::nearbyint(canvas.height() / 2.0));
        // At 135 degrees a pie with 50 % free is still blue, so magenta here can come only from
        // the redrawn pie.
        QCOMPARE(colourAt(canvas, topPoint(cx, cy, 70, 135)), kMagenta); // the new pie covers the old
        flushDeletes();
        QVERIFY(folderSheet.isNull());

        // A volume without a sheet of its own still has its entries' sheets closed.
        sheets.Disque_UpdateIfNeed("V30");
        // The sheet of notes.txt has gone; "Main" belongs to no volume and stays.
        QCOMPARE(sheets.keys(), (QStringList{"V1A", "Main"}));
    }

    void deletingAVolumeClosesItsSheetsAndCloseAllEmpties()
    {
        Owner owner;
        sheets.Disque_Show(&owner, kLarge, "V1A");
        sheets.Disque_Show(&owner, kLarge, "V30");
        sheets.Repertoire_Show(&owner, kLarge, db::folderKey(m_system));
        sheets.File_Show(&owner, kLarge, db::fileKey(m_iso));
        sheets.File_Show(&owner, kLarge, db::fileKey(m_notes));
        // The rows are gone before CloseOne runs, so closing has to find the sheets of the
        // volume's entries without reading them from the database.
        QVERIFY(db::DeleteVolume(database(), u"V1A"));
        sheets.CloseOne("V1A");
        QCOMPARE(sheets.keys(), (QStringList{"V30", db::fileKey(m_notes)}));
        sheets.CloseOne("V77"); // nothing there
        sheets.CloseOne(db::fileKey(m_notes));
        QCOMPARE(sheets.keys(), (QStringList{"V30"}));
        QPointer<PropertySheet> last = sheets.sheet("V30");
        // The keys go at once, the windows only when their deferred deletes are delivered.
        sheets.CloseAll();
        QVERIFY(sheets.keys().isEmpty());
        flushDeletes();
        QVERIFY(last.isNull());
    }

    // Here the changes go through Catalogue, and no update or close is asked of the manager:
    // renaming, re-recording and deleting a volume must reach the open sheets by themselves.
    void theSheetsFollowTheVolumesTheCatalogueChanges()
    {
        Owner owner;
        sheets.Disque_Show(&owner, kLarge, "V1A");
        sheets.Repertoire_Show(&owner, kLarge, db::folderKey(m_windows));
        sheets.Main_Show(&owner, kLarge, kSmall);
        sheets.Disque_Show(&owner, kLarge, "V30");
        Catalogue &catalogue = ctx.catalogue();

        QVERIFY(catalogue.renameVolume(0x1A, "Renamed"));
        QCOMPARE(sheetOf<frmPropDisque>("V1A")->windowTitle(), QString("Properties for 'Renamed'"));
        QCOMPARE(sheets.keys(), (QStringList{"V1A", "Main", "V30"})); // its folder's sheet went

        // The callback reads the record before deleting its rows, then inserts it with no free
        // space, which makes the percentage 0.
        QVERIFY(catalogue.recordVolume(0x30, [](db::Database &d) {
            auto v = db::ReadVolumeRecord(d, 0x30);
            v->VolFreeSize = 0;
            return db::DeleteVolumeRows(d, 0x30) && db::InsertVolumeRow(d, *v);
        }));
        QCOMPARE(sheetOf<frmPropDisque>("V30")->LblDisque(14)->text(), QString("0"));

        QVERIFY(catalogue.deleteVolume(0x1A));
        QCOMPARE(sheets.keys(), (QStringList{"Main", "V30"}));
        // With volume 1A deleted, "Empty" and "Floppy" are the ones left with a type from 1 to 6.
        QCOMPARE(sheetOf<frmPropMain>("Main")->lblInfo(9)->text(), QString("2"));
    }

    void aMissingRecordReachesTheCallerAndShowsNothing()
    {
        Owner owner;
        QVERIFY_THROWS_EXCEPTION(SheetError, sheets.Disque_Show(&owner, kLarge, "V99"));
        QVERIFY_THROWS_EXCEPTION(SheetError, sheets.File_Show(&owner, kLarge, "L7FFF"));
        QCOMPARE(owner.pane[0]->text(), QString("pane 1"));
        QCOMPARE(owner.pane[1]->text(), QString("pane 2"));
        // A busy cursor set while filling must be taken back when the exception passes through,
        // just like the pane texts.
        QVERIFY(!QApplication::overrideCursor());
        // A failed show may leave an entry behind; what counts is that no window of it is visible.
        for (const QString &key : sheets.keys())
            QVERIFY(!sheets.sheet(key) || !sheets.sheet(key)->isVisible());
        ctx.catalogue().closeFile();
        QVERIFY_THROWS_EXCEPTION(SheetError, sheets.Main_Show(&owner, kLarge, kSmall));
    }

    void theBrowserOpensSheetsAndClosesThemOnOpenAndShutdown()
    {
        // init() has opened the catalogue already; it is closed so that a_Start opens it itself.
        ctx.catalogue().closeFile();
        const QString other = m_dir.filePath("other.vdb");
        QVERIFY(writeCatalogue(other, [](CatalogueWriter &w) { return w.volume(7, "Seven", 2, "F"); }));
        // The stored settings and those in memory are both reset, so the browser starts from the
        // defaults.
        QFile::remove(SettingsStore::defaultPath());
        ctx.state.settings = Settings{};
        {
            // Declared before the browser, whose commands are connected to it, and therefore
            // destroyed after it. The inner block ends both before the catalogue is opened again.
            SearchWindow search(ctx);
            frmMain w(ctx, connectExternalCommands(ctx, sheets, search));
            w.a_Start(m_path);
            // Read after the start, when the browser has written its own texts; showing four
            // sheets must leave them as they are.
            const QString pane1 = w.panel(0)->text(), pane2 = w.panel(1)->text();
            for (const QString &key :
                 {QString("Main"), QString("V1A"), db::folderKey(m_windows), db::fileKey(m_kernel)})
                w.View_Property(key);
            QCOMPARE(sheets.keys(), (QStringList{"Main", "V1A", db::folderKey(m_windows), db::fileKey(m_kernel)}));
            auto *volume = sheetOf<frmPropDisque>("V1A");
            QVERIFY(volume->isVisible());
            QCOMPARE(volume->parentWidget(), &w);
            QVERIFY(!volume->picDisque0()->pixmap().isNull());
            QCOMPARE(sheetOf<frmPropFile>(db::fileKey(m_kernel))->lblFile(3)->text(), QString("c:\\windows\\system"));
            QCOMPARE(w.panel(0)->text(), pane1);
            QCOMPARE(w.panel(1)->text(), pane2);

            // A record that is not there: no sheet, and the browser goes on.
            w.View_Property("L7FFF");
            QVERIFY(!sheets.sheet("L7FFF") || !sheets.sheet("L7FFF")->isVisible());

            // Another catalogue makes the old keys meaningless, so opening it must close all the
            // sheets.
            w.File_Open(other);
            QVERIFY(sheets.keys().isEmpty());
            w.View_Property("V7");
            QCOMPARE(sheets.keys(), (QStringList{"V7"}));
            w.close();
            QVERIFY(sheets.keys().isEmpty());
        }
        QVERIFY(ctx.catalogue().openFile(m_path)); // for cleanup()
    }
};

// The class is declared in this .cpp, so the generated .moc has to be included here, after the
// declaration.
QTEST_MAIN(PropertySheetsTest)
#include "PropertySheetsTest.moc"
