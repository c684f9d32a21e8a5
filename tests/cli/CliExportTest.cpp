// korvane-cli export, run as a user would: the same bytes as the export window writes.
#include "tests/support/CatalogueBuilder.h"
#include "tests/support/ExportGolden.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvane;

using test::golden;
using test::kFileWhen;
using test::kWhen;

namespace {

// The volume of the golden file, as the exporter's own tests record it, and a second one.
bool writeDosCatalogue(const QString &path)
{
    return test::writeCatalogue(path, [](test::CatalogueWriter &w) {
        const auto volume = [&](qint32 id, const QString &label, double total, double free, qint32 type) {
            db::VolumeRecord v = test::volume(id, "My disk", type, total, free, "C", "FAT", label);
            v.VolDateInsertion = kWhen;
            return w.volume(v);
        };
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
    ASSERT_EQ(run({"export", path, out, "--volume", "1a2b3c4d"}), 0);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), golden("dos-volume.txt"));
    f.close();

    // No volume named: all of them, in the tree's order (type, then description).
    ASSERT_EQ(run({"export", path, out}), 0);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString all = QString::fromUtf8(f.readAll());
    EXPECT_LT(all.indexOf("1A2B3C4D"), all.indexOf("00000005"));
    EXPECT_EQ(all.count(QString(80, u'=')), 2);

    EXPECT_EQ(run({"export", path}), 2);
    EXPECT_EQ(run({"export", path, out, "--volume", "xyz"}), 2);
    EXPECT_EQ(run({"export", dir.path() + "/missing.vdb", out}), 1);
}
