// The mount watcher on a mount table file the tests rewrite, over a drive table whose devices
// say what label and UUID they carry, and the matching of disks with a catalogue's volumes.
#include "core/drives/MountWatcher.h"
#include "core/db/Database.h"
#include "platform/drives/DriveSettings.h"
#include "tests/support/CatalogueBuilder.h"

#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Lines in the form of /proc/self/mountinfo: the fifth field is the mount point, and the file
// system type and the source follow the lone dash. Each line ends with a newline so that the
// blocks can be joined with +.
const QByteArray kSystem = "22 28 0:21 / /proc rw - proc proc rw\n"
                           "23 28 0:22 / /sys rw - sysfs sysfs rw\n"
                           "28 1 254:0 / / rw - ext4 /dev/vda rw\n"
                           "30 28 0:30 / /run rw - tmpfs tmpfs rw\n";
// The source, /dev/sdb1 here and /dev/sdc1 below, is what the rig's last callback recognises to
// give the label and UUID.
const QByteArray kPhotos = "41 28 8:17 / /media/me/PHOTOS rw - vfat /dev/sdb1 rw\n";
const QByteArray kBackup = "42 28 8:33 / /media/me/BACKUP rw - ext4 /dev/sdc1 rw\n";
// What comes and goes on a desktop without being a disk.
const QByteArray kNoDisks = "50 30 0:50 / /run/user/1000 rw - tmpfs tmpfs rw\n"
                            "51 23 0:51 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
                            "52 22 0:52 / /proc/sys/fs/binfmt_misc rw - binfmt_misc binfmt_misc rw\n"
                            "53 30 0:53 / /run/user/1000/doc rw - fuse.portal portal rw\n";

// A mount table file, the drive table over it, and the watcher; what it reports in order.
struct Rig {
    // Each member builds on those above it: the table path on the folder, the drive table on the
    // settings and the path, the watcher on both. The callback that reads the table captures this,
    // so a Rig must stay where it was made.
    QTemporaryDir dir;
    QString table = dir.filePath("mountinfo");
    platform::MemoryDriveSettings settings;
    platform::DriveTable drives{settings,
                                [this] {
                                    // The file is read afresh at each call, so the drive table
                                    // sees the latest write; a file that cannot be opened counts
                                    // as an empty table.
                                    QFile f(table);
                                    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                                },
                                [](unsigned, unsigned) { return platform::DeviceFacts{}; },
                                [](const QByteArray &source, unsigned, unsigned) -> std::optional<platform::VolumeIds> {
                                    if (source == "/dev/sdb1")
                                        return platform::VolumeIds{"PHOTOS", "1A2B-3C4D"};
                                    if (source == "/dev/sdc1")
                                        return platform::VolumeIds{"BACKUP", "0badf00d-0000-4000-8000-000000000000"};
                                    // Sources other than the two disks have no label or UUID to
                                    // give.
                                    return std::nullopt;
                                }};
    MountWatcher watcher{drives, table};
    QStringList events; // "+D PHOTOS 1A2B3C4D", "-D ..."

    Rig()
    {
        // The table must exist before a test calls start(), so the plain system is written here;
        // tests that want a disk present from the beginning write again first.
        write(kSystem, true);
        auto note = [this](char sign, const platform::DriveInfo &d) {
            // The serial is padded to eight hex digits, so 0x0BADF00D keeps its leading zero. It
            // comes from the UUID's first eight digits: 1A2B-3C4D gives 1A2B3C4D, and
            // 0badf00d-0000-... gives 0BADF00D. The upper case applies to the whole text, the
            // label included.
            events << QStringLiteral("%1%2 %3 %4")
                          .arg(QChar(sign), QChar(d.letter), d.label)
                          .arg(d.serial, 8, 16, QChar(u'0'))
                          .toUpper();
        };
        QObject::connect(&watcher, &MountWatcher::diskAppeared, [note](const platform::DriveInfo &d) { note('+', d); });
        QObject::connect(&watcher, &MountWatcher::diskDisappeared,
                         [note](const platform::DriveInfo &d) { note('-', d); });
    }
    // Replaced by a rename (as a script would), or written over in place.
    void write(const QByteArray &text, bool byRename)
    {
        // QSaveFile writes a temporary file and renames it over the table on commit, so the path
        // then names a different file; the other branch keeps the same file and changes its
        // contents. A watcher has to notice both.
        if (byRename) {
            QSaveFile f(table);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
            QVERIFY(f.commit());
        } else {
            QFile f(table);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text);
        }
    }
};

} // namespace

// The class is declared in a source file, so its meta-object code must be included at the end of
// that file.
class MountWatcherTest : public QObject {
    Q_OBJECT

private slots:
    // Runs the test below once for each way of writing the table.
    void disksAppearAndDisappear_data()
    {
        QTest::addColumn<bool>("byRename");
        QTest::newRow("replaced") << true;
        QTest::newRow("written over") << false;
    }
    void disksAppearAndDisappear()
    {
        QFETCH(bool, byRename);
        Rig rig;
        rig.write(kSystem + kBackup, true); // present before the start: known, not reported
        QVERIFY(rig.watcher.start());
        rig.write(kSystem + kBackup + kPhotos, byRename);
        // The report comes through the event loop, so the check is repeated for up to five
        // seconds. BACKUP already holds D, which is why PHOTOS gets E.
        QTRY_COMPARE_WITH_TIMEOUT(rig.events, QStringList{"+E PHOTOS 1A2B3C4D"}, 5000);
        rig.write(kSystem + kPhotos, byRename);
        // PHOTOS keeps its E although D is now free: a move to D would show here as further
        // events.
        QTRY_COMPARE_WITH_TIMEOUT(rig.events, (QStringList{"+E PHOTOS 1A2B3C4D", "-D BACKUP 0BADF00D"}), 5000);
        // Watching again after a stop starts from what is there then.
        rig.watcher.stop();
        // PHOTOS goes while nothing is watching, so no event may tell of it, and the two events
        // from before remain the whole list.
        rig.write(kSystem, byRename);
        QVERIFY(rig.watcher.start());
        // Asking for a scan directly lets the next line check that nothing was reported without
        // waiting for a file notice.
        rig.watcher.rescan();
        QCOMPARE(rig.events.size(), 2);
    }

    void systemFileSystemsAreNoDisks()
    {
        Rig rig;
        QVERIFY(rig.watcher.start());
        rig.write(kSystem + kNoDisks, true);
        rig.watcher.rescan();
        QCOMPARE(rig.events, QStringList());
        rig.write(kSystem + kNoDisks + kPhotos, true);
        // PHOTOS gets D, the first letter a disk had in the other test, so the four mounts that
        // are no disks have taken no letter either.
        QTRY_COMPARE_WITH_TIMEOUT(rig.events, QStringList{"+D PHOTOS 1A2B3C4D"}, 5000);
    }

    void theKernelTableIsWatchedAndAnUnchangedTableReportsNothing()
    {
        platform::MemoryDriveSettings settings;
        platform::DriveTable drives(settings);
        // The real table of this process is watched here, a file that the kernel produces and no
        // rename replaces.
        MountWatcher watcher(drives, "/proc/self/mountinfo");
        int events = 0;
        connect(&watcher, &MountWatcher::diskAppeared, this, [&] { ++events; });
        connect(&watcher, &MountWatcher::diskDisappeared, this, [&] { ++events; });
        QVERIFY(watcher.start());
        watcher.rescan();
        QCOMPARE(events, 0);
        // A table that is not there and cannot come (no folder) cannot be watched.
        MountWatcher nowhere(drives, "/nonexistent/folder/mountinfo");
        QVERIFY(!nowhere.start());
        QVERIFY(!nowhere.isRunning());
    }

    void aLetterThatHoldsAnotherDiskIsOneGoneAndOneNew()
    {
        platform::DriveInfo a, b;
        // Letter and root are the same and just the serial differs, so comparing letters alone
        // would miss the exchange. The disk that went must be listed before the one that came.
        a.letter = b.letter = 'K';
        a.root = b.root = "/media/me/disk";
        a.serial = 1;
        b.serial = 2;
        const QList<DiskChange> c = diskChanges({a}, {b});
        QCOMPARE(c.size(), 2);
        QVERIFY(!c[0].appeared && c[0].drive.serial == 1);
        QVERIFY(c[1].appeared && c[1].drive.serial == 2);
        QVERIFY(diskChanges({a}, {a}).isEmpty());
    }

    // With method 0 the serial decides, and with method 1 the label and the letter together do.
    // With update off the serial decides whatever the method: the last row asks for method 1 with
    // a wrong label and letter and still finds Photos 2024.
    void disksAreMatchedAsAddingMatchesThem_data()
    {
        QTest::addColumn<uint>("serial");
        QTest::addColumn<QString>("label");
        QTest::addColumn<char>("letter");
        QTest::addColumn<bool>("update");
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("found"); // the description, "" for none
        QTest::newRow("serial") << 0x1A2B3C4Du << "OTHER" << 'Q' << true << 0 << "Photos 2024";
        QTest::newRow("serial, negative") << 0xA1B2C3D4u << "" << 'Q' << true << 0 << "Old disk";
        QTest::newRow("serial unknown") << 0x11111111u << "PHOTOS" << 'K' << true << 0 << "";
        QTest::newRow("serial 0") << 0u << "PHOTOS" << 'K' << true << 0 << "";
        QTest::newRow("label and letter") << 0x11111111u << "PHOTOS" << 'K' << true << 1 << "Photos 2024";
        // The serial would match Photos 2024, but method 1 does not fall back on it, and PHOTOS
        // was recorded on K, not E.
        QTest::newRow("label, other letter") << 0x1A2B3C4Du << "PHOTOS" << 'E' << true << 1 << "";
        QTest::newRow("updates off: serial") << 0x1A2B3C4Du << "NONE" << 'E' << false << 1 << "Photos 2024";
    }
    void disksAreMatchedAsAddingMatchesThem()
    {
        QFETCH(uint, serial);
        QFETCH(QString, label);
        QFETCH(char, letter);
        QFETCH(bool, update);
        QFETCH(int, method);
        QFETCH(QString, found);
        QTemporaryDir dir;
        const QString path = dir.filePath("cat.vdb");
        // Both volumes must be written for the catalogue to count as made. The second serial does
        // not fit a positive 32-bit number, so it is stored as the negative -1582119980.
        QVERIFY(writeCatalogue(path, [](CatalogueWriter &w) {
            return w.volume(0x1A2B3C4D, "Photos 2024", 2, "K", 1000, 10, "PHOTOS")
                   && w.volume(qint32(0xA1B2C3D4), "Old disk", 3, "E", 1000, 10, "OLD");
        }));
        auto db = db::Database::open(path);
        QVERIFY(db);
        platform::DriveInfo d;
        d.serial = serial;
        d.label = label;
        d.letter = letter;
        const CatalogueMatch m = matchDisk(*db, d, update, method);
        QCOMPARE(m.found, !found.isEmpty());
        QCOMPARE(m.description, found);
        if (m.found) {
            QVERIFY(m.recorded.isValid());
            // The volume's ID is the signed form of the serial, also when it was the label and
            // letter that matched.
            QCOMPARE(m.volId, found == "Old disk" ? qint32(0xA1B2C3D4) : 0x1A2B3C4D);
        }
    }
};

// Supplies a main with an application object but no GUI, which is enough for the timers and file
// notices the watcher tests wait on.
QTEST_GUILESS_MAIN(MountWatcherTest)
#include "MountWatcherTest.moc"
