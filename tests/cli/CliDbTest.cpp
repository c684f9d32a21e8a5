// The catalogue commands of korvane-cli, run as a user would.
#include "tests/support/CatalogueFixture.h"

#include "core/common/Texts.h"

#include <QProcess>

using namespace korvane;
using namespace korvane::db;
using namespace korvane::db::test;

namespace {

struct CliRun {
    int code;
    QString out, err;
};

CliRun cli(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(KORVANE_CLI_PATH), args);
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

class Cli : public CatalogueTest {};

TEST_F(Cli, CreateInfoQueryCompact)
{
    const QString fresh = dir.filePath(QStringLiteral("new.vdb"));
    CliRun r = cli({QStringLiteral("create"), fresh});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = cli({QStringLiteral("info"), fresh});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, u"");

    fillSample();
    addVolume(volume(-2, QStringLiteral("tab\there"), 6, 4294967296.0, 12, QStringLiteral("R"), QStringLiteral("tmpfs"),
                     QStringLiteral("RAM")));
    db.reset();
    r = cli({QStringLiteral("info"), path});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines.at(0), QStringLiteral("V1E\t0000001E\tgamma\tLABEL\t2\tC\text4\t1000\t50\t0"));
    EXPECT_EQ(lines.at(2), QStringLiteral("VA\t0000000A\tBeta\tLABEL\t3\tC\tNTFS\t500\t100\t11"));
    EXPECT_EQ(lines.at(6), QStringLiteral("VFFFFFFFE\tFFFFFFFE\ttab\\there\tRAM\t6\tR\ttmpfs\t4294967296\t12\t0"));

    r = cli({QStringLiteral("query"), path, QStringLiteral("rqvol_getliste1desc")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QStringList rows = r.out.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(rows.first(), QStringLiteral("VolID\tVolName\tVolReelName\tVolDateInsertion\tVolType\tVolTotalSize\tVolFr"
                                           "eeSize\tVolLetterDrive\tVolFileSystemName"));
    EXPECT_EQ(rows.at(1), QStringLiteral("-2\ttab\\there\tRAM\t2024-05-06 07:08:09\t6\t4294967296.0\t12.0\tR\ttmpfs"));

    r = cli(
        {QStringLiteral("query"), path, QStringLiteral("rqVol_GetRootDirectories"), QStringLiteral("ParamVolID=10")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    rows = r.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows.at(1).contains(QStringLiteral("\tapps\t-1\t18\t0\t10\t0\t2018-01-01 12:00:00")))
        << rows.at(1).toStdString();

    r = cli({QStringLiteral("query"), path, QStringLiteral("rqVol_Delete"), QStringLiteral("ParamVolID=20")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    r = cli({QStringLiteral("compact"), path});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    r = cli({QStringLiteral("info"), path});
    EXPECT_EQ(r.out.split(u'\n', Qt::SkipEmptyParts).size(), 6);
}

TEST_F(Cli, FailuresPrintTheProgramsMessage)
{
    const QString missing = dir.filePath(QStringLiteral("missing.vdb"));
    for (const char *command : {"info", "compact"}) {
        const CliRun r = cli({QString::fromLatin1(command), missing});
        EXPECT_EQ(r.code, 1) << command;
        EXPECT_EQ(r.err.trimmed(), LoadText(1318) + QStringLiteral(" : ") + missing) << command;
    }
    CliRun r = cli({QStringLiteral("query"), missing, QStringLiteral("rqRep_GetNbFiles")});
    EXPECT_EQ(r.code, 1);
    db.reset();
    r = cli({QStringLiteral("query"), path, QStringLiteral("rqRep_GetRepFiles1Asc")}); // ID missing
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(u"ID")) << r.err.toStdString();
    r = cli({QStringLiteral("query"), path, QStringLiteral("nothing")});
    EXPECT_EQ(r.code, 1);
    r = cli({QStringLiteral("query"), path, QStringLiteral("rqRep_GetRepFiles1Asc"), QStringLiteral("ID")});
    EXPECT_EQ(r.code, 2); // usage
    r = cli({QStringLiteral("create"), dir.filePath(QStringLiteral("no/such/folder/x.vdb"))});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith(LoadText(1315) + QStringLiteral(" : "))) << r.err.toStdString();
}

} // namespace
