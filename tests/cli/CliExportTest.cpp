// korvane-cli export, run as a user would: the same bytes as the export window writes, and
// nothing lost at the output path.
#include "core/common/Texts.h"
#include "tests/support/CatalogueBuilder.h"
#include "tests/support/DeviceNodes.h"
#include "tests/support/ExportGolden.h"
#include "tests/support/FileProbes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace korvane;
using test::contents;
using test::kindOf;
using test::put;

using test::golden;
using test::kFileWhen;
using test::kWhen;

namespace {

// The volume of the golden file, as the exporter's own tests record it, and a second one.
bool writeDosCatalogue(const QString &path)
{
    // The && chain stops at the first record that cannot be written and returns false, which the
    // callers assert on.
    return test::writeCatalogue(path, [](test::CatalogueWriter &w) {
        const auto volume = [&](qint32 id, const QString &label, double total, double free, qint32 type) {
            db::VolumeRecord v = test::volume(id, "My disk", type, total, free, "C", "FAT", label);
            // A fixed date, since the result is compared byte for byte with a stored file.
            v.VolDateInsertion = kWhen;
            return w.volume(v);
        };
        // The two volumes share a description, so their types, 3 and 5, decide the order of a full
        // export. The IDs run the other way, 5 being the smaller, which tells sorting by type from
        // sorting by ID.
        return volume(0x1A2B3C4D, "MYDISK", 1457664, 1452544, 3)
               && w.entry(test::entry("COMMAND.COM", false, 32, 0, 0x1A2B3C4D, 54619, kFileWhen))
               && w.entry(test::entry("DOS", true, 16, 0, 0x1A2B3C4D, 0, kWhen)) && volume(5, "OTHER", 10, 5, 5);
    });
}

} // namespace

TEST(VolumeExporterTest, CommandLineWritesTheSameBytes)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/test.vdb";
    ASSERT_TRUE(writeDosCatalogue(path)); // closed: the command opens the file itself, exclusively

    const QString out = dir.path() + "/out.txt";
    auto run = [&](const QStringList &args) {
        QProcess p;
        p.start(KORVANE_CLI_PATH, args);
        EXPECT_TRUE(p.waitForFinished(30000));
        return p.exitCode();
    };
    // The volume is named in hexadecimal, and lower-case digits are accepted although the export
    // prints them in upper case.
    ASSERT_EQ(run({"export", path, out, "--volume", "1a2b3c4d"}), 0);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), golden("dos-volume.txt"));
    // Closed and opened again around the next run, so that the second read sees whatever file then
    // stands at out.
    f.close();

    // No volume named: all of them, in the tree's order (type, then description).
    ASSERT_EQ(run({"export", path, out}), 0);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString all = QString::fromUtf8(f.readAll());
    EXPECT_LT(all.indexOf("1A2B3C4D"), all.indexOf("00000005"));
    // count includes overlapping matches, so 2 means two rules of exactly 80 signs, one for each
    // volume; a rule of 81 would already count twice.
    EXPECT_EQ(all.count(QString(80, u'=')), 2);

    // A missing output or a volume that is not hexadecimal is a usage error, 2. A well-formed
    // command whose catalogue does not exist gives 1.
    EXPECT_EQ(run({"export", path}), 2);
    EXPECT_EQ(run({"export", path, out, "--volume", "xyz"}), 2);
    EXPECT_EQ(run({"export", dir.path() + "/missing.vdb", out}), 1);
}

namespace {

// The output stays as raw bytes so that it can be compared with the golden file without decoding.
// -1 cannot be an exit code, so it marks a run that did not end normally.
struct CliRun {
    int code = -1;
    QByteArray out, err;
};

// korvane-cli with `args`; `child` runs in the child before the program starts.
CliRun cli(const QStringList &args, const std::function<void()> &child = {})
{
    QProcess p;
    if (child)
        p.setChildProcessModifier(child);
    p.start(KORVANE_CLI_PATH, args);
    EXPECT_TRUE(p.waitForFinished(30000)) << "korvane-cli " << args.join(' ').toStdString();
    // After a crash exitCode has no meaning, so the exit status is looked at first.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

QStringList namesIn(const QString &dir)
{
    // Hidden and System are needed to see dot files, FIFOs and devices; sorting by name lets
    // callers compare whole lists.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

TEST(CliExport, TheCatalogueIsNeverItsOwnOutput)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/c.vdb";
    ASSERT_TRUE(writeDosCatalogue(path));
    const QByteArray before = contents(path);
    ASSERT_TRUE(QFile::link(path, dir.path() + "/link.vdb"));
    // The catalogue by its own name, through a link, and two names beside it that do not exist.
    // Those two are refused by name alone, and the listing at the end shows that they were not
    // created.
    for (const QString &out : {path, dir.path() + "/link.vdb", path + "-journal", path + "-names"}) {
        SCOPED_TRACE(out.toStdString());
        const CliRun r = cli({"export", path, out});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(QString::fromUtf8(r.err).trimmed(),
                  "korvane-cli: " + LoadText(text::ExportRefusedCatalogue).arg(out));
    }
    EXPECT_EQ(contents(path), before);
    EXPECT_EQ(namesIn(dir.path()), (QStringList{"c.vdb", "link.vdb"}));
}

TEST(CliExport, DevicesPipesAndStandardOutputAreWrittenInPlace)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/c.vdb";
    ASSERT_TRUE(writeDosCatalogue(path));
    const CliRun toStdout = cli({"export", path, "-", "--volume", "1a2b3c4d"});
    EXPECT_EQ(toStdout.code, 0);
    // Equality with the golden file also means that no message may be mixed into standard output.
    EXPECT_EQ(toStdout.out, golden("dos-volume.txt"));

    QTemporaryDir devices;
    const QString null = test::nullDevice(devices.path()), full = test::fullDevice(devices.path());
    EXPECT_EQ(cli({"export", path, null}).code, 0);
    // An export that wrote a temporary file and renamed it over the output would leave a regular
    // file here instead of the device.
    EXPECT_EQ(kindOf(null), mode_t(S_IFCHR));

    const CliRun failed = cli({"export", path, full});
    EXPECT_EQ(failed.code, 1);
    EXPECT_TRUE(QString::fromUtf8(failed.err).contains(qt_error_string(ENOSPC))) << failed.err.toStdString();
    EXPECT_EQ(kindOf(full), mode_t(S_IFCHR));

    // A FIFO nobody reads fails at once, and stays a FIFO.
    const QString fifo = dir.path() + "/fifo";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a FIFO for writing normally waits for a reader, so an export that did so would run
    // into the 30-second limit in cli.
    const CliRun unread = cli({"export", path, fifo});
    EXPECT_EQ(unread.code, 1);
    EXPECT_EQ(QString::fromUtf8(unread.err).trimmed(),
              "korvane-cli: " + LoadText(text::ExportRefusedPipeNoReader).arg(fifo));
    EXPECT_EQ(kindOf(fifo), mode_t(S_IFIFO));
}

TEST(CliExport, AFailedWriteLeavesThePreviousFileAndALinkStays)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/c.vdb";
    ASSERT_TRUE(writeDosCatalogue(path));
    const QString out = dir.path() + "/out.txt";
    ASSERT_TRUE(put(out, "previous"));
    // The export outgrows the files this child may write, as on a full disk.
    const CliRun failed = cli({"export", path, out}, [] {
        ::signal(SIGXFSZ, SIG_IGN);
        // A write past this limit would normally kill the process with SIGXFSZ; with the signal
        // ignored, the write fails with an error the program can report. Both the ignored signal
        // and the limit survive exec, so they hold for korvane-cli.
        const rlimit small{200, 200};
        ::setrlimit(RLIMIT_FSIZE, &small);
    });
    EXPECT_EQ(failed.code, 1);
    EXPECT_TRUE(QString::fromUtf8(failed.err).contains(LoadText(text::ExportPreviousKept))) << failed.err.toStdString();
    EXPECT_EQ(contents(out), "previous");
    // No partial or temporary file may remain beside the previous one.
    EXPECT_EQ(namesIn(dir.path()), (QStringList{"c.vdb", "out.txt"}));

    // Through a link, the file it names is replaced and the link stays.
    ASSERT_TRUE(QFile::link(out, dir.path() + "/link.txt"));
    EXPECT_EQ(cli({"export", path, dir.path() + "/link.txt", "--volume", "1a2b3c4d"}).code, 0);
    // Renaming over the link would have turned it into a regular file and left out.txt with its
    // old text.
    EXPECT_EQ(kindOf(dir.path() + "/link.txt"), mode_t(S_IFLNK));
    EXPECT_EQ(contents(out), golden("dos-volume.txt"));
}
