// The volume commands on a real catalogue, with fixture folders mapped as drives, scripted
// message-box answers and the dialogs worked through their controls.
#include "tests/support/ScanFixture.h"

#include "core/app/AppContext.h"
#include "core/catalogue/BrowserKeys.h"
#include "core/catalogue/Catalogue.h"
#include "core/catalogue/RowFormat.h"
#include "core/common/Texts.h"
#include "core/db/Database.h"
#include "core/db/NodeKey.h"
#include "core/db/Statement.h"
#include "core/db/VolumeRecord.h"
#include "core/drives/LogicalDrive.h"
#include "platform/drives/DriveTable.h"
#include "tests/support/ScriptedPrompt.h"
#include "ui/browser/BrowserListModel.h"
#include "ui/browser/BrowserTreeModel.h"
#include "ui/browser/frmMain.h"
#include "ui/common/DialogDriver.h"
#include "ui/common/SBarText.h"
#include "ui/drives/AddVolumeRecord.h"
#include "ui/drives/DiskWatch.h"
#include "ui/drives/VolumeCommands.h"
#include "ui/drives/frmVolumeChoose.h"
#include "ui/drives/frmVolumeName.h"
#include "ui/drives/frmVolumeUpdateName.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

using namespace korvane;
using namespace korvane::test;

namespace {

using Choose = DialogDriver<frmVolumeChoose>;
using Name = DialogDriver<frmVolumeName>;
using Same = DialogDriver<frmVolumeUpdateName>;

// Drive A's serial in the fixture, and also the VolID that tests record it under. In hexadecimal
// it gives the "ID:1A2B3C4D" of the "already exists" question. The top bit is clear, so the cast
// to quint32 in init() does not change the value.
constexpr qint32 kSerial = 0x1A2B3C4D;

// Picks the drive of `letter` in the chooser and presses OK.
void chooseDrive(const QString &letter)
{
    // The script has to be queued before the command runs, because the command opens the dialog
    // itself and does not return until it is done. The letter is captured by value since the
    // lambda outlives this call.
    Choose::queue([letter](frmVolumeChoose &d) {
        for (int i = 0; i < d.lstvUnit->count(); ++i)
            if (d.lstvUnit->item(i)->data(Qt::UserRole).toString() == letter)
                d.lstvUnit->setCurrentRow(i);
        d.cmdOk->click();
    });
}

// Accepts the description dialog, keeping in *proposed what it proposed; a non-null `typed`
// replaces the text the way a user would.
void describe(QString *proposed = nullptr, const QString &typed = QString())
{
    // The pointer is written when the dialog opens, not here, so the caller's string must still
    // exist when the command runs.
    Name::queue([proposed, typed](frmVolumeName &d) {
        if (proposed)
            *proposed = d.txt->text();
        // Null and empty differ here: the default QString() leaves the proposed text alone, while
        // an empty but non-null string would clear it before OK is pressed.
        if (!typed.isNull()) {
            d.txt->selectAll();
            QTest::keyClick(d.txt, Qt::Key_Delete);
            // The text goes in as key events, so the field's own limits and signals take part as
            // they would for a user.
            QTest::keyClicks(d.txt, typed);
        }
        d.cmdOk->click();
    });
}

// The few columns of a volume row that the tests compare: name is the description the user gave
// (VolName), label is the disk's own label (VolReelName).
struct Volume {
    qint32 id;
    QString name, label, letter;
};

} // namespace

// QtTest calls init() and cleanup() around each test, so each one starts with a new temporary
// folder, drive table, catalogue and window. Only ctx and the drive settings object live through
// the whole run, which is why init() resets what they hold.
class VolumeCommandsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Keyed by drive letter: "A" holds the folder, "ALabel", "ASerial" and "AType" the rest. Tests
    // edit single values after the table is built to relabel a disk, swap it or take its drive
    // away. It is declared before m_table, which is built on it.
    platform::MemoryDriveSettings m_driveSettings;
    std::unique_ptr<platform::DriveTable> m_table;
    AppContext ctx;
    std::unique_ptr<frmMain> m_w;
    // Returning false stops a command before it changes anything. Set it before calling
    // commands(), which passes on the hook as it stands at that moment.
    std::function<bool()> m_closeSearch; // the browser's hook, as the wiring hands it to the commands
    QString m_catalogue;

    QByteArray diskFolder(const QString &letter) const { return QFile::encodeName(m_dir->filePath("disk" + letter)); }

    // Maps `letter` to a fixture folder holding a small tree.
    void mapDrive(const QString &letter, const QString &label, quint32 serial, int type = 2)
    {
        const QByteArray root = diskFolder(letter);
        makeFolder(root);
        // README.TXT, DATA and DATA/ONE.BIN are the three entries behind each FileCount of 3 in
        // the tests; the folder counts too. Adding a file here shifts those numbers, and the
        // checksum count as well.
        writeFile(root + "/README.TXT", "hello");
        makeFolder(root + "/DATA");
        writeFile(root + "/DATA/ONE.BIN", "1");
        m_driveSettings.values.insert(letter, QFile::decodeName(root));
        m_driveSettings.values.insert(letter + "Label", label);
        // Stored as eight hexadecimal digits, padded on the left: 0xB0B0 becomes "0000b0b0" and 0
        // becomes "00000000".
        m_driveSettings.values.insert(letter + "Serial", QString::number(serial, 16).rightJustified(8, u'0'));
        m_driveSettings.values.insert(letter + "Type", QString::number(type));
    }

    // Builds a new object for each call, so whatever one command leaves for the next has to be in
    // the catalogue, the window or the settings.
    VolumeCommands commands() { return VolumeCommands(ctx, {m_w.get(), m_closeSearch}); }

    // A USB stick (label PHOTOS, serial 5EED0001, D:) plugged in or out, as the mount table says.
    QString m_mountTable;
    QByteArray stickRoot() const { return QFile::encodeName(m_dir->filePath("stick")); }
    void plugStick(bool in)
    {
        // The folder is made on the first plugging only. Unplugging removes just the mount line,
        // so files written while the stick is out are there when it comes back.
        if (in && !QFileInfo::exists(QFile::decodeName(stickRoot()))) {
            makeFolder(stickRoot());
            writeFile(stickRoot() + "/IMG_0001.JPG", "jpeg");
        }
        // QSaveFile writes to a temporary file and swaps it in on commit, so a watcher that reads
        // the table at the same time sees the old or the new content, not half a line.
        QSaveFile f(m_mountTable);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // This line stays in both states, so an unplugged stick shows as a missing line in a table
        // that still has content.
        f.write("22 28 0:21 / /proc rw - proc proc rw\n");
        // The source /dev/sdb1 is what the lookup in init() recognises; with another name the
        // stick would have neither label nor serial.
        if (in)
            f.write("41 28 8:17 / " + stickRoot() + " rw - vfat /dev/sdb1 rw\n");
        QVERIFY(f.commit());
    }
    // The bar over the list, as the start-up attaches it; the window owns it.
    DiskWatch *watchDisks()
    {
        // The watch gets a function rather than a commands object, so the commands are built when
        // the bar needs them, with the window and search hook of that moment.
        auto *watch = new DiskWatch(
            ctx, m_w.get(), [this] { return commands(); }, m_mountTable);
        m_w->setListBanner(watch->bar());
        return watch;
    }

    // What the property sheets are told as they follow the catalogue: the volumes whose sheet
    // is refreshed (recorded again, renamed) or closed (deleted), and how often the
    // all-volumes sheet is refreshed (a volume recorded or deleted).
    struct SheetNews {
        // Filled by the lambdas that follow() connects, which hold a reference to this object.
        QStringList changed, closed;
        int mainRefreshed = 0;
        // The context object of the connections: when it is destroyed Qt drops them, so no signal
        // reaches a SheetNews that has left scope. Being the last member it goes first, while the
        // lists still exist.
        QObject receiver;
    };
    void follow(SheetNews &news)
    {
        const Catalogue *c = &ctx.catalogue();
        // Shared by added and replaced volumes, since both concern the volume's own sheet and the
        // all-volumes sheet.
        auto recorded = [&news](qint32 id, const QString &, int) {
            news.changed << db::volumeKey(id);
            ++news.mainRefreshed;
        };
        connect(c, &Catalogue::volumeAdded, &news.receiver, recorded);
        connect(c, &Catalogue::volumeReplaced, &news.receiver, recorded);
        // A rename counts for the volume's own sheet alone and leaves mainRefreshed as it was.
        connect(c, &Catalogue::volumeRenamed, &news.receiver,
                [&news](qint32 id, const QString &) { news.changed << db::volumeKey(id); });
        connect(c, &Catalogue::volumeDeleted, &news.receiver, [&news](qint32 id) {
            news.closed << db::volumeKey(id);
            ++news.mainRefreshed;
        });
    }

    // Records the disk in `letter` directly, as an earlier add would have.
    void preRecord(const QString &letter, qint32 id, const QString &description)
    {
        // The ID is the caller's choice and need not be the disk's serial. That lets a test store
        // one disk twice, as 0x11 and 0x22, to get two volumes with the same label and letter.
        LogicalDrive d(*m_table);
        d.init(letter);
        QVERIFY(AddVolumeRecord(ctx, m_w.get(), id, d.VolumeName(), description, d));
        // The record and the tree node are separate steps. Without this one, volumes() would list
        // the volume and treeVolumes() would not.
        m_w->z_InsertVolume(id, description, d.TypeDrive());
    }

    // Reads the volumes back from the database rather than from the window, so a test can tell
    // what was stored from what is displayed.
    QList<Volume> volumes() const
    {
        QList<Volume> out;
        db::Statement s = ctx.catalogue().database()->openQuery(u"rqVol_GetListe1Asc");
        while (s.next()) {
            const db::VolumeRecord v = db::volumeFromRow(s);
            out.append({v.VolID, v.VolName, v.VolReelName, v.VolLetterDrive});
        }
        return out;
    }

    // The keys of the root's children in the browser tree. Tests compare their number with
    // volumes() to see that the tree and the file agree.
    QStringList treeVolumes() const
    {
        QStringList out;
        const BrowserTreeModel *t = m_w->treeModel();
        const QModelIndex root = t->indexOf(kRootKey);
        for (int r = 0; r < t->rowCount(root); ++r)
            out << t->keyOf(t->index(r, 0, root));
        return out;
    }

    // Comparing the whole list checks the order of the questions and also that no further one was
    // asked.
    static QStringList texts(const ScriptedPrompt &p)
    {
        QStringList out;
        for (const MessageRequest &m : p.messages)
            out << m.text;
        return out;
    }

    // The "already exists" question around what matched: "ID:" and the serial when matching by
    // serial number, the bare label when matching by label.
    static QString exists(const QString &what) { return LoadText(1320) + what + LoadText(1321); }

private slots:
    // Runs once, before the first init(). AppName shows up later as the title of the
    // drive-not-ready question, and the strict setting of the three dialog drivers goes with the
    // check at the end of cleanup().
    void initTestCase()
    {
        setLanguageOffset(0);
        ctx.state.AppName = "Korvane";
        Choose::strict() = Name::strict() = Same::strict() = true;
    }

    void init()
    {
        // ctx outlives the tests, so a changed updateMethod, update, checksums or watchDisks would
        // otherwise carry over into the next one.
        ctx.state.settings = Settings{};
        ctx.state.settings.treeWidth = 200;
        ctx.state.settings.mainWidth = 12000;
        ctx.state.settings.mainHeight = 9000;
        m_dir = std::make_unique<QTemporaryDir>();
        m_driveSettings.values.clear();
        // Only the mapped letters exist, whatever this machine has mounted.
        // No mount table unless a test writes one.
        m_mountTable = m_dir->filePath("mountinfo");
        m_table = std::make_unique<platform::DriveTable>(
            m_driveSettings,
            [this] {
                // A missing file reads as an empty table, so tests that do not call plugStick()
                // have no mounted disks.
                QFile f(m_mountTable);
                return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            },
            [](unsigned, unsigned) { return platform::DeviceFacts{}; },
            [](const QByteArray &source, unsigned, unsigned) -> std::optional<platform::VolumeIds> {
                // The stick's serial comes in the dashed form "5EED-0001"; the tests expect it as
                // the VolID 0x5EED0001.
                if (source == "/dev/sdb1")
                    return platform::VolumeIds{"PHOTOS", "5EED-0001"};
                return std::nullopt;
            });
        // The drives and the mapping of A are in place before the window is built, so nothing in
        // it starts without a drive table.
        ctx.setDrives(m_table.get());
        mapDrive("A", "MYDISK", quint32(kSerial));
        m_catalogue = m_dir->filePath("cat.vdb");
        QVERIFY(db::CreateDatabaseFile(m_catalogue));
        m_w = std::make_unique<frmMain>(ctx);
        // Drops the refusing hook that a kept-search test may have left, which would stop the
        // commands of the next test.
        m_closeSearch = {};
        m_w->a_Start(m_catalogue);
        QVERIFY(ctx.catalogue().database());
    }

    // Also called by hand from methodZeroDecisionTable(), so it must leave everything ready for
    // another init().
    void cleanup()
    {
        // Read first, while the counts still stand, and compared last: a failing QCOMPARE returns
        // at once and would skip the teardown below it.
        const int unscripted = Choose::unscripted() + Name::unscripted() + Same::unscripted();
        m_w.reset(); // closes the catalogue
        // Scripts a test left unused on purpose are dropped here, so they cannot drive a dialog of
        // the next test.
        Choose::clear();
        Name::clear();
        Same::clear();
        // The context lets go of the table before the table is destroyed. The window went earlier,
        // as it works through both.
        ctx.setDrives(nullptr);
        m_table.reset();
        m_dir.reset();
        QCOMPARE(unscripted, 0); // a dialog opened that the test did not expect
    }

    // Serial zero does not identify a disk. Adding the same one twice gives two volumes with
    // different IDs, and the only message each time is the offer to add another volume.
    void serialZeroIsAddedUnderANewIdWithoutAQuestion()
    {
        mapDrive("A", "ZERO", 0);
        // Twice by serial number: the second time the disk is still a stranger.
        for (int pass = 1; pass <= 2; ++pass) {
            ScriptedPrompt prompt(ctx.prompt());
            chooseDrive("A");
            describe();
            prompt.answer(MsgAnswer::No); // no other volume
            commands().File_VolAdd();
            QCOMPARE(texts(prompt), QStringList{LoadText(1322)});
            QCOMPARE(volumes().size(), pass);
            // The new node is selected.
            const QModelIndex added = m_w->tree()->selectionModel()->currentIndex();
            QCOMPARE(m_w->treeModel()->textOf(added), QString("ZERO"));
            // The ID is taken from the selected node's key and looked up in the file, which shows
            // that the node and the stored record belong together.
            const qint32 id = db::keyNumber(m_w->treeModel()->keyOf(added)).value();
            QVERIFY(id > 0);
            QCOMPARE(db::ReadVolumeRecord(*ctx.catalogue().database(), id)->VolName, QString("ZERO"));
        }
        QVERIFY(volumes()[0].id != volumes()[1].id);
        // By label, a label not yet in the file: new, no question.
        ctx.state.settings.updateMethod = 1;
        // Two volumes labelled ZERO from drive A are stored by now, so the label has to change for
        // the disk to be unknown by label.
        m_driveSettings.values.insert("ALabel", "ZERO2");
        ScriptedPrompt prompt(ctx.prompt());
        chooseDrive("A");
        describe();
        prompt.answer(MsgAnswer::No);
        commands().File_VolAdd();
        QCOMPARE(texts(prompt), QStringList{LoadText(1322)});
        QCOMPARE(volumes().size(), 3);
        QCOMPARE(treeVolumes().size(), 3);
    }

    void updateOffAddsASecondVolumeAndTheUpdateCommandDoesNothing()
    {
        preRecord("A", kSerial, "First");
        // With updating off the stored volume is not matched at all. kSerial is already taken, so
        // the second volume must come out under another ID.
        ctx.state.settings.update = false;
        ScriptedPrompt prompt(ctx.prompt());
        chooseDrive("A");
        describe();
        prompt.answer(MsgAnswer::No);
        commands().File_VolAdd();
        QCOMPARE(texts(prompt), QStringList{LoadText(1322)});
        const auto vs = volumes();
        QCOMPARE(vs.size(), 2);
        QVERIFY(vs[0].id != vs[1].id);
        QVERIFY(treeVolumes().contains(db::volumeKey(kSerial)));

        commands().File_VolUpdate(db::volumeKey(kSerial));
        // The one message is still the question from the add above, so the update command returned
        // without saying anything.
        QCOMPARE(prompt.messages.size(), 1);
        QCOMPARE(Name::pending(), 0u);
    }

    // The "already exists" question and the copy question, by the serial number.
    void methodZeroDecisionTable()
    {
        // One row per path through the two questions. In the last row the description script is
        // never used, so it is recognised by Name::pending() still being 1.
        struct Case {
            const char *name;
            QList<MsgAnswer> answers; // to "already exists", then to "copy"
            int volumesAfter;
            bool sameId;
            const char *proposed; // by the description dialog; nullptr: not shown
        } cases[] = {
            {"yes replaces", {MsgAnswer::Yes}, 1, true, "Stored one"},
            {"no then yes copies", {MsgAnswer::No, MsgAnswer::Yes}, 2, false, "MYDISK"},
            {"no then no records nothing", {MsgAnswer::No, MsgAnswer::No}, 1, true, nullptr},
        };
        for (const Case &c : cases) {
            // Each row needs a catalogue of its own. QtTest's init() ran once for the whole
            // function, so the fixture is torn down and rebuilt here.
            cleanup();
            init();
            preRecord("A", kSerial, "Stored one");
            ScriptedPrompt prompt(ctx.prompt());
            for (MsgAnswer a : c.answers)
                prompt.answer(a);
            prompt.answer(MsgAnswer::No); // no other volume
            chooseDrive("A");
            QString proposed = "(not shown)";
            describe(&proposed);
            commands().File_VolAdd();
            // The copy question follows only a No to the first one, which the rows show by having
            // two answers. For "no then yes copies" that makes three messages: exists, copy,
            // another volume.
            QStringList expected{exists("ID:1A2B3C4D")};
            if (c.answers.size() > 1)
                expected << LoadText(1343);
            expected << LoadText(1322);
            QCOMPARE(texts(prompt), expected);
            QCOMPARE(prompt.messages[0].title, QString("Add a volume"));
            QCOMPARE(prompt.messages[0].icon, MsgIcon::Question);
            QCOMPARE(prompt.messages[0].buttons, MsgButtons::YesNo);
            const auto vs = volumes();
            QVERIFY2(vs.size() == c.volumesAfter, c.name);
            // Replacing proposes the stored description, "Stored one"; a copy counts as a new
            // volume and proposes the disk's label, "MYDISK".
            QVERIFY2(c.proposed ? proposed == c.proposed : Name::pending() == 1, c.name);
            const bool kept = std::any_of(vs.begin(), vs.end(), [](const Volume &v) { return v.id == kSerial; });
            QVERIFY2(kept, c.name);
            if (c.sameId && c.proposed) // replaced: the one volume keeps ID and description
                QCOMPARE(vs[0].name, QString("Stored one"));
            QCOMPARE(treeVolumes().size(), vs.size());
        }
    }

    void methodOneChoosesAmongVolumesOfTheSameLabelFromTheSameDrive()
    {
        // Method 1 matches on label and drive letter together and ignores the serial: neither 0x11
        // nor 0x22 is the serial of the disk in A.
        ctx.state.settings.updateMethod = 1;
        preRecord("A", 0x11, "Backup one");
        preRecord("A", 0x22, "Backup two");

        // The chooser lists both; Cancel leads to the copy question, No records nothing.
        {
            ScriptedPrompt prompt(ctx.prompt());
            QStringList listed;
            QString info;
            // Capturing by reference is fine here because File_VolAdd() runs the script while
            // these locals are still in scope.
            Same::queue([&](frmVolumeUpdateName &d) {
                for (int i = 0; i < d.lstvUnit->count(); ++i)
                    listed << d.lstvUnit->item(i)->text();
                info = d.lblInfo->text();
                QCOMPARE(d.windowTitle(), QString("Volumes selection"));
                QVERIFY(d.cmdOk->isDefault());
                QCOMPARE(d.lstvUnit->currentRow(), 0);
                d.cmdCancel->click();
            });
            chooseDrive("A");
            prompt.answer(MsgAnswer::No); // no copy
            prompt.answer(MsgAnswer::No); // no other volume
            commands().File_VolAdd();
            // Sorted because the test is about which volumes are offered, not about their order.
            listed.sort();
            QCOMPARE(listed, (QStringList{"Backup one", "Backup two"}));
            QCOMPARE(info, LoadText(2901) + "MYDISK" + LoadText(2902));
            QCOMPARE(texts(prompt), (QStringList{LoadText(1343), LoadText(1322)}));
            QCOMPARE(volumes().size(), 2);
            QCOMPARE(Name::pending(), 0u);
        }
        // Picking one replaces it under its ID with its description, with no question.
        {
            ScriptedPrompt prompt(ctx.prompt());
            Same::queue([](frmVolumeUpdateName &d) {
                for (int i = 0; i < d.lstvUnit->count(); ++i)
                    if (d.lstvUnit->item(i)->text() == "Backup two")
                        d.lstvUnit->setCurrentRow(i);
                d.cmdOk->click();
            });
            chooseDrive("A");
            QString proposed;
            describe(&proposed);
            prompt.answer(MsgAnswer::No);
            commands().File_VolAdd();
            QCOMPARE(texts(prompt), QStringList{LoadText(1322)});
            QCOMPARE(proposed, QString("Backup two"));
            QCOMPARE(volumes().size(), 2);
            // The record under 0x22 has the disk's three entries and the volume count stayed at
            // two, so the disk was recorded in place and not beside it.
            QCOMPARE(db::ReadVolumeRecord(*ctx.catalogue().database(), 0x22)->FileCount, qint64(3));
        }
        // The same label from drive B matches nothing: a new volume under the disk's serial.
        {
            // Two volumes called MYDISK exist, but both came from A. The letter B rules them out,
            // and the disk goes in under its own serial, 0xB0B0.
            mapDrive("B", "MYDISK", 0xB0B0);
            ScriptedPrompt prompt(ctx.prompt());
            chooseDrive("B");
            describe();
            prompt.answer(MsgAnswer::No);
            commands().File_VolAdd();
            QCOMPARE(texts(prompt), QStringList{LoadText(1322)});
            QCOMPARE(volumes().size(), 3);
            QCOMPARE(db::GetVolLetterDrive(*ctx.catalogue().database(), 0xB0B0).value(), QString("B"));
        }
        // One volume of the label from B now: the question names the label; Yes keeps its ID.
        {
            // Remapping B changes the serial and keeps the label. Exactly one stored volume,
            // 0xB0B0, now has this label and letter, so a plain question replaces the chooser.
            mapDrive("B", "MYDISK", 0xC0C0); // another serial, same label
            ScriptedPrompt prompt(ctx.prompt());
            prompt.answer(MsgAnswer::Yes);
            prompt.answer(MsgAnswer::No);
            chooseDrive("B");
            describe();
            QCOMPARE(Same::pending(), 0u);
            commands().File_VolAdd();
            QCOMPARE(texts(prompt), (QStringList{exists("MYDISK"), LoadText(1322)}));
            QCOMPARE(volumes().size(), 3);
            // The disk's new serial did not become an ID; the volume stays under 0xB0B0 and the
            // count stays at three.
            QVERIFY(!treeVolumes().contains(db::volumeKey(0xC0C0)));
        }
    }

    // Each dialog type has its own queue, so the scripts are consumed as A, "Disk A", Yes, B,
    // "Disk B", Yes, Cancel. Cancelling the chooser ends the loop without asking about another
    // volume again, hence two messages and not three.
    void anotherVolumeLoopsThroughTheChooser()
    {
        mapDrive("B", "OTHER", 0xB0B0);
        ScriptedPrompt prompt(ctx.prompt());
        chooseDrive("A");
        describe(nullptr, "Disk A");
        prompt.answer(MsgAnswer::Yes);
        chooseDrive("B");
        describe(nullptr, "Disk B");
        prompt.answer(MsgAnswer::Yes);
        Choose::queue([](frmVolumeChoose &d) { d.cmdCancel->click(); });
        commands().File_VolAdd();
        QCOMPARE(texts(prompt), (QStringList{LoadText(1322), LoadText(1322)}));
        QCOMPARE(volumes().size(), 2);
        QCOMPARE(m_w->treeModel()->textOf(m_w->treeModel()->indexOf(db::volumeKey(0xB0B0))), QString("Disk B"));
        QCOMPARE(Choose::pending(), 0u);
    }

    void cancellingTheDescriptionStillChecksTheDrive()
    {
        ScriptedPrompt prompt(ctx.prompt());
        chooseDrive("A");
        const QByteArray root = diskFolder("A");
        // The folder is renamed while the description dialog is open, so the drive was ready when
        // chosen and is gone once the dialog closes. The not-ready question appears even though
        // the dialog was cancelled.
        Name::queue([root](frmVolumeName &d) {
            QVERIFY(QFile::rename(QFile::decodeName(root), QFile::decodeName(root) + ".out")); // the disk is taken out
            d.cmdCancel->click();
        });
        // Cancel ends the retrying; the command then goes on to its usual question about another
        // volume, which takes the No.
        prompt.answer(MsgAnswer::Cancel); // to the drive-not-ready question
        prompt.answer(MsgAnswer::No);
        commands().File_VolAdd();
        QCOMPARE(texts(prompt), (QStringList{"the disk (A:) isn't ready !", LoadText(1322)}));
        QCOMPARE(prompt.messages[0].buttons, MsgButtons::RetryCancel);
        QCOMPARE(prompt.messages[0].title, QString("Korvane"));
        QVERIFY(volumes().isEmpty());
    }

    void driveReadyRetriesUntilTheDiskIsBack()
    {
        // A prompt of its own, because the disk has to come back in the middle of the questions,
        // which a fixed list of answers cannot do.
        struct Reinsert final : UserPrompt {
            PromptSeam &seam;
            QByteArray root;
            int asked = 0;
            // Installs this prompt and keeps the one it displaced, which the destructor puts back.
            // It must be declared after seam, since members are initialised in that order.
            UserPrompt *previous = seam.install(this);
            explicit Reinsert(PromptSeam &s) : seam(s) {}
            ~Reinsert() override { seam.install(previous); }
            MsgAnswer message(QObject *, const MessageRequest &) override
            {
                // The first Retry finds the drive still empty. The second question restores the
                // folder before answering, so the check passes after exactly two.
                if (++asked == 2)
                    QFile::rename(QFile::decodeName(root) + ".out", QFile::decodeName(root));
                return MsgAnswer::Retry;
            }
            std::optional<QString> fileDialog(QObject *, const FileDialogRequest &) override { return {}; }
        } p(ctx.prompt());
        p.root = diskFolder("A");
        QVERIFY(QFile::rename(QFile::decodeName(p.root), QFile::decodeName(p.root) + ".out"));
        LogicalDrive d(*m_table);
        d.init("A");
        QVERIFY(CheckDriveReady(ctx, d, m_w.get()));
        QCOMPARE(p.asked, 2);
    }

    void updateMatchesBySerialOrByLabel()
    {
        preRecord("A", kSerial, "Mine");
        const QString key = db::volumeKey(kSerial);
        // A fourth entry on the disk: a FileCount of 4 then means the disk was read again, 3 that
        // the record was left alone.
        writeFile(diskFolder("A") + "/NEW.TXT", "new");
        // Changes the label in the drive while the stored record still says MYDISK, so the two
        // ways of matching give different results.
        m_driveSettings.values.insert("ALabel", "RELABELLED");

        // By label: the relabelled disk is not found; the message names the stored label.
        ctx.state.settings.updateMethod = 1;
        {
            ScriptedPrompt prompt(ctx.prompt());
            commands().File_VolUpdate(key);
            QCOMPARE(texts(prompt), QStringList{"Can't find the volume : 'MYDISK' !"});
            QCOMPARE(prompt.messages[0].title, QString("Update"));
            QCOMPARE(prompt.messages[0].icon, MsgIcon::Exclamation);
            QCOMPARE(db::ReadVolumeRecord(*ctx.catalogue().database(), kSerial)->FileCount, qint64(3));
        }
        // By serial: it is, and it is recorded again with the new label and the old description.
        ctx.state.settings.updateMethod = 0;
        {
            ScriptedPrompt prompt(ctx.prompt());
            commands().File_VolUpdate(key);
            QVERIFY(prompt.messages.isEmpty());
            const auto v = db::ReadVolumeRecord(*ctx.catalogue().database(), kSerial);
            QCOMPARE(v->FileCount, qint64(4));
            QCOMPARE(v->VolReelName, QString("RELABELLED"));
            QCOMPARE(v->VolName, QString("Mine"));
            // The status bar says what was updated.
            QCOMPARE(m_w->findChild<QLabel *>(SBarText::paneName(1))->text(), QString("Updated: Mine"));
        }
        // Another disk's serial in the drive: not found by serial; by label it keeps the ID.
        m_driveSettings.values.insert("ASerial", "0000BEEF");
        {
            ScriptedPrompt prompt(ctx.prompt());
            commands().File_VolUpdate(key);
            // By serial the message names the disk found in the drive, not the stored volume, and
            // drops the leading zeros: "0000BEEF" reads as ID:BEEF.
            QCOMPARE(texts(prompt), QStringList{"Can't find the volume : 'ID:BEEF' !"});
        }
        // The update by serial stored the label RELABELLED, so matching by label now succeeds
        // although the serial in the drive is another one. The volume keeps kSerial as its ID.
        ctx.state.settings.updateMethod = 1;
        {
            ScriptedPrompt prompt(ctx.prompt());
            commands().File_VolUpdate(key);
            QVERIFY(prompt.messages.isEmpty());
            QCOMPARE(volumes().size(), 1);
            QCOMPARE(volumes()[0].id, kSerial);
        }
        // The disk's drive gone: the ready check, and Cancel leaves everything.
        m_driveSettings.values.remove("A");
        {
            ScriptedPrompt prompt(ctx.prompt());
            prompt.answer(MsgAnswer::Cancel);
            commands().File_VolUpdate(key);
            QCOMPARE(texts(prompt), QStringList{"the disk (A:) isn't ready !"});
            QCOMPARE(volumes().size(), 1);
        }
    }

    void renameKeepsFiftyCharactersAndRefusesMore()
    {
        preRecord("A", kSerial, "Old");
        const QString key = db::volumeKey(kSerial);
        // Connected after preRecord(), so the volume's own recording is not counted and changed
        // holds just the rename.
        SheetNews sheets;
        follow(sheets);
        const QStringList &changed = sheets.changed;
        m_w->treeNodeClick(m_w->treeModel()->indexOf(kRootKey)); // the list shows the volume rows
        const QString fifty(50, u'x');
        QString proposed;
        int refused = -1;
        Name::queue([&](frmVolumeName &d) {
            proposed = d.txt->text();
            d.txt->clear();
            QVERIFY(!d.cmdOk->isEnabled());
            // 51 characters are typed and 50 stay: the last key is refused and the name is not
            // rejected as a whole.
            QTest::keyClicks(d.txt, fifty + "y");
            refused = int(d.txt->text().size());
            d.cmdOk->click();
        });
        ScriptedPrompt prompt(ctx.prompt());
        commands().File_VolRename(key);
        QCOMPARE(proposed, QString("Old"));
        QCOMPARE(refused, 50);
        QCOMPARE(volumes()[0].name, fifty);
        QCOMPARE(m_w->treeModel()->textOf(m_w->treeModel()->indexOf(key)), fifty);
        QCOMPARE(m_w->listModel()->textAt(m_w->listModel()->rowOf(key), 0), fifty);
        // One entry, so a single rename signal was sent for the one accepted dialog.
        QCOMPARE(changed, QStringList{key});

        // Cancel changes nothing.
        Name::queue([](frmVolumeName &d) { d.cmdCancel->click(); });
        commands().File_VolRename(key);
        QCOMPARE(volumes()[0].name, fifty);
        QVERIFY(prompt.messages.isEmpty());
    }

    void deleteRemovesTheNodeRefillsTheListAndClosesTheSheets()
    {
        mapDrive("B", "OTHER", 0xB0B0);
        preRecord("A", kSerial, "Alpha");
        preRecord("B", 0xB0B0, "Beta");
        const QString key = db::volumeKey(kSerial);
        SheetNews sheets;
        follow(sheets);
        const QStringList &closed = sheets.closed;
        const int &mainRefreshed = sheets.mainRefreshed;

        // A folder of the volume is shown in the list.
        const BrowserTreeModel *t = m_w->treeModel();
        // The first child of the volume node is its folder DATA; folder keys start with 'D' where
        // volume keys start with 'V'.
        const QModelIndex folder = t->index(0, 0, t->indexOf(key));
        QVERIFY(t->keyOf(folder).startsWith('D'));
        m_w->openRow(t->keyOf(folder));
        QCOMPARE(m_w->shownKey(), t->keyOf(folder));

        ScriptedPrompt prompt(ctx.prompt());
        // No is tried first, to show that the volume survives a refused confirmation before the
        // same command is run again with Yes.
        prompt.answer(MsgAnswer::No);
        commands().File_VolDelete(key);
        QCOMPARE(texts(prompt), QStringList{"Are you sure you want to delete this volume 'Alpha' ? "});
        QCOMPARE(prompt.messages[0].title, QString("Delete"));
        QCOMPARE(volumes().size(), 2);

        prompt.answer(MsgAnswer::Yes);
        commands().File_VolDelete(key);
        QCOMPARE(volumes().size(), 1);
        QVERIFY(!t->indexOf(key).isValid());
        const QModelIndex selected = m_w->tree()->selectionModel()->currentIndex();
        QVERIFY(selected.isValid());
        // The list was showing a folder of the deleted volume, so it has to move to a node that
        // still exists, the one now selected in the tree.
        QCOMPARE(m_w->shownKey(), t->keyOf(selected));
        QCOMPARE(closed, QStringList{key});
        QCOMPARE(mainRefreshed, 1);
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(m_w->panel(0)->text() != LoadText(1324));

        // A delete the engine refuses: the message, and the node and the pane stay.
        QVERIFY(ctx.catalogue().database()->connection().exec(
            "CREATE TEMP TRIGGER keep BEFORE DELETE ON Volumes BEGIN SELECT RAISE(ABORT, 'locked'); END"));
        // The trigger above is temporary: it belongs to this database connection and disappears
        // when cleanup() closes the catalogue. Its abort makes SQLite refuse the delete.
        const QString other = db::volumeKey(0xB0B0);
        // A marker text: finding it again after the failed delete shows that the pane got back
        // what it held before the command.
        m_w->panel(0)->setText("before");
        prompt.answer(MsgAnswer::Yes);
        commands().File_VolDelete(other);
        QCOMPARE(texts(prompt).last(), QString("Can't remove the selected volume !"));
        QVERIFY(t->indexOf(other).isValid());
        QCOMPARE(m_w->panel(0)->text(), QString("before"));
        QVERIFY(!QApplication::overrideCursor());
    }

    // When the user keeps an open search, the hook returns false and each of the four commands
    // must give up without a dialog, a message or a change to the file.
    void aKeptSearchStopsEveryCommand()
    {
        preRecord("A", kSerial, "Alpha");
        const QString key = db::volumeKey(kSerial);
        int asked = 0;
        m_closeSearch = [&] {
            ++asked;
            return false;
        };
        ScriptedPrompt prompt(ctx.prompt());
        chooseDrive("A");
        // Queued as a probe. That this script and the chooser's are both still pending afterwards
        // proves that neither dialog opened.
        Name::queue([](frmVolumeName &d) { d.cmdCancel->click(); });
        commands().File_VolAdd();
        commands().File_VolRename(key);
        commands().File_VolDelete(key);
        commands().File_VolUpdate(key); // asks after the match
        QCOMPARE(asked, 4);
        QCOMPARE(Choose::pending(), 1u);
        QCOMPARE(Name::pending(), 1u);
        QVERIFY(prompt.messages.isEmpty());
        QCOMPARE(volumes().size(), 1);
        QCOMPARE(m_w->treeModel()->textOf(m_w->treeModel()->indexOf(key)), QString("Alpha"));
    }

    // The Options' scan settings reach the window's recording; off, nothing is written beside the files.
    void theScanSettingsReachTheWindowsRecording()
    {
        db::Database *d = ctx.catalogue().database();
        auto count = [d](const char *sql) {
            db::Statement st = d->connection().prepare(QString::fromLatin1(sql));
            return st.next() ? st.int64(0) : -1;
        };
        preRecord("A", 0x11, "off");
        // With the settings off the two tables are not even created, so a catalogue without these
        // scans keeps its plain schema.
        QCOMPARE(count("SELECT count(*) FROM sqlite_schema WHERE name IN ('Checksums', 'ArchiveMembers')"), 0);
        ctx.state.settings.checksums = true;
        preRecord("A", 0x12, "on");
        // VolID 18 is the 0x12 recorded above. Its two checksums are for README.TXT and
        // DATA/ONE.BIN; the folder DATA gets none.
        QCOMPARE(count("SELECT count(*) FROM Checksums c JOIN Fichiers f ON f.FicID = c.FicID WHERE f.VolID = 18"), 2);
        // Turning on checksums alone does not create the table for archive members.
        QCOMPARE(count("SELECT count(*) FROM sqlite_schema WHERE name = 'ArchiveMembers'"), 0);
    }

    void aFailedRecordingLeavesTheFileAndTheWindowUsable()
    {
        preRecord("A", kSerial, "Alpha");
        QVERIFY(ctx.catalogue().database()->connection().exec(
            "CREATE TEMP TRIGGER boom BEFORE INSERT ON Fichiers WHEN NEW.FicShortName = 'ONE.BIN' "
            "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
        // The trigger above makes the insert of ONE.BIN fail, so the recording breaks partway
        // through replacing a volume that already exists.
        ScriptedPrompt prompt(ctx.prompt());
        // Three answers for three messages in this order: update the existing volume, acknowledge
        // the error, no other volume.
        prompt.answer(MsgAnswer::Yes); // update it
        chooseDrive("A");
        describe(nullptr, "Renamed");
        prompt.answer(MsgAnswer::Ok); // what failed
        prompt.answer(MsgAnswer::No);
        commands().File_VolAdd();
        QCOMPARE(prompt.messages.size(), 3);
        QVERIFY(prompt.messages[1].text.contains("disk full"));
        QCOMPARE(prompt.messages[2].text, LoadText(1322));
        QVERIFY(m_w->isEnabled());
        // The old description and the three entries are still there, so the broken replacement was
        // undone as a whole and the typed "Renamed" was not kept.
        QCOMPARE(volumes()[0].name, QString("Alpha"));
        QCOMPARE(db::ReadVolumeRecord(*ctx.catalogue().database(), kSerial)->FileCount, qint64(3));
        QCOMPARE(m_w->treeModel()->textOf(m_w->treeModel()->indexOf(db::volumeKey(kSerial))), QString("Alpha"));
    }

    void lookupsWalkUpToTheVolume()
    {
        // As a signed 32-bit number 0xFFFFFFF0 is -16, since 4294967280 - 4294967296 = -16. The
        // key writes it as unsigned hexadecimal, "VFFFFFFF0", and reading the key back must
        // restore the sign.
        mapDrive("B", "OTHER", 0xFFFFFFF0u); // a negative VolID
        preRecord("B", qint32(0xFFFFFFF0u), "Neg");
        const BrowserTreeModel *t = m_w->treeModel();
        const QString vol = db::volumeKey(qint32(0xFFFFFFF0u));
        QCOMPARE(vol, QString("VFFFFFFF0"));
        const QString folder = t->keyOf(t->index(0, 0, t->indexOf(vol)));
        // The volume's key and the key of a folder inside it must give the same answers, so the
        // lookups climb from the folder to its volume.
        for (const QString &k : {vol, folder}) {
            QCOMPARE(commands().z_GetDriveID(k), -16);
            QCOMPARE(commands().z_GetDrive(k), QString("B"));
            QCOMPARE(commands().z_GetDriveReelName(k), QString("OTHER"));
        }
        // The root stands above all volumes, so it has no ID to give and yields 0; an unknown
        // volume yields an empty letter.
        QCOMPARE(commands().z_GetDriveID(kRootKey), 0);
        QCOMPARE(commands().z_GetDrive("V123"), QString()); // not in the file
    }

    void theDiskBarUpdatesACataloguedDiskOnlyWhenAsked()
    {
        plugStick(true);
        preRecord("D", 0x5EED0001, "Photos 2024");
        // Taken out before the watch is created, so that the later plugging counts as a disk that
        // has just arrived.
        plugStick(false);
        DiskWatch *watch = watchDisks();
        m_w->show();
        QVERIFY(watch->watcher().isRunning());
        DiskBar *bar = watch->bar();
        QVERIFY(!bar->isVisible());

        writeFile(stickRoot() + "/IMG_0002.JPG", "jpeg"); // taken while the stick was out
        plugStick(true);
        // The watcher notices the changed table in its own time, so the test polls for up to five
        // seconds and does not expect the bar at once.
        QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), 5000);
        const auto stored = db::ReadVolumeRecord(*ctx.catalogue().database(), 0x5EED0001);
        QVERIFY(stored);
        QCOMPARE(bar->lblMessage->text(), "'PHOTOS' (D:) is in the catalogue as 'Photos 2024', recorded on "
                                              + dateColumnText(stored->VolDateInsertion));
        QCOMPARE(bar->cmdAction->text(), QString("Update"));
        QCOMPARE(bar->cmdDismiss->text(), QString("Dismiss"));
        QCOMPARE(stored->FileCount, 1); // nothing recorded without a click
        // The bar takes the top of the list.
        QCOMPARE(bar->geometry().top(), m_w->list()->geometry().top() - bar->height());

        ScriptedPrompt prompt(ctx.prompt());
        bar->cmdAction->click();
        QVERIFY(!bar->isVisible());
        // For a disk already in the catalogue the button updates straight away, with no question
        // and no description dialog. The count goes from 1 to 2 with the picture added while the
        // stick was out.
        QCOMPARE(texts(prompt), QStringList());
        QCOMPARE(db::ReadVolumeRecord(*ctx.catalogue().database(), 0x5EED0001)->FileCount, 2);
        QCOMPARE(volumes().size(), 1);
    }

    void theDiskBarAddsAnUnknownDiskOrIsDismissed_data()
    {
        QTest::addColumn<bool>("add");
        QTest::newRow("Add") << true;
        QTest::newRow("Dismiss") << false;
    }
    // Starts with an empty catalogue, so the same stick is unknown here and the bar offers Add
    // where the test above got Update.
    void theDiskBarAddsAnUnknownDiskOrIsDismissed()
    {
        QFETCH(bool, add);
        DiskWatch *watch = watchDisks();
        m_w->show();
        plugStick(true);
        DiskBar *bar = watch->bar();
        QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), 5000);
        QCOMPARE(bar->lblMessage->text(), QString("'PHOTOS' (D:) is not in the catalogue"));
        QCOMPARE(bar->cmdAction->text(), QString("Add"));
        QVERIFY(volumes().isEmpty());

        ScriptedPrompt prompt(ctx.prompt());
        if (!add) {
            bar->cmdDismiss->click();
            QVERIFY(!bar->isVisible());
            QVERIFY(volumes().isEmpty());
            QVERIFY(prompt.messages.isEmpty());
            // Returns before any dialog is scripted: dismissing must open none, and cleanup()
            // would report one that did.
            return;
        }
        QString proposed;
        describe(&proposed);
        prompt.answer(MsgAnswer::No); // no other volume
        bar->cmdAction->click();
        QVERIFY(!bar->isVisible());
        QCOMPARE(proposed, QString("PHOTOS"));
        const QList<Volume> v = volumes();
        QCOMPARE(v.size(), 1);
        // The disk's own serial, read as "5EED-0001", becomes the new volume's ID.
        QCOMPARE(v[0].id, 0x5EED0001);
        QCOMPARE(v[0].label, QString("PHOTOS"));
        QCOMPARE(v[0].letter, QString("D"));
    }

    void watchingFollowsTheOptionAndADiskTakenOutLeavesTheBar()
    {
        // Set before the window is shown, so showing it must not start the watcher.
        ctx.state.settings.watchDisks = false;
        DiskWatch *watch = watchDisks();
        m_w->show();
        QVERIFY(!watch->watcher().isRunning());
        ctx.state.settings.watchDisks = true; // as the options dialog leaves it
        // Changing the setting does nothing to a watch that already exists; this call makes it
        // read the value again.
        watch->applySetting();
        QVERIFY(watch->watcher().isRunning());
        plugStick(true);
        QTRY_VERIFY_WITH_TIMEOUT(watch->bar()->isVisible(), 5000);
        plugStick(false);
        QTRY_VERIFY_WITH_TIMEOUT(!watch->bar()->isVisible(), 5000);
        m_w->hide();
        // The watcher runs only while the window is visible, so hiding it stops the watching
        // although the option is still on.
        QVERIFY(!watch->watcher().isRunning());
    }

    void aFolderAddedTwiceIsOneVolume()
    {
        const QString folder = m_dir->filePath("Backup");
        makeFolder(QFile::encodeName(folder));
        writeFile(QFile::encodeName(folder) + "/NOTES.TXT", "notes");
        for (int pass = 1; pass <= 2; ++pass) {
            ScriptedPrompt prompt(ctx.prompt());
            // The scripted answer to the folder dialog, used up once per pass.
            prompt.choose(folder);
            if (pass == 2)
                prompt.answer(MsgAnswer::Yes); // already there: update it
            describe();
            prompt.answer(MsgAnswer::No); // no other volume
            commands().File_VolAddFolder();
            QCOMPARE(prompt.dialogs.size(), 1);
            QCOMPARE(prompt.dialogs[0].kind, FileDialogRequest::Folder);
            // The first pass asks one thing, whether to add another volume. The second asks two,
            // because the folder is recognised and the "already exists" question comes first.
            QCOMPARE(prompt.messages.size(), pass);
        }
        QCOMPARE(m_driveSettings.values.value("D"), folder); // the first free letter, mapped once
        QCOMPARE(m_driveSettings.values.value("DLabel"), QString("Backup"));
        const QList<Volume> v = volumes();
        QCOMPARE(v.size(), 1);
        QCOMPARE(v[0].label, QString("Backup"));
        QCOMPARE(v[0].letter, QString("D"));
        // The folder's serial is kept in the drive settings as hexadecimal and doubles as the
        // VolID. Because it is stored, the second pass finds the same volume. The cast to unsigned
        // allows for serials with the top bit set.
        QCOMPARE(quint32(v[0].id), m_driveSettings.values.value("DSerial").toUInt(nullptr, 16));
    }

    void aFolderDroppedOnTheWindowIsAdded()
    {
        QList<QAction *> file = m_w->barMenu(frmMain::BarFile)->actions();
        QCOMPARE(file.indexOf(m_w->action("File_VolAddFolder")), file.indexOf(m_w->action("File_VolAdd")) + 1);
        QCOMPARE(m_w->action("File_VolAddFolder")->text(), QString("Add a &folder..."));
        // Connects the window to the commands by hand, since this test builds the window without
        // the application's start-up wiring.
        m_w->hooks().volAddFolder = [this](frmMain &, const QString &f) { commands().File_VolAddFolder(f); };

        const QString folder = m_dir->filePath("Dropped");
        makeFolder(QFile::encodeName(folder));
        writeFile(QFile::encodeName(folder) + "/A.TXT", "a");
        const QString plain = m_dir->filePath("plain.txt");
        writeFile(QFile::encodeName(plain), "not a folder");
        // Sends a drag of one path into the window and reports whether it was accepted, which is
        // how Qt decides if a drop may follow. A plain file must be refused, a folder taken.
        auto entered = [this](const QString &path) {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(path)});
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(m_w.get(), &enter);
            return enter.isAccepted();
        };
        QVERIFY(!entered(plain));
        QVERIFY(entered(folder));

        ScriptedPrompt prompt(ctx.prompt());
        describe();
        prompt.answer(MsgAnswer::No);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(folder)});
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_w.get(), &drop);
        // Polled, because the adding may finish after the drop event has returned.
        QTRY_COMPARE(volumes().size(), 1);
        QCOMPARE(volumes()[0].label, QString("Dropped"));
        QVERIFY(prompt.dialogs.isEmpty()); // the folder was given: no dialog
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc include below is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(VolumeCommandsTest)
#include "VolumeCommandsTest.moc"
