// Creating, opening, checking, closing and compacting catalogue files.
#include "tests/support/CatalogueFixture.h"

#include "core/catalogue/Catalogue.h"
#include "core/common/Progress.h"
#include "core/common/Texts.h"
#include "core/common/UserPrompt.h"
#include "core/db/Schema.h"

#include <QDir>
#include <QProcess>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace korvane;
using namespace korvane::db;
using namespace korvane::db::test;

namespace {

// A child process that holds `path` open until told to go; the parent may then try it.
class Holder {
public:
    // Two pipes carry the handshake. The child tries the open, sends 'y' or 'n' on `ready`, then
    // blocks on `go`. The constructor returns only once that byte has been read, so when holding()
    // is true the file is already taken by another process.
    explicit Holder(const QString &path)
    {
        int ready[2], go[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(go), 0);
        m_pid = fork();
        if (m_pid == 0) {
            // The child has to drop its copy of go[1]: while any write end stays open, its read on
            // go[0] would not see the end of the pipe when the parent closes its own.
            close(ready[0]);
            close(go[1]);
            // `db` stays in scope across the read below, which keeps the file held. A child whose
            // open failed waits as well, so the destructor works the same way in both cases.
            auto db = Database::open(path);
            const char ok = db ? 'y' : 'n';
            (void)!write(ready[1], &ok, 1);
            // The parent never writes here. The read returns 0 when ~Holder closes the other end,
            // and also if the parent process dies.
            char c;
            (void)!read(go[0], &c, 1);
            // _exit runs no destructors and no exit handlers, so the child does not act on the
            // test framework's state it inherited; the file is released as the process ends.
            _exit(0);
        }
        // With the parent's write end closed, a child that dies before answering makes the read
        // below return 0 instead of blocking. `ok` then stays 0 and the holder counts as not
        // holding.
        close(ready[1]);
        close(go[0]);
        m_go = go[1];
        char ok = 0;
        EXPECT_EQ(read(ready[0], &ok, 1), 1);
        close(ready[0]);
        m_holding = ok == 'y';
    }
    // The close comes first because it is what lets the child go; waiting before it would block
    // for ever. Once waitpid returns the child is gone, so code after the Holder's scope finds the
    // file free.
    ~Holder()
    {
        close(m_go);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    bool holding() const { return m_holding; }

private:
    pid_t m_pid = -1;
    // Write end of the `go` pipe, owned by this object; closing it is the signal to leave.
    int m_go = -1;
    bool m_holding = false;
};

// Adds to the fixture a second database slot, filled by the open functions under test, and helpers
// that build odd files in the test folder. Tests that open `path` through `current` reset `db`
// first, because a file already held is refused as locked.
class Lifecycle : public CatalogueTest {
protected:
    // Runs after a failed ASSERT too, so a test may stop with the file open. CloseDatabase accepts
    // an empty pointer.
    void TearDown() override { CloseDatabase(current); }

    std::unique_ptr<Database> current; // the catalogue the program has open

    // A catalogue file set up by raw SQL on a fresh one, then released.
    QString variant(const QString &name, const QString &sql)
    {
        const QString p = dir.filePath(name);
        EXPECT_TRUE(CreateDatabaseFile(p));
        Connection c;
        // A bare Connection runs the SQL, because a Database open would already react to some of
        // these changes, such as adding a missing version row before the test can look at it.
        EXPECT_TRUE(c.open(p, Connection::Mode::ReadWrite, nullptr, Connection::Guard::Off));
        DbError e;
        EXPECT_TRUE(c.exec(sql, &e)) << e.message.toStdString();
        c.close();
        return p;
    }

    // The QFile closes when the function returns, so the bytes are on disk for the caller to open
    // or compare. Empty `bytes` still leave a file, of length 0.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString p = dir.filePath(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return p;
    }
};

// Each unusable file goes through both opens. Besides the error code, the test checks that
// `current` stays empty, that the bytes do not change and that no journal is left behind.
TEST_F(Lifecycle, OpenFailuresLeaveTheFileAsItWas)
{
    fillSample();
    db.reset();
    QByteArray plain;
    {
        // An SQLite database of somebody else's, without Fichiers.
        const QString other = dir.filePath(QStringLiteral("other.db"));
        Connection c;
        ASSERT_TRUE(c.open(other, Connection::Mode::CreateOrOpen, nullptr, Connection::Guard::Off));
        ASSERT_TRUE(c.exec(QStringLiteral("CREATE TABLE Things (a)")));
        c.close();
        plain = fileBytes(other);
    }
    // Read after db.reset(), so these are the bytes of a closed, complete catalogue, from which
    // the truncated case is cut.
    const QByteArray good = fileBytes(path);
    struct Case {
        const char *what;
        QString path;
        DbError::Code code;
    };
    // The files are made once and used by both opens, so the second open meets files the first has
    // already refused. The truncated one keeps the first third, SQLite's header included, so a
    // look at the signature alone would not turn it away.
    const Case cases[] = {
        {"missing", dir.filePath(QStringLiteral("missing.vdb")), DbError::NotFound},
        {"not a database", writeFile(QStringLiteral("text.vdb"), QByteArray(5000, 'x')), DbError::NotADatabase},
        {"empty", writeFile(QStringLiteral("empty.vdb"), {}), DbError::NotADatabase},
        {"truncated", writeFile(QStringLiteral("cut.vdb"), good.left(good.size() / 3)), DbError::NotADatabase},
        {"no Fichiers", writeFile(QStringLiteral("plain.vdb"), plain), DbError::NotADatabase},
        {"version 2", variant(QStringLiteral("v2.vdb"), QStringLiteral("UPDATE vdb_Properties SET Value = 2")),
         DbError::VersionTooRecent},
        {"other program", variant(QStringLiteral("app.vdb"), QStringLiteral("PRAGMA application_id = 7")),
         DbError::NotADatabase},
    };
    // The reading open gives the full open's failures, and writes no more than it.
    for (const auto open : {&OpenDatabaseFile, &OpenDatabaseFileToRead})
        for (const Case &c : cases) {
            const QByteArray before = fileBytes(c.path);
            DbError e;
            EXPECT_FALSE(open(current, c.path, &e)) << c.what;
            EXPECT_EQ(e.code, c.code) << c.what << ": " << e.message.toStdString();
            EXPECT_EQ(current, nullptr) << c.what;
            EXPECT_EQ(fileBytes(c.path), before) << c.what;
            EXPECT_FALSE(QFile::exists(c.path + QStringLiteral("-journal"))) << c.what;
            // SQLite can create a missing file while opening it, which would turn a mistyped name
            // into an empty database.
            if (c.code == DbError::NotFound) {
                EXPECT_FALSE(QFile::exists(c.path)) << "open must not create";
            }
            if (c.code == DbError::VersionTooRecent) {
                EXPECT_EQ(e.message, LoadText(15));
            }
        }
}

// `current` may change only when the new open succeeds. The pointer comparison shows the same
// object is kept, and reading volume 10 shows it still works.
TEST_F(Lifecycle, FailedOpenKeepsTheCurrentFile)
{
    fillSample();
    db.reset();
    ASSERT_TRUE(OpenDatabaseFile(current, path));
    Database *held = current.get();
    const QString v2 = variant(QStringLiteral("v2.vdb"), QStringLiteral("UPDATE vdb_Properties SET Value = 2"));
    EXPECT_FALSE(OpenDatabaseFile(current, v2));
    ASSERT_EQ(current.get(), held);
    EXPECT_EQ(ReadVolumeRecord(*current, 10)->FileCount, 11);
    // Opening the current file again works (it is not "locked by ourselves").
    EXPECT_TRUE(OpenDatabaseFile(current, QDir(dir.path()).filePath(QStringLiteral("./test.vdb"))));
    EXPECT_TRUE(CloseDatabase(current));
    EXPECT_EQ(current, nullptr);
    EXPECT_TRUE(CloseDatabase(current)); // nothing open
}

// The first open writes the version mark. The bytes are then compared across a second open and
// close, which would reveal an open that writes the mark every time.
TEST_F(Lifecycle, MissingVersionIsAddedOnce)
{
    db.reset();
    const QString p = variant(QStringLiteral("old.vdb"), QStringLiteral("DROP TABLE vdb_Properties"));
    ASSERT_TRUE(OpenDatabaseFile(current, p));
    EXPECT_EQ(current->property(QStringLiteral("VerVdb")), QVariant::fromValue<qint64>(1));
    ASSERT_TRUE(CloseDatabase(current));
    // Read after the close, so that whatever the first open wrote is in the file.
    const QByteArray after = fileBytes(p);
    ASSERT_TRUE(OpenDatabaseFile(current, p));
    ASSERT_TRUE(CloseDatabase(current));
    EXPECT_EQ(fileBytes(p), after);
    // Same when only the row is missing.
    const QString q = variant(QStringLiteral("norow.vdb"), QStringLiteral("DELETE FROM vdb_Properties"));
    ASSERT_TRUE(OpenDatabaseFile(current, q));
    EXPECT_EQ(current->property(QStringLiteral("VerVdb")), QVariant::fromValue<qint64>(1));
}

// The lock is tested in both directions: first another process holds the file and this one is
// refused, then this one holds it and the command line program is refused.
TEST_F(Lifecycle, FileIsLockedFromTheOpenOn)
{
    db.reset();
    {
        // The end of this block destroys the Holder, which waits for its child; only then can the
        // open that follows succeed.
        Holder other(path);
        ASSERT_TRUE(other.holding());
        DbError e;
        EXPECT_FALSE(OpenDatabaseFile(current, path, &e));
        EXPECT_EQ(e.code, DbError::Locked) << e.message.toStdString();
        // Nor may a new file replace it.
        EXPECT_FALSE(CreateDatabaseFile(path, &e));
        EXPECT_EQ(e.code, DbError::Locked);
    }
    // Held here: korvane-cli, a second program, is refused with the program's message.
    ASSERT_TRUE(OpenDatabaseFile(current, path));
    QProcess cli;
    cli.start(QStringLiteral(KORVANE_CLI_PATH), {QStringLiteral("info"), path});
    // Limited to 20 seconds, so a program that waits for the lock instead of giving up fails the
    // test rather than hanging it.
    ASSERT_TRUE(cli.waitForFinished(20000));
    EXPECT_EQ(cli.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(cli.readAllStandardError()).trimmed(),
              LoadText(1318) + QStringLiteral(" : ") + path + QStringLiteral(" (in use by another program)"));
}

// Readers of the file may share it while nothing has to be written at the open: a second
// reader gets in, a writer does not. An open that must write takes the file as the full
// open does, and writes what it writes.
TEST_F(Lifecycle, AReadingOpenSharesTheFileUnlessTheOpenMustWrite)
{
    fillSample();
    db.reset();
    // `shared` decides every expectation in the loop: whether the first connection is read-only,
    // whether a second reader gets in and whether the bytes stay as they were.
    const struct {
        const char *what;
        const char *sql; // made of the sample
        bool shared;
        qint32 volume; // where the sample's volume 10 is after the open
    } cases[] = {
        {"nothing to write", "", true, 10},
        {"no version mark", "DROP TABLE vdb_Properties", false, 10},
        {"no version row", "DELETE FROM vdb_Properties", false, 10},
        {"a volume numbered 0", "UPDATE Volumes SET VolID = 0 WHERE VolID = 10", false, 51},
    };
    // Numbers the copies read0.vdb to read3.vdb, so each case starts from the untouched sample and
    // not from what an earlier open wrote.
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString p = dir.filePath(QStringLiteral("read%1.vdb").arg(n++));
        ASSERT_TRUE(QFile::copy(path, p));
        if (*c.sql) {
            Connection raw;
            ASSERT_TRUE(raw.open(p, Connection::Mode::ReadWrite, nullptr, Connection::Guard::Off));
            ASSERT_TRUE(raw.exec(QString::fromLatin1(c.sql)));
            raw.close();
        }
        // Taken after the raw SQL, so the comparison at the end of the case measures only what the
        // opens wrote.
        const QByteArray before = fileBytes(p);
        DbError e;
        ASSERT_TRUE(OpenDatabaseFileToRead(current, p, &e)) << e.message.toStdString();
        EXPECT_EQ(current->connection().isReadOnly(), c.shared);
        std::unique_ptr<Database> second;
        EXPECT_EQ(OpenDatabaseFileToRead(second, p, &e), c.shared) << e.message.toStdString();
        if (c.shared) {
            ASSERT_TRUE(second);
            EXPECT_TRUE(second->connection().isReadOnly());
            EXPECT_EQ(ReadVolumeRecord(*second, 10)->FileCount, 11);
            // The second reader can read volume 10 but must be refused as soon as it asks to
            // write, with a code of its own and not Locked.
            EXPECT_FALSE(current->requireWritable(&e));
            EXPECT_EQ(e.code, DbError::ReadOnly);
        } else {
            EXPECT_EQ(e.code, DbError::Locked) << e.message.toStdString();
        }
        // A full open is refused in all four cases, whether the first open shares the file or has
        // it alone.
        EXPECT_FALSE(Database::open(p, &e));
        EXPECT_EQ(e.code, DbError::Locked) << e.message.toStdString();
        // True in every case: the version row was either there already or has been added by the
        // open. Likewise no volume 0 may remain.
        EXPECT_EQ(current->property(QStringLiteral("VerVdb")), QVariant::fromValue<qint64>(1));
        EXPECT_FALSE(ReadVolumeRecord(*current, 0));
        const auto moved = ReadVolumeRecord(*current, c.volume);
        ASSERT_TRUE(moved);
        EXPECT_EQ(moved->FileCount, 11);
        // Both connections have to go before the file is compared and opened again. Where the
        // second open was refused the pointer is empty and the reset does nothing.
        second.reset();
        ASSERT_TRUE(CloseDatabase(current));
        // Works both ways: a shared open must leave the bytes identical, and an open that had to
        // write must have changed them.
        EXPECT_EQ(fileBytes(p) == before, c.shared);
        // Released at the close.
        EXPECT_TRUE(Database::open(p));
    }
    // A file the window holds stays its own.
    Holder other(path);
    ASSERT_TRUE(other.holding());
    DbError e;
    EXPECT_FALSE(OpenDatabaseFileToRead(current, path, &e));
    EXPECT_EQ(e.code, DbError::Locked) << e.message.toStdString();
    EXPECT_EQ(current, nullptr);
}

// A connection beside the one that holds the file reads it on another thread without a lock
// of its own, whatever the name's characters; only the file itself, and only while its holder
// is settled (no transaction open).
TEST_F(Lifecycle, ASideReaderReadsTheHeldFileAndNoOther)
{
    fillSample();
    db.reset();
    // In an SQLite URI `?` starts the parameters, `#` the fragment, and `%41` decodes to `A`. If
    // the name went into a URI unescaped, SQLite would look for a file called `a`.
    const QString p = dir.filePath(QStringLiteral("a?b#c%41 d.vdb"));
    ASSERT_TRUE(QFile::copy(path, p));
    ASSERT_TRUE(OpenDatabaseFile(current, p));
    // Gives "rows sum", or an empty string when the statement cannot be prepared or stepped. The
    // sum is there because the update below changes sizes but not the number of rows.
    auto count = [](Connection &c) {
        Statement st = c.prepare(QStringLiteral("SELECT count(*), sum(FicSize) FROM Fichiers"));
        return st.isValid() && st.next() ? QString("%1 %2").arg(st.int64(0)).arg(st.int64(1)) : QString();
    };
    const QString rows = count(current->connection());
    ASSERT_FALSE(rows.isEmpty());
    SideReadStamp stamp = current->sideReadStamp();
    ASSERT_TRUE(stamp.valid());
    QString read;
    // The side connection is opened, used and destroyed on the new thread; only the stamp comes
    // from the holder's side. `read` stays empty if the open is refused, and the join completes
    // before it is compared.
    std::thread([&] {
        Connection side;
        if (side.openSideReader(stamp))
            read = count(side);
    }).join();
    EXPECT_EQ(read, rows);
    // What the holder commits is in the file for the next reader.
    ASSERT_TRUE(current->connection().exec(QStringLiteral("UPDATE Fichiers SET FicSize = FicSize + 1")));
    const QString changed = count(current->connection());
    ASSERT_NE(changed, rows);
    stamp = current->sideReadStamp();
    Connection side;
    ASSERT_TRUE(side.openSideReader(stamp));
    EXPECT_EQ(count(side), changed);
    // Closed so that the same object can try the replaced file at the end, where isOpen() must
    // then be false.
    side.close();
    // Not while a transaction of the holder is open: its pages may be half in the file.
    ASSERT_TRUE(current->connection().exec(QStringLiteral("BEGIN")));
    // BEGIN alone, with nothing written yet, is enough to make the stamp invalid.
    EXPECT_FALSE(current->sideReadStamp().valid());
    ASSERT_TRUE(current->connection().exec(QStringLiteral("ROLLBACK")));
    // Another file put under the name, even a copy of the same bytes, is not read in its place.
    const QString other = dir.filePath(QStringLiteral("other.vdb"));
    ASSERT_TRUE(QFile::copy(p, other));
    // ::rename replaces an existing target, which QFile::rename refuses to do. The holder keeps
    // the old file open while the name now leads to another one with equal bytes, so only the
    // identity of the file can tell them apart.
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(p).constData()), 0);
    EXPECT_FALSE(side.openSideReader(stamp));
    EXPECT_FALSE(side.isOpen());
}

// The open itself moves volume 0 and its two entries to number 51. Volume 0 is then gone, and
// volume 10 keeps its 11 entries.
TEST_F(Lifecycle, VolumeZeroGetsANumberOfItsOwn)
{
    fillSample();
    addVolume(volume(0, QStringLiteral("zero"), 3));
    addFile(entry(QStringLiteral("z1"), false, 0, 0, 0, 0, day(2020, 1, 1)));
    addFile(entry(QStringLiteral("z2"), false, 0, 0, 0, 0, day(2020, 1, 1)));
    db.reset();
    ASSERT_TRUE(OpenDatabaseFile(current, path));
    Database &d = *current;
    EXPECT_FALSE(ReadVolumeRecord(d, 0));
    const auto renumbered = ReadVolumeRecord(d, 51);
    ASSERT_TRUE(renumbered);
    EXPECT_EQ(renumbered->VolName, u"zero");
    EXPECT_EQ(renumbered->FileCount, 2);
    EXPECT_EQ(ReadVolumeRecord(d, 10)->FileCount, 11);
}

TEST_F(Lifecycle, RenumberingWhenNoLargerNumberExists)
{
    // 2147483647 is the largest signed 32-bit number, so one more than the highest would overflow.
    // With 1 and 2 taken as well, volume 0 gets the lowest free number, 3.
    addVolume(volume(2147483647, QStringLiteral("top"), 3));
    addVolume(volume(1, QStringLiteral("one"), 3));
    addVolume(volume(2, QStringLiteral("two"), 3));
    addVolume(volume(0, QStringLiteral("zero"), 3));
    db.reset();
    ASSERT_TRUE(OpenDatabaseFile(current, path));
    const auto v = ReadVolumeRecord(*current, 3);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->VolName, u"zero");
}

TEST_F(Lifecycle, CreatingOverTheOpenFileFails)
{
    fillSample();
    db.reset();
    ASSERT_TRUE(OpenDatabaseFile(current, path));
    const QByteArray before = fileBytes(path);
    const QString link = dir.filePath(QStringLiteral("link.vdb"));
    ASSERT_TRUE(QFile::link(path, link));
    const QString hard = dir.filePath(QStringLiteral("hard.vdb"));
    // A hard link is a second name with no trace of the first in its path. Resolving paths handles
    // `./` and the symbolic link, but this one shows only by comparing the files themselves.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(hard).constData()), 0);
    for (const QString &p : {path, QDir(dir.path()).filePath(QStringLiteral("./test.vdb")), link, hard}) {
        DbError e;
        // The third argument is the database now open, against which the target is compared.
        EXPECT_FALSE(CreateDatabaseFile(p, &e, current.get())) << p.toStdString();
        EXPECT_EQ(e.code, DbError::SameFile);
    }
    // Unchanged bytes show that the refusal comes before anything is removed or emptied.
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_EQ(ReadVolumeRecord(*current, 10)->FileCount, 11);
}

// Here the caller does not pass the open database: Catalogue has to bring in its own. After
// closeFile() the same path can be created over.
TEST_F(Lifecycle, TheCatalogueRefusesToCreateOverTheFileItHasOpen)
{
    db.reset();
    PromptSeam seam;
    Catalogue catalogue(seam);
    ASSERT_TRUE(catalogue.openFile(path));
    DbError e;
    EXPECT_FALSE(catalogue.createFile(path, &e));
    EXPECT_EQ(e.code, DbError::SameFile);
    EXPECT_FALSE(catalogue.create(path));
    ASSERT_TRUE(catalogue.closeFile());
    EXPECT_TRUE(catalogue.create(path)); // closed, it is a file like any other
}

TEST_F(Lifecycle, CreateReplacesAFileAndItsStaleJournal)
{
    db.reset();
    const QString p = writeFile(QStringLiteral("junk.vdb"), QByteArray(100, 'j'));
    // SQLite takes a `-journal` file beside a database as belonging to it and may try to roll it
    // back. A leftover one must therefore go together with the file it came with.
    writeFile(QStringLiteral("junk.vdb-journal"), QByteArray(4096, 'k'));
    ASSERT_TRUE(CreateDatabaseFile(p));
    EXPECT_FALSE(QFile::exists(p + QStringLiteral("-journal")));
    ASSERT_TRUE(OpenDatabaseFile(current, p));
    // Counting the stored queries shows that a full catalogue was built, not just an empty file
    // put in place.
    EXPECT_EQ(current->queryNames().size(), 34);
}

// In a sticky folder another user's database cannot be removed, though it can be written:
// creating a catalogue there must fail instead of building the schema inside it.
TEST_F(Lifecycle, CreateFailsOverAFileThatCannotBeRemoved)
{
    // Only root can make files that a different user then meets, and only root can switch to that
    // user in the child.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to set up a file of another owner";
    db.reset();
    const QString shared = dir.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkdir(shared));
    const QString other = shared + QStringLiteral("/other.db");
    {
        Connection c;
        ASSERT_TRUE(c.open(other, Connection::Mode::CreateOrOpen, nullptr, Connection::Guard::Off));
        ASSERT_TRUE(c.exec(QStringLiteral("CREATE TABLE Things (a)")));
    }
    // The three modes make the situation: the test folder can be entered by others, the database
    // can be written by anyone, and the sticky bit on `shared` keeps anyone but an owner or root
    // from removing it.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(other).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QByteArray before = fileBytes(other);
    const pid_t pid = fork();
    if (pid == 0) {
        // The group goes first: once the user id is no longer root's, setgid would be refused.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        DbError e;
        // Exit codes tell the parent what happened: 0 is the expected refusal with Io, 1 means the
        // file was created over, 3 is a different error, and 2 above means the user could not be
        // changed.
        _exit(CreateDatabaseFile(other, &e) ? 1 : e.code == DbError::Io ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(fileBytes(other), before);
}

TEST_F(Lifecycle, AKilledTransactionLeavesNoTrace)
{
    fillSample();
    // Closed before the fork, because an SQLite connection must not be carried into a child
    // process.
    db.reset();
    const pid_t pid = fork();
    if (pid == 0) {
        auto d = Database::open(path);
        if (!d)
            _exit(3);
        // The child does the most disruptive work in one transaction: it deletes the rows of
        // volume 10, drops the indexes for a bulk insert and adds 20000 rows to volume 20, all
        // without a commit.
        Transaction tx(d->connection());
        DeleteVolumeRows(*d, 10);
        FileInserter ins(tx, FileInserter::Indexes::RebuildOnCommit);
        for (int i = 0; i < 20000; ++i)
            ins.insert(entry(QStringLiteral("n%1").arg(i), false, 0, 0, 20, i, day(2020, 1, 1)));
        // SIGKILL cannot be caught, so no destructor runs and the child rolls nothing back; that
        // is left to the next open. Had the child got past this or failed earlier, it would exit
        // normally and WIFSIGNALED would be false.
        raise(SIGKILL);
        _exit(4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(OpenDatabaseFile(current, path));
    Database &d = *current;
    // 11 shows the deleted rows are back, 1 that none of the 20000 stayed, and the five indexes
    // that their dropping was undone too.
    EXPECT_EQ(ReadVolumeRecord(d, 10)->FileCount, 11);
    EXPECT_EQ(ReadVolumeRecord(d, 20)->FileCount, 1);
    EXPECT_EQ(d.connection().indexes(QStringLiteral("Fichiers")).size(), 5);
    Statement check = d.connection().prepare(QStringLiteral("PRAGMA integrity_check"));
    // integrity_check returns the single row "ok" when it finds nothing wrong, otherwise one row
    // per problem.
    ASSERT_TRUE(check.next());
    EXPECT_EQ(check.text(0), u"ok");
}

TEST_F(Lifecycle, ClosingFinalizesStatementsStillOpen)
{
    fillSample();
    // Left in the middle of its rows on purpose: sqlite3_close refuses while a statement is
    // unfinalized, so close() has to deal with it. Afterwards the statement and the closed
    // database must report errors, not rows.
    Statement rows = db->openQuery(u"rqVol_GetListe1Asc");
    ASSERT_TRUE(rows.next());
    ASSERT_TRUE(db->close());
    EXPECT_FALSE(rows.next());
    EXPECT_TRUE(rows.error());
    DbError e;
    EXPECT_FALSE(GetVolReelName(*db, 10, &e));
    EXPECT_TRUE(e);
}

// The checksum of every row of both tables.
QByteArray contents(Database &d)
{
    // Sorting by key makes the result independent of where rows lie in the file, which compaction
    // changes. The tab after each value keeps neighbours apart: "ab","c" and "a","bc" hash
    // differently.
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (const char *sql : {"SELECT * FROM Volumes ORDER BY VolID", "SELECT * FROM Fichiers ORDER BY FicID"}) {
        Statement st = d.connection().prepare(QString::fromLatin1(sql));
        while (st.next())
            for (int i = 0; i < st.columnCount(); ++i)
                h.addData(st.displayText(i).toUtf8() + '\t');
    }
    return h.result();
}

TEST_F(Lifecycle, CompactionKeepsEveryRowAndThePath)
{
    fillSample();
    ASSERT_TRUE(korvane::test::fillCatalogue(*db, [](korvane::test::CatalogueWriter &w) {
        for (int i = 0; i < 5000; ++i)
            w.entry(entry(QStringLiteral("bulk%1").arg(i), false, 0, 0, 30, i, day(2020, 1, 1)));
        return true;
    }));
    // Deleting the 5000 rows just added leaves free pages in the file, which gives compaction
    // something to give back; the size check below depends on it.
    ASSERT_TRUE(DeleteVolumeRows(*db, 30));
    const QByteArray before = contents(*db);
    const qint64 sizeBefore = QFileInfo(path).size();
    db.reset();
    ASSERT_TRUE(OpenDatabaseFile(current, path));
    // Compaction closes and reopens the file inside the same Database object, so pointers that
    // callers hold must stay valid.
    Database *held = current.get();
    DbError e;
    ASSERT_TRUE(CompactDatabaseFile(current.get(), nullptr, &e)) << e.message.toStdString();
    EXPECT_EQ(current.get(), held);
    EXPECT_TRUE(current->isOpen());
    EXPECT_EQ(current->path(), QFileInfo(path).absoluteFilePath());
    EXPECT_EQ(contents(*current), before);
    EXPECT_LT(QFileInfo(path).size(), sizeBefore);
    // The copy keeps the header's application id, by which desktops tell a catalogue from
    // any SQLite file.
    EXPECT_EQ(fileBytes(path).mid(68, 4), QByteArray("KVDB"));
    // The test database must be the only file left, hidden ones included: no temporary copy and no
    // journal.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"test.vdb"}));
    EXPECT_EQ(current->queryNames().size(), 34);
    {
        Holder other(path); // still held exclusively after the reopen
        EXPECT_FALSE(other.holding());
    }
}

TEST_F(Lifecycle, CompactionThroughALinkReplacesTheFileAndKeepsItsMode)
{
    fillSample();
    const QByteArray before = contents(*db);
    db.reset();
    // Compaction puts a new file in place of the old one, and a new file would get default
    // permissions unless the mode is carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    const QString link = dir.filePath(QStringLiteral("link.vdb"));
    ASSERT_TRUE(QFile::link(path, link));
    ASSERT_TRUE(OpenDatabaseFile(current, link));
    DbError e;
    ASSERT_TRUE(CompactDatabaseFile(current.get(), nullptr, &e)) << e.message.toStdString();
    // The new file has to go to the link's target. Moving it onto the link's own name would turn
    // the link into a regular file and leave the old catalogue uncompacted.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contents(*current), before);
    ASSERT_TRUE(CloseDatabase(current));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(link).constData(), &st), 0);
    // The mask drops the file type bits from st_mode. ::stat follows the link, so this is the mode
    // of the target.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_TRUE(OpenDatabaseFile(current, path));
    EXPECT_EQ(contents(*current), before);
}

TEST_F(Lifecycle, CompactionFailingAtTheMoveLosesNothing)
{
    fillSample();
    const QByteArray before = contents(*db);
    const QByteArray bytes = fileBytes(path);
    CompactOptions options;
    // Takes the place of the final move and reports failure, so the error comes when the compacted
    // copy is already made.
    options.move = [](const QString &, const QString &) { return false; };
    DbError e;
    EXPECT_FALSE(compactDatabase(*db, options, &e));
    EXPECT_EQ(e.code, DbError::Io);
    EXPECT_TRUE(db->isOpen());
    EXPECT_EQ(contents(*db), before);
    EXPECT_EQ(fileBytes(path), bytes);
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*compact*")}, QDir::Files | QDir::Hidden), QStringList());
    // A write, to show that the database is not merely open but was given back writable.
    EXPECT_TRUE(RenameVolume(*db, 10, QStringLiteral("still usable")));
}

TEST_F(Lifecycle, CompactionCanBeCancelled)
{
    fillSample();
    ASSERT_TRUE(korvane::test::fillCatalogue(*db, [](korvane::test::CatalogueWriter &w) {
        for (int i = 0; i < 2000; ++i)
            w.entry(entry(QStringLiteral("bulk%1").arg(i), false, 0, 0, 30, i, day(2020, 1, 1)));
        return true;
    }));
    // Cancels the first time the compaction yields, so the copy is given up early. The error must
    // be Cancelled, the database must stay open and the partial copy must be gone.
    struct Stop : Progress {
        void yield() override { cancel(); }
    } stop;
    CompactOptions options;
    options.progress = &stop;
    DbError e;
    EXPECT_FALSE(compactDatabase(*db, options, &e));
    EXPECT_EQ(e.code, DbError::Cancelled) << e.message.toStdString();
    EXPECT_TRUE(db->isOpen());
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*compact*")}, QDir::Files | QDir::Hidden), QStringList());
}

} // namespace
