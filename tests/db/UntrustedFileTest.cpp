// A catalogue and its companion files as untrusted input: files that are no regular files,
// files this user cannot write, schemas and stored queries that carry foreign code, and the
// copies a killed compaction leaves behind.
#include "tests/support/CatalogueFixture.h"

#include "core/catalogue/Catalogue.h"
#include "core/catalogue/FailureText.h"
#include "core/common/Texts.h"
#include "core/common/UserPrompt.h"
#include "core/db/QueryTranslator.h"
#include "core/db/Schema.h"

#include <QDir>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

using namespace korvane;
using namespace korvane::db;
using namespace korvane::db::test;

namespace {

// Serves as both user and group number, for the child that gives up root and for the file given
// away in the compaction test.
constexpr uid_t kNobody = 65534;

// Runs `body` in a child process that cannot write files of others (as nobody when the tests
// run as root, who would write any file whatever its mode). The child answers with a text;
// a child that hangs is killed after a few seconds and answers "hung".
QString inChild(const std::function<QString()> &body, bool dropRoot)
{
    // The answer travels through a pipe because the child's memory is its own after the fork.
    // Assertions made in the child would not reach the parent's test result either, so bodies
    // return text and the caller compares it.
    int out[2];
    if (pipe(out) != 0)
        return QStringLiteral("no pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        // The default action of SIGALRM ends the process, so an open that blocks on a FIFO becomes
        // the answer "hung" instead of stalling the whole test run.
        alarm(10);
        // The group goes first: once the user is no longer root, the process may not change its
        // group. If either call fails the child leaves without writing, and the empty answer
        // matches none of the expected texts.
        if (dropRoot && geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(2);
        const QByteArray answer = body().toUtf8();
        (void)!write(out[1], answer.constData(), size_t(answer.size()));
        // Leaves without running the exit handlers and static destructors copied from the parent,
        // which would otherwise act a second time on shared files and output.
        _exit(0);
    }
    // The parent must give up its own writing end, or the read loop below would never see the end
    // of the pipe.
    close(out[1]);
    QByteArray got;
    char buf[512];
    ssize_t n;
    // The pipe is drained before waitpid. A child with an answer larger than the pipe's buffer
    // would otherwise block in write while the parent waits for it to exit.
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        got.append(buf, n);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has its partial answer dropped, so a crash or a hang cannot pass
    // for a result.
    if (WIFSIGNALED(status))
        return WTERMSIG(status) == SIGALRM ? QStringLiteral("hung") : QStringLiteral("signal");
    return QString::fromUtf8(got);
}

QString codeName(DbError::Code c)
{
    switch (c) {
    case DbError::None: return QStringLiteral("ok");
    case DbError::NotRegular: return QStringLiteral("not regular");
    case DbError::ReadOnly: return QStringLiteral("read-only");
    case DbError::Refused: return QStringLiteral("refused");
    case DbError::ForeignQuery: return QStringLiteral("foreign query");
    case DbError::Locked: return QStringLiteral("locked");
    case DbError::NotADatabase: return QStringLiteral("not a catalogue");
    // An unlisted code keeps its number in the text, so a mismatch shows which code came instead.
    default: return QStringLiteral("code %1").arg(int(c));
    }
}

class UntrustedFile : public CatalogueTest {
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        fillSample();
        // The tests copy, compare and reopen the file itself, so the fixture's own connection is
        // closed first.
        db.reset();
        // nobody must reach the folder; the catalogue is read-only for everyone but root.
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    }

    // A copy of the sample catalogue changed by raw SQL, without the program's guard.
    QString variant(const QString &name, const QString &sql)
    {
        const QString p = dir.filePath(name);
        // QFile::copy does not overwrite, so an older file of that name has to go first.
        QFile::remove(p);
        EXPECT_TRUE(QFile::copy(path, p));
        Connection c;
        DbError e;
        // The guard is off because it would refuse some of the changes made here, such as creating
        // a trigger or a view.
        EXPECT_TRUE(c.open(p, Connection::Mode::ReadWrite, &e, Connection::Guard::Off)) << e.message.toStdString();
        EXPECT_TRUE(c.exec(sql, &e)) << e.message.toStdString();
        // The connection is closed before the path is returned, so callers read and open a file
        // that no connection of this helper still holds.
        c.close();
        return p;
    }

    // The catalogue a test opens through OpenDatabaseFile. It belongs to the fixture, so it is
    // released even when an assertion ends the test early.
    std::unique_ptr<Database> current;
};

TEST_F(UntrustedFile, FilesThatAreNoRegularFilesAreRefusedWithoutBlocking)
{
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    {
        QFile f(elsewhere);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    const QByteArray good = fileBytes(path);
    struct Case {
        const char *what;
        QString catalogue; // what is opened
        QString planted;   // what is put there first
        const char *kind;  // "fifo", "link", "dir"
    };
    const QString fifoCatalogue = dir.filePath(QStringLiteral("fifo.vdb"));
    const QString dirCatalogue = dir.filePath(QStringLiteral("dir.vdb"));
    const QString deviceLink = dir.filePath(QStringLiteral("null.vdb"));
    // The first five cases put something in the place of a companion file beside the good
    // catalogue. In the last three the planted thing is itself the catalogue to be opened.
    const Case cases[] = {
        {"FIFO journal", path, path + QStringLiteral("-journal"), "fifo"},
        {"FIFO WAL", path, path + QStringLiteral("-wal"), "fifo"},
        {"FIFO shared memory", path, path + QStringLiteral("-shm"), "fifo"},
        {"linked journal", path, path + QStringLiteral("-journal"), "link"},
        {"directory journal", path, path + QStringLiteral("-journal"), "dir"},
        {"FIFO catalogue", fifoCatalogue, fifoCatalogue, "fifo"},
        {"directory catalogue", dirCatalogue, dirCatalogue, "dir"},
        {"link to a device", deviceLink, deviceLink, "device"},
    };
    for (const Case &c : cases) {
        const QByteArray planted = QFile::encodeName(c.planted);
        const QByteArray kind(c.kind);
        // The "link" kind points at an ordinary file with known content. The open must refuse it
        // all the same, and the content shows whether anything was written through the link.
        if (kind == "fifo")
            ASSERT_EQ(::mkfifo(planted.constData(), 0600), 0) << c.what;
        else if (kind == "link")
            ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), planted.constData()), 0) << c.what;
        else if (kind == "device")
            ASSERT_EQ(::symlink("/dev/null", planted.constData()), 0) << c.what;
        else
            ASSERT_EQ(::mkdir(planted.constData(), 0700), 0) << c.what;
        // The open runs in a child because opening a FIFO can wait for a peer that never comes.
        // Root is kept, since file permissions play no part here.
        const QString got = inChild(
            [&] {
                std::unique_ptr<Database> opened;
                DbError e;
                OpenDatabaseFile(opened, c.catalogue, &e);
                return codeName(e.code) + u'|' + e.subject;
            },
            false);
        // The subject must be the planted path, so a bad journal is reported under its own name
        // and not under that of the catalogue.
        EXPECT_EQ(got, QStringLiteral("not regular|") + c.planted) << c.what;
        // Nothing was written, and the planted file is still what it was.
        EXPECT_EQ(fileBytes(path), good) << c.what;
        EXPECT_EQ(fileBytes(elsewhere), QByteArray("keep")) << c.what;
        struct stat st {};
        // lstat describes the link itself. stat would follow it and report the file or device
        // behind it.
        ASSERT_EQ(::lstat(planted.constData(), &st), 0) << c.what;
        // The "device" kind falls into the last branch, because what was planted is a symbolic
        // link to /dev/null.
        EXPECT_TRUE(kind == "fifo"  ? S_ISFIFO(st.st_mode)
                    : kind == "dir" ? S_ISDIR(st.st_mode)
                                    : S_ISLNK(st.st_mode))
            << c.what;
        // unlink does not remove directories, hence rmdir. The planted entry has to go in each
        // round, because several cases use the same journal path and creating it again would fail.
        if (kind == "dir")
            ::rmdir(planted.constData());
        else
            ::unlink(planted.constData());
    }
    // With the companions gone the catalogue opens again.
    EXPECT_TRUE(OpenDatabaseFile(current, path));
}

TEST_F(UntrustedFile, AFileThatCannotBeWrittenIsReadButNeverWritten)
{
    const QString zero = variant(QStringLiteral("zero.vdb"),
                                 QStringLiteral("UPDATE Volumes SET VolID = 0 WHERE VolID = 20"));
    const QString unmarked = variant(QStringLiteral("unmarked.vdb"), QStringLiteral("DROP TABLE vdb_Properties"));
    // The mode is changed only after both variants are built, since building them needs write
    // access. Root ignores these modes, which is why the child below drops it.
    for (const QString &p : {path, zero, unmarked})
        ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), 0444), 0);
    const QByteArray before = fileBytes(path), zeroBefore = fileBytes(zero), unmarkedBefore = fileBytes(unmarked);
    // A folder anyone may write: only the file's own mode stands between nobody and a write.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);

    const QString got = inChild(
        [&] {
            QStringList seen;
            PromptSeam prompt;
            Catalogue catalogue(prompt);
            DbError e;
            seen << QStringLiteral("open %1").arg(catalogue.openFile(path, &e) ? "ok" : codeName(e.code));
            if (!catalogue.database())
                return seen.join(u',');
            Database &d = *catalogue.database();
            // Reading must still work: 11 is the row count of volume 10, and -1 would mean that
            // the query failed.
            seen << QStringLiteral("files %1")
                        .arg(d.countQuery(u"rqVol_GetNbFiles", {{QStringLiteral("ParamVolID"), 10}}).value_or(-1));
            catalogue.renameVolume(10, QStringLiteral("new"), &e);
            seen << QStringLiteral("rename ") + codeName(e.code);
            catalogue.deleteVolume(10, &e);
            seen << QStringLiteral("delete ") + codeName(e.code);
            // The callback reports success, so a "refused" here comes from recordVolume and not
            // from the work handed to it.
            seen << QStringLiteral("record ")
                        + (catalogue.recordVolume(77, [](Database &) { return true; }) ? QStringLiteral("done")
                                                                                       : QStringLiteral("refused"));
            CompactDatabaseFile(&d, nullptr, &e);
            seen << QStringLiteral("compact ") + codeName(e.code);
            catalogue.closeFile();
            // The catalogue is closed just before, so the refusal to create over the existing file
            // does not depend on its being open here.
            CreateDatabaseFile(path, &e);
            seen << QStringLiteral("create ") + codeName(e.code);
            // One that needs renumbering, and one that needs its version mark: both need a
            // write, so both are refused, and the file open before stays open.
            catalogue.openFile(unmarked, &e);
            // Records both the code and the reason given to the user, which is why "read-only"
            // appears twice for this file in the expected text.
            seen << QStringLiteral("unmarked ") + codeName(e.code) + u' ' + failureReason(e);
            // The good catalogue is opened again so that there is one to keep when the next open
            // fails. The "still" entry then has to name test.vdb.
            catalogue.openFile(path, &e);
            catalogue.openFile(zero, &e);
            seen << QStringLiteral("zero ") + codeName(e.code);
            seen << QStringLiteral("still %1")
                        .arg(catalogue.database() ? QFileInfo(catalogue.database()->path()).fileName()
                                                  : QStringLiteral("none"));
            return seen.join(u',');
        },
        true);
    EXPECT_EQ(got, QStringLiteral("open ok,files 11,rename read-only,delete read-only,record refused,compact read-only,"
                                  "create read-only,unmarked read-only read-only,zero read-only,still test.vdb"));
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_EQ(fileBytes(zero), zeroBefore);
    EXPECT_EQ(fileBytes(unmarked), unmarkedBefore);
    // Hidden entries are listed too, because compaction copies have names that start with a dot.
    // Finding just the three catalogues shows that no journal or copy was left behind.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left,
              QStringList({QStringLiteral("test.vdb"), QStringLiteral("unmarked.vdb"), QStringLiteral("zero.vdb")}));
}

TEST_F(UntrustedFile, ForeignCodeInTheFileIsRefusedAtTheOpen)
{
    struct Case {
        const char *what;
        QString sql;
        DbError::Code code;
        QString subject;
    };
    // A program query stored as the engine runs it is still the program's.
    const auto engineForm = translateQuery(QString::fromLatin1(storedQueries()[20].text));
    // Counting from zero, entry 20 is rqVol_Delete, the twenty-first query of the format. A change
    // in the order of storedQueries() would break this test.
    ASSERT_TRUE(engineForm);
    // The text is placed inside a quoted SQL literal further down, so each apostrophe in it has to
    // be doubled.
    const QString engineSql = QString(engineForm->sql).replace(u'\'', QStringLiteral("''"));
    // A name the program knows must carry its own query, so rqRep_GetNbFiles with the text of
    // rqVol_Delete is refused. An unknown name passes if its text is one of the program's, as
    // rqCopy does. Differences in blanks and letter case do not count, and the engine's translated
    // form is accepted too.
    const Case cases[] = {
        {"redefined delete",
         QStringLiteral("UPDATE vdb_Queries SET Sql = 'PARAMETERS ParamVolID Long; DELETE FROM Fichiers' "
                        "WHERE Name = 'rqVol_Delete'"),
         DbError::ForeignQuery, QStringLiteral("rqVol_Delete")},
        {"attaching query",
         QStringLiteral("UPDATE vdb_Queries SET Sql = 'ATTACH ''/tmp/x'' AS x' WHERE Name = 'rqVol_GetListe1Asc'"),
         DbError::ForeignQuery, QStringLiteral("rqVol_GetListe1Asc")},
        {"another query's text",
         QStringLiteral("UPDATE vdb_Queries SET Sql = (SELECT Sql FROM vdb_Queries WHERE Name = 'rqVol_Delete') "
                        "WHERE Name = 'rqRep_GetNbFiles'"),
         DbError::ForeignQuery, QStringLiteral("rqRep_GetNbFiles")},
        {"a query of its own", QStringLiteral("INSERT INTO vdb_Queries VALUES (99, 'rqMine', 'DELETE FROM Volumes')"),
         DbError::ForeignQuery, QStringLiteral("rqMine")},
        {"trigger", QStringLiteral("CREATE TRIGGER wipe AFTER UPDATE ON Volumes BEGIN DELETE FROM Fichiers; END"),
         DbError::Refused, QStringLiteral("wipe")},
        {"view", QStringLiteral("CREATE VIEW Peek AS SELECT * FROM Fichiers"), DbError::Refused,
         QStringLiteral("Peek")},
        {"blanks and case only",
         QStringLiteral("UPDATE vdb_Queries SET Sql = 'select *\nfrom Volumes   ORDER BY VolType,  VolName' "
                        "WHERE Name = 'rqVol_GetListe1Asc'"),
         DbError::None, QString()},
        {"the engine's form",
         QStringLiteral("UPDATE vdb_Queries SET Sql = '%1' WHERE Name = 'rqVol_Delete'").arg(engineSql), DbError::None,
         QString()},
        {"the engine's form under a name of its own",
         QStringLiteral("INSERT INTO vdb_Queries VALUES (99, 'rqMineToo', '%1')").arg(engineSql), DbError::None,
         QString()},
        {"a copy under a name of its own",
         QStringLiteral(
             "INSERT INTO vdb_Queries SELECT 99, 'rqCopy', Sql FROM vdb_Queries WHERE Name = 'rqRep_GetNbReps'"),
         DbError::None, QString()},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString p = variant(QStringLiteral("v%1.vdb").arg(++n), c.sql);
        // The bytes are taken after the change and before the open, so the later comparison shows
        // whether a refused open wrote to the file.
        const QByteArray before = fileBytes(p);
        DbError e;
        const bool opened = OpenDatabaseFile(current, p, &e);
        EXPECT_EQ(e.code, c.code) << c.what << ": " << e.message.toStdString();
        EXPECT_EQ(e.subject, c.subject) << c.what;
        if (c.code != DbError::None) {
            EXPECT_FALSE(opened) << c.what;
            EXPECT_EQ(fileBytes(p), before) << c.what;
            EXPECT_TRUE(failureReason(e).contains(c.subject)) << c.what;
        } else {
            ASSERT_TRUE(opened) << c.what;
            Statement rows = current->openQuery(u"rqVol_GetListe1Asc");
            ASSERT_TRUE(rows.next()) << c.what;
            // Volume 30 comes first in the order of rqVol_GetListe1Asc. In the case that changes
            // only blanks and case, this runs the altered text itself.
            EXPECT_EQ(rows.int64(u"VolID"), 30) << c.what;
            CloseDatabase(current);
        }
    }
}

TEST_F(UntrustedFile, TheAuthorizerStopsWhatTheOpenCheckCannotSee)
{
    // A trigger added behind the check, while the file is open: its body never runs.
    ASSERT_TRUE(OpenDatabaseFile(current, path));
    // The reference belongs to the open database and is valid only while current holds it.
    Connection &c = current->connection();
    DbError e;
    EXPECT_FALSE(
        c.exec(QStringLiteral("CREATE TRIGGER wipe AFTER DELETE ON Volumes BEGIN DELETE FROM Fichiers; END"), &e));
    EXPECT_EQ(e.code, DbError::Refused) << e.message.toStdString();
    // These statements would reach other files, change the schema or weaken the journal. Each must
    // fail with Refused, not merely with some error.
    for (const char *sql : {"ATTACH 'other.db' AS other", "CREATE TEMP TABLE t (a)", "PRAGMA writable_schema = 1",
                            "PRAGMA journal_mode = OFF", "CREATE VIEW v AS SELECT 1", "DROP TABLE Fichiers"}) {
        EXPECT_FALSE(c.exec(QString::fromLatin1(sql), &e)) << sql;
        EXPECT_EQ(e.code, DbError::Refused) << sql << ": " << e.message.toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("other.db"))));

    // A stored query changed after the open is checked again before it runs.
    ASSERT_TRUE(c.exec(QStringLiteral("UPDATE vdb_Queries SET Sql = 'PARAMETERS ParamVolID Long; DELETE FROM "
                                      "Fichiers' WHERE Name = 'rqVol_Delete'")));
    // The guard lets the update of vdb_Queries through as an ordinary data write, so the stored
    // text has to be checked again when it is used. The altered text would have emptied Fichiers,
    // and the count of 8 below shows that it did not run.
    EXPECT_FALSE(DeleteVolumeRows(*current, 20, &e));
    EXPECT_EQ(e.code, DbError::ForeignQuery);
    EXPECT_EQ(current->countQuery(u"rqRep_GetNbFiles").value_or(-1), 8);

    // What the program itself does still runs: reads, writes, compaction.
    ASSERT_TRUE(c.exec(QStringLiteral("UPDATE vdb_Queries SET Sql = '%1' WHERE Name = 'rqVol_Delete'")
                           .arg(QString::fromLatin1(storedQueries()[20].text))));
    EXPECT_TRUE(DeleteVolumeRows(*current, 20, &e)) << e.message.toStdString();
    // Volume 20 holds one of the 8 files, so 7 remain once the proper text is back in place.
    EXPECT_EQ(current->countQuery(u"rqRep_GetNbFiles").value_or(-1), 7);
    EXPECT_TRUE(compactDatabase(*current, {}, &e)) << e.message.toStdString();
}

TEST_F(UntrustedFile, CompactionRemovesOnlyItsOwnStaleCopies)
{
    // Writes a small file into the catalogue's folder and returns its full path for the lists
    // below.
    auto plant = [&](const QString &name, const QByteArray &bytes = "stale") {
        const QString p = dir.filePath(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return p;
    };
    const QString target = plant(QStringLiteral("target"), "not to be touched");
    // Left by killed runs: these go.
    const QStringList stale{plant(QStringLiteral(".test.vdb.compact-Ab12Cd")),
                            plant(QStringLiteral(".test.vdb.compact-Ab12Cd-journal")),
                            plant(QStringLiteral(".test.vdb.compact-zzzzzz"))};
    // Not provably ours: these stay.
    QStringList kept{plant(QStringLiteral(".other.vdb.compact-Ab12Cd")), plant(QStringLiteral(".test.vdb.compact-x")),
                     plant(QStringLiteral("test.vdb.compact-Ab12Cd")),
                     plant(QStringLiteral(".test.vdb.compact-InUse1"))};
    // The name has the full form of a stale copy, with six characters after the dash, so being a
    // link is the only thing that keeps it.
    const QString link = dir.filePath(QStringLiteral(".test.vdb.compact-Link12"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    kept << link;
    // Only root may give a file to another user, so the case of a copy owned by someone else is
    // left out for other users.
    if (geteuid() == 0) {
        const QString others = plant(QStringLiteral(".test.vdb.compact-Other1"));
        ASSERT_EQ(::chown(QFile::encodeName(others).constData(), kNobody, kNobody), 0);
        kept << others;
    }
    // A copy another process has locked, the way the engine locks a file it writes.
    int ready[2], go[2];
    // One pipe tells the parent that the lock is in place, the other tells the holder when to
    // leave.
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    // Locks made with fcntl belong to a process and do not conflict within it, so the lock has to
    // be held by another one.
    const pid_t holder = fork();
    if (holder == 0) {
        close(ready[0]);
        // The holder drops its copy of the writing end. Otherwise its own read on that pipe would
        // never end when the parent closes the other copy.
        close(go[1]);
        const int fd = ::open(QFile::encodeName(dir.filePath(QStringLiteral(".test.vdb.compact-InUse1"))).constData(),
                              O_RDWR);
        struct flock lk {};
        lk.l_type = F_RDLCK;
        lk.l_whence = SEEK_SET;
        // SQLite marks a reader by a shared lock on 510 bytes that begin two bytes after
        // 0x40000000. Such a range may lie beyond the end of the file, so the few bytes planted
        // here are enough.
        lk.l_start = 0x40000000 + 2;
        lk.l_len = 510;
        const char ok = fd >= 0 && ::fcntl(fd, F_SETLK, &lk) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        // Blocks until the parent closes its end, which keeps the lock in place during the
        // compaction. The lock goes when the process exits.
        char c;
        (void)!read(go[0], &c, 1);
        _exit(0);
    }
    // With the parent's copy closed, a holder that dies early makes the read below return 0
    // instead of waiting forever.
    close(ready[1]);
    close(go[0]);
    // Let the holder go however this test ends.
    struct Release {
        // The ASSERT macros return from the test at once. The destructor still wakes and reaps the
        // holder on those paths.
        std::function<void()> run;
        ~Release()
        {
            if (run)
                run();
        }
    } release{[&] {
        // Closing the pipe ends the holder's read, and waitpid then collects it. The order
        // matters, because waiting first would never finish.
        close(go[1]);
        waitpid(holder, nullptr, 0);
    }};
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    ASSERT_EQ(ok, 'y');

    ASSERT_TRUE(OpenDatabaseFile(current, path));
    DbError e;
    // Compaction runs while the holder still has its lock, otherwise the copy in use would look
    // like a stale one.
    EXPECT_TRUE(compactDatabase(*current, {}, &e)) << e.message.toStdString();
    // Takes the function out of the guard and calls it, so the destructor finds it empty and does
    // not close the same descriptor a second time.
    std::exchange(release.run, nullptr)();
    for (const QString &p : stale)
        EXPECT_FALSE(QFileInfo(p).exists()) << p.toStdString();
    // exists() follows links and speaks of the target, so isSymLink is asked as well to see the
    // link itself.
    for (const QString &p : kept)
        EXPECT_TRUE(QFileInfo(p).isSymLink() || QFileInfo::exists(p)) << p.toStdString();
    // The link's target must be intact, which shows that the cleanup did not write through the
    // link.
    EXPECT_EQ(fileBytes(target), QByteArray("not to be touched"));
    // The compacted catalogue is still readable and volume 10 keeps its count of 11.
    EXPECT_EQ(ReadVolumeRecord(*current, 10)->FileCount, 11);
}

} // namespace
