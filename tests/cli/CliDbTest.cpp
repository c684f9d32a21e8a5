// The catalogue commands of korvane-cli, run as a user would.
#include "tests/support/CatalogueFixture.h"

#include "core/common/Texts.h"

#include <QDir>
#include <QProcess>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvane;
using namespace korvane::db;
using namespace korvane::db::test;

namespace {

// Starts korvane-cli as a separate process and checks its exit code, standard output and standard
// error against catalogues in a temporary folder. The fixture's db fills the catalogue at path in
// this process. A test then resets db before the command opens the same file, because a catalogue
// held for writing is refused as in use. Code 0 stands for success, 1 for a command that failed on
// its data or file, and 2 for a command line that cannot be understood.
struct CliRun {
    int code;
    QString out, err;
};

// QProcess passes the arguments without a shell, so tabs, backslashes and a bare * reach the
// program as written. The output is read after the wait, when the pipes hold all of it.
CliRun cli(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(KORVANE_CLI_PATH), args);
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// korvane-cli run as nobody when the tests run as root, who may write any file.
CliRun cliWithoutPrivileges(const QStringList &args)
{
    QProcess p;
    // Runs in the child between fork and exec. The group goes first, because a process that has
    // given up root may no longer change it. If either call fails the child leaves with 99, a code
    // no test expects, rather than running the command as root, where the permission checks would
    // mean nothing. _exit skips the exit handlers and buffers inherited from the test process.
    p.setChildProcessModifier([] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(99);
    });
    p.start(QStringLiteral(KORVANE_CLI_PATH), args);
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// googletest names a suite after its fixture class, so an empty subclass is enough to report these
// tests as Cli.
class Cli : public CatalogueTest {};

TEST_F(Cli, CreateInfoQueryCompact)
{
    const QString fresh = dir.filePath(QStringLiteral("new.vdb"));
    CliRun r = cli({QStringLiteral("create"), fresh});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = cli({QStringLiteral("info"), fresh});
    EXPECT_EQ(r.code, 0);
    // A catalogue without volumes prints nothing at all: no heading and no error.
    EXPECT_EQ(r.out, u"");

    fillSample();
    // Three edge cases in one volume: a negative ID, a tab inside the description, and a size of
    // 2^32 bytes, one more than 32 unsigned bits can hold.
    addVolume(volume(-2, QStringLiteral("tab\there"), 6, 4294967296.0, 12, QStringLiteral("R"), QStringLiteral("tmpfs"),
                     QStringLiteral("RAM")));
    db.reset();
    r = cli({QStringLiteral("info"), path});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 7);
    // The key is V and the ID in hexadecimal without padding, the next column the same ID in eight
    // digits: 30 gives V1E and 0000001E. In the literal, \text4 is a tab followed by ext4.
    EXPECT_EQ(lines.at(0), QStringLiteral("V1E\t0000001E\tgamma\tLABEL\t2\tC\text4\t1000\t50\t0"));
    EXPECT_EQ(lines.at(2), QStringLiteral("VA\t0000000A\tBeta\tLABEL\t3\tC\tNTFS\t500\t100\t11"));
    // -2 is shown as its unsigned 32-bit form, FFFFFFFE. The tab in the name comes out as a
    // backslash and a t, so that it cannot be taken for a column separator.
    EXPECT_EQ(lines.at(6), QStringLiteral("VFFFFFFFE\tFFFFFFFE\ttab\\there\tRAM\t6\tR\ttmpfs\t4294967296\t12\t0"));

    r = cli({QStringLiteral("query"), path, QStringLiteral("rqvol_getliste1desc")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QStringList rows = r.out.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(rows.first(), QStringLiteral("VolID\tVolName\tVolReelName\tVolDateInsertion\tVolType\tVolTotalSize\tVolFr"
                                           "eeSize\tVolLetterDrive\tVolFileSystemName"));
    // Row 0 is the heading, so data starts at 1. Unlike info, query prints the ID as a signed
    // decimal and the sizes with a decimal part.
    EXPECT_EQ(rows.at(1), QStringLiteral("-2\ttab\\there\tRAM\t2024-05-06 07:08:09\t6\t4294967296.0\t12.0\tR\ttmpfs"));

    r = cli(
        {QStringLiteral("query"), path, QStringLiteral("rqVol_GetRootDirectories"), QStringLiteral("ParamVolID=10")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    rows = r.out.split(u'\n', Qt::SkipEmptyParts);
    // The heading and two folders. ParamVolID is decimal: 10 is the volume that info lists as VA.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows.at(1).contains(QStringLiteral("\tapps\t-1\t18\t0\t10\t0\t2018-01-01 12:00:00")))
        << rows.at(1).toStdString();

    r = cli({QStringLiteral("query"), path, QStringLiteral("rqVol_Delete"), QStringLiteral("ParamVolID=20")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    r = cli({QStringLiteral("compact"), path});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    r = cli({QStringLiteral("info"), path});
    // Seven volumes less the deleted one: the deletion made by one process was in the file for the
    // next, and compacting kept the other six.
    EXPECT_EQ(r.out.split(u'\n', Qt::SkipEmptyParts).size(), 6);
}

TEST_F(Cli, FailuresPrintTheProgramsMessage)
{
    const QString missing = dir.filePath(QStringLiteral("missing.vdb"));
    for (const char *command : {"info", "compact"}) {
        const CliRun r = cli({QString::fromLatin1(command), missing});
        EXPECT_EQ(r.code, 1) << command;
        // The program's own message, then why.
        EXPECT_EQ(r.err.trimmed(), LoadText(1318) + QStringLiteral(" : ") + missing + QStringLiteral(" (")
                                       + LoadText(text::WhyNoSuchFile) + u')')
            << command;
    }
    CliRun r = cli({QStringLiteral("query"), missing, QStringLiteral("rqRep_GetNbFiles")});
    EXPECT_EQ(r.code, 1);
    // The commands from here on open path themselves, so the fixture has to let go of it first.
    db.reset();
    r = cli({QStringLiteral("query"), path, QStringLiteral("rqRep_GetRepFiles1Asc")}); // ID missing
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(u"ID")) << r.err.toStdString();
    r = cli({QStringLiteral("query"), path, QStringLiteral("nothing")});
    EXPECT_EQ(r.code, 1);
    // A parameter without an equals sign is a malformed command line, hence 2. The well-formed
    // call above that merely omits ID fails when the query runs, hence 1.
    r = cli({QStringLiteral("query"), path, QStringLiteral("rqRep_GetRepFiles1Asc"), QStringLiteral("ID")});
    EXPECT_EQ(r.code, 2); // usage
    r = cli({QStringLiteral("create"), dir.filePath(QStringLiteral("no/such/folder/x.vdb"))});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith(LoadText(1315) + QStringLiteral(" : "))) << r.err.toStdString();
}

TEST_F(Cli, FailuresSayWhy)
{
    fillSample();
    // Makes a variant of the sample by running sql on a copy; an empty sql leaves the copy as it
    // is. The checks are EXPECT because ASSERT returns without a value, which does not compile in
    // a lambda returning a QString.
    auto copy = [&](const QString &name, const QString &sql) {
        const QString p = dir.filePath(name);
        EXPECT_TRUE(QFile::copy(path, p));
        Connection c;
        EXPECT_TRUE(c.open(p, Connection::Mode::ReadWrite, nullptr, Connection::Guard::Off));
        EXPECT_TRUE(sql.isEmpty() || c.exec(sql));
        return p;
    };
    // With no WHERE clause, the statement sets Value to 2 in every row of the table.
    const QString newer = copy(QStringLiteral("newer.vdb"), QStringLiteral("UPDATE vdb_Properties SET Value = 2"));
    const QString hostile = copy(QStringLiteral("hostile.vdb"),
                                 QStringLiteral("UPDATE vdb_Queries SET Sql = 'PARAMETERS ParamVolID Long; DELETE "
                                                "FROM Fichiers' WHERE Name = 'rqVol_Delete'"));
    const QString fifo = copy(QStringLiteral("fifo.vdb"), {});
    // The catalogue itself is an unchanged copy; what gets it refused is the FIFO beside it, and
    // so the message names the journal path.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo + QStringLiteral("-journal")).constData(), 0600), 0);
    const QString junk = dir.filePath(QStringLiteral("junk.vdb"));
    {
        // The inner block closes f, which flushes the bytes before the file is read back or given
        // to the command.
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(3000, 'j'));
    }
    db.reset();
    const QString open = LoadText(1318) + QStringLiteral(" : ");
    struct Case {
        QString file;
        QString err;
    };
    const Case cases[] = {
        {path, open + path + QStringLiteral(" (in use by another program)")},
        {junk, open + junk + QStringLiteral(" (not a Korvane catalogue)")},
        {newer, LoadText(15) + u'\n' + open + newer + QStringLiteral(" (a newer version)")},
        {fifo, open + fifo + QStringLiteral(" (") + fifo + QStringLiteral("-journal is not a regular file)")},
        {hostile, open + hostile + QStringLiteral(" (the stored query rqVol_Delete is not one of Korvane's)")},
    };
    QList<QByteArray> before;
    for (const Case &c : cases)
        before << fileBytes(c.file);
    // Taken after reading the files: closing any descriptor of a file drops this process's
    // locks on it. Another program now has the sample open.
    std::unique_ptr<Database> held;
    ASSERT_TRUE(OpenDatabaseFile(held, path));
    for (const Case &c : cases) {
        const CliRun r = cli({QStringLiteral("info"), c.file});
        EXPECT_EQ(r.code, 1) << c.file.toStdString();
        EXPECT_EQ(r.err.trimmed(), c.err);
        EXPECT_EQ(r.out, u"");
        // The reference makes &c - cases the index of the case, for example 2 for newer. For path
        // this read must follow its run: closing the descriptor drops the lock of held, and a
        // later run would not find the catalogue in use.
        EXPECT_EQ(fileBytes(c.file), before[&c - cases]) << c.file.toStdString();
    }
}

// The commands that only read share the catalogue with other readers, and are kept out by
// the window, which holds it to write.
TEST_F(Cli, ReadingCommandsShareTheCatalogueButNotWithTheWindow)
{
    fillSample();
    db.reset();
    // Each of these writes something to standard output for the sample, so empty output below
    // means refusal and not merely an empty result.
    const QStringList commands[] = {
        {QStringLiteral("info"), path},
        {QStringLiteral("export"), path, QStringLiteral("-")},
        {QStringLiteral("search"), path, QStringLiteral("*")},
    };
    {
        std::unique_ptr<Database> reader;
        ASSERT_TRUE(OpenDatabaseFileToRead(reader, path));
        for (const QStringList &args : commands) {
            const CliRun r = cli(args);
            EXPECT_EQ(r.code, 0) << args[0].toStdString() << ": " << r.err.toStdString();
            EXPECT_NE(r.out, u"") << args[0].toStdString();
        }
    }
    // The block above has closed reader, so the refusals that follow come from this handle alone.
    std::unique_ptr<Database> window;
    ASSERT_TRUE(OpenDatabaseFile(window, path));
    for (const QStringList &args : commands) {
        const CliRun r = cli(args);
        EXPECT_EQ(r.code, 1) << args[0].toStdString();
        EXPECT_EQ(r.out, u"") << args[0].toStdString();
        EXPECT_EQ(r.err.trimmed(),
                  LoadText(1318) + QStringLiteral(" : ") + path + QStringLiteral(" (in use by another program)"))
            << args[0].toStdString();
    }
}

// Without write access: reading commands read and leave the file alone, writing ones refuse.
TEST_F(Cli, AReadOnlyCatalogueIsReadAndNeverWritten)
{
    fillSample();
    db.reset();
    // QTemporaryDir makes its folder private to its owner, which would keep nobody from reaching
    // the file. Write access to the folder is needed as well: without it no stray file could
    // appear, and the listing at the end would prove nothing.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    const QByteArray before = fileBytes(path);
    CliRun r = cliWithoutPrivileges({QStringLiteral("info"), path});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, u"");
    EXPECT_EQ(r.out.split(u'\n', Qt::SkipEmptyParts).size(), 6);
    r = cliWithoutPrivileges({QStringLiteral("query"), path, QStringLiteral("rqRep_GetNbFiles")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, u"");
    r = cliWithoutPrivileges({QStringLiteral("compact"), path});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.trimmed(), LoadText(1329) + QStringLiteral(" : ") + path + QStringLiteral(" (read-only)"));
    // The same command as the successful query above; what makes it fail is that this stored query
    // writes.
    r = cliWithoutPrivileges(
        {QStringLiteral("query"), path, QStringLiteral("rqVol_Delete"), QStringLiteral("ParamVolID=10")});
    EXPECT_EQ(r.code, 1);
    // In a folder open to all, a file can be replaced in spite of its own 0444, so this checks
    // that --force still respects the mode of the file.
    r = cliWithoutPrivileges({QStringLiteral("create"), QStringLiteral("--force"), path});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.trimmed(), LoadText(1315) + QStringLiteral(" : ") + path + QStringLiteral(" (read-only)"));
    EXPECT_EQ(fileBytes(path), before);
    // Hidden files are listed too, so a journal, saved index or temporary file left by any of the
    // runs would show here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("test.vdb")});
}

} // namespace
