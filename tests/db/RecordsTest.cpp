// Volume and file records, node keys, and the bulk insert path.
#include "tests/support/CatalogueFixture.h"

#include "core/db/DateTimeValue.h"
#include "core/db/NodeKey.h"

#include <optional>

using namespace korvane::db;
using namespace korvane::db::test;

namespace {

// Exercises the record layer of a catalogue: reading and writing node keys, looking up, renaming
// and deleting volumes, nesting transactions, and loading file rows in bulk through FileInserter.
// Most database tests call fillSample() first and take volume 10, named Beta with 11 file rows, as
// the known state that a rollback must bring back. The bulk tests open a Transaction, build a
// FileInserter on it, insert or queue rows, flush, then commit or roll back. Where foreign keys
// are switched off, that happens before the transaction opens, because the switch has no effect
// inside one.
TEST(NodeKey, MakesAndReadsSignedHexadecimalKeys)
{
    // A key is one letter followed by the number's 32-bit pattern in uppercase hexadecimal without
    // leading zeros. 26 is 1*16 + 10, hence 1A, and -1 has all 32 bits set, hence eight Fs instead
    // of a minus sign.
    EXPECT_EQ(volumeKey(26), u"V1A");
    EXPECT_EQ(volumeKey(-1), u"VFFFFFFFF");
    EXPECT_EQ(volumeKey(std::numeric_limits<qint32>::min()), u"V80000000");
    EXPECT_EQ(folderKey(0), u"D0");
    EXPECT_EQ(fileKey(255), u"LFF");
    // An expected nullopt means that the key must be refused, which differs from a key that
    // carries the number 0.
    struct Case {
        const char *key;
        std::optional<qint32> number;
    };
    // Reading is more lenient than writing: lowercase digits and leading zeros are taken, so Lff
    // gives 255 and V0000001A gives 26. The pattern must fit 32 bits: 80000000 is the smallest
    // qint32, while 100000000 needs a 33rd bit and is refused. A minus sign, a letter without
    // digits and a digit beyond F are refused too.
    const Case cases[] = {{"V1A", 26},
                          {"VFFFFFFFF", -1},
                          {"V7FFFFFFF", 2147483647},
                          {"D80000000", std::numeric_limits<qint32>::min()},
                          {"Lff", 255},
                          {"V0000001A", 26},
                          {"V", std::nullopt},
                          {"V1G", std::nullopt},
                          {"V-1", std::nullopt},
                          {"V100000000", std::nullopt},
                          {"Main", std::nullopt},
                          {"", std::nullopt}};
    for (const Case &c : cases)
        EXPECT_EQ(keyNumber(QString::fromLatin1(c.key)), c.number) << c.key;
    // Main has a kind although keyNumber() finds no number in it, so a caller has to look at the
    // kind before it asks for a number. An unknown letter is refused even when valid digits follow
    // it.
    EXPECT_EQ(parseNodeKey(u"Main")->kind, NodeKind::Main);
    EXPECT_EQ(parseNodeKey(u"D1F")->kind, NodeKind::Folder);
    EXPECT_FALSE(parseNodeKey(u"X12"));
}

class Records : public CatalogueTest {};

// The two getters of a single field answer an unknown volume with empty text, while the record
// readers return no record and set NotFound. Only the record readers therefore tell a missing
// volume from an empty field.
TEST_F(Records, LookupsByIdentity)
{
    fillSample();
    // The apostrophe in the label would end an SQL literal if the value were pasted into a
    // statement. The total size of 5.5e9 is beyond 32 bits and must come back unchanged.
    addVolume(volume(26, QStringLiteral("disk"), 2, 5.5e9, 1e9, QStringLiteral("G"), QStringLiteral("exFAT"),
                     QStringLiteral("MY'DISK")));
    EXPECT_EQ(GetVolReelName(*db, 26), u"MY'DISK");
    EXPECT_EQ(GetVolLetterDrive(*db, 26), u"G");
    EXPECT_EQ(GetVolReelName(*db, 99), u"");
    EXPECT_EQ(GetVolLetterDrive(*db, 99), u"");

    const auto v = ReadVolumeRecord(*db, 10);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->VolName, u"Beta");
    EXPECT_EQ(v->VolType, 3);
    EXPECT_EQ(v->VolTotalSize, 500);
    EXPECT_EQ(v->VolDateInsertion, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    // Volumes has no column for this number; it is the count of the Fichiers rows that belong to
    // the volume, folders included.
    EXPECT_EQ(v->FileCount, 11);
    EXPECT_EQ(ReadVolumeRecord(*db, 26)->VolTotalSize, 5.5e9);
    DbError e;
    EXPECT_FALSE(ReadVolumeRecord(*db, 99, &e));
    EXPECT_EQ(e.code, DbError::NotFound);

    const auto f = ReadFileRecord(*db, docs);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->FicShortName, u"Docs");
    EXPECT_TRUE(f->FicDirectory);
    EXPECT_EQ(f->FicAttribute, 16);
    EXPECT_EQ(f->VolID, 10);
    EXPECT_FALSE(ReadFileRecord(*db, 12345, &e));
    EXPECT_EQ(e.code, DbError::NotFound);
}

TEST_F(Records, RenameVolume)
{
    fillSample();
    EXPECT_TRUE(RenameVolume(*db, 10, QStringLiteral("Nouveau nom")));
    EXPECT_EQ(ReadVolumeRecord(*db, 10)->VolName, u"Nouveau nom");
    DbError e;
    EXPECT_FALSE(RenameVolume(*db, 99, QStringLiteral("x"), &e));
    EXPECT_EQ(e.code, DbError::NotFound);
    // A volume name holds at most 50 characters, so 51 is the shortest length refused. It is
    // reported as InvalidArgument, apart from the NotFound of a missing volume.
    EXPECT_FALSE(RenameVolume(*db, 10, QString(51, u'x'), &e));
    EXPECT_EQ(e.code, DbError::InvalidArgument);
    // Neither failed call may have touched the row, so the name is still the one from the
    // successful rename.
    EXPECT_EQ(ReadVolumeRecord(*db, 10)->VolName, u"Nouveau nom");
}

TEST_F(Records, DeleteVolumeByKey)
{
    fillSample();
    addVolume(volume(26, QStringLiteral("disk"), 2));
    addFile(entry(QStringLiteral("f"), false, 0, 0, 26, 0, day(2020, 1, 1)));
    // A negative VolID checks the path from key to row: VFFFFFFFF has to reach the row numbered
    // -1, not look for 4294967295.
    addVolume(volume(-1, QStringLiteral("minus one"), 2));
    addFile(entry(QStringLiteral("g"), false, 0, 0, -1, 0, day(2020, 1, 1)));
    // Deleting a volume takes its file rows along, so both tables are checked for the number.
    EXPECT_TRUE(DeleteVolume(*db, u"V1A"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Volumes WHERE VolID = 26")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Fichiers WHERE VolID = 26")), 0);
    EXPECT_TRUE(DeleteVolume(*db, u"VFFFFFFFF"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Fichiers WHERE VolID = -1")), 0);
    EXPECT_TRUE(DeleteVolume(*db, u"V12345"));              // no such volume: nothing to do
    // DA carries the number 10 behind the folder letter, so a delete that looked only at the
    // number would remove Beta. Malformed keys return false, whereas a well-formed key of an
    // absent volume succeeds.
    for (const char *bad : {"Vxyz", "V", "DA", "Main", ""}) // a folder key must not delete volume 10
        EXPECT_FALSE(DeleteVolume(*db, QString::fromLatin1(bad))) << bad;
    EXPECT_EQ(ReadVolumeRecord(*db, 10)->FileCount, 11);
}

TEST_F(Records, Counters)
{
    fillSample();
    // A row is either a file or a folder, so the two counts must add up to the whole table; a row
    // missed by both or counted twice would break the sum.
    EXPECT_EQ(*CountFiles(*db) + *CountFolders(*db), scalar(QStringLiteral("SELECT count(*) FROM Fichiers")));
    EXPECT_EQ(CountFolders(*db), 4);
    EXPECT_EQ(CountVolumesOfType(*db, 3), 4);
    // A type that no volume has gives a count of 0, not a failure.
    EXPECT_EQ(CountVolumesOfType(*db, 6), 0);
}

// The label is compared without regard to case, accented letters included, but accents still
// count. Searching for L'été on drive D finds volumes 1 and 2, whose labels and drive letters
// differ only in case. Volume 3 has the label but is on drive E, and volume 4 is spelled without
// accents.
TEST_F(Records, ListVolumesByLabel)
{
    addVolume(
        volume(1, QStringLiteral("one"), 3, 1, 1, QStringLiteral("D"), QStringLiteral("x"), QStringLiteral("L'ÉTÉ")));
    addVolume(
        volume(2, QStringLiteral("two"), 2, 1, 1, QStringLiteral("d"), QStringLiteral("x"), QStringLiteral("l'été")));
    addVolume(
        volume(3, QStringLiteral("three"), 3, 1, 1, QStringLiteral("E"), QStringLiteral("x"), QStringLiteral("L'ÉTÉ")));
    addVolume(
        volume(4, QStringLiteral("four"), 3, 1, 1, QStringLiteral("D"), QStringLiteral("x"), QStringLiteral("L'ETE")));
    const auto found = ListVolumesByLabel(*db, QStringLiteral("L'été"), QStringLiteral("D"));
    ASSERT_TRUE(found);
    QList<qint32> ids;
    for (const auto &v : *found)
        ids << v.VolID;
    EXPECT_EQ(ids, QList<qint32>({1, 2}));
    EXPECT_EQ(found->first().VolName, u"one");
    EXPECT_EQ(found->first().VolType, 3);
    // The quote in the argument has to stay part of the label. As SQL it would match every row; as
    // text it matches no label, so the list is empty.
    EXPECT_TRUE(ListVolumesByLabel(*db, QStringLiteral("' OR 1=1 --"), QStringLiteral("D"))->isEmpty());
}

// Recording a disk again: delete the old rows, write the new ones, all in one transaction.
TEST_F(Records, RecordingAgainCommitsOrRollsBackAsAWhole)
{
    fillSample();
    // The ASSERT macros return from the function they stand in and need it to be void, so a
    // failure in here ends this lambda but not the test around it.
    const auto record = [&](FileInserter::Indexes mode, bool commit) {
        DbError e;
        Transaction tx(db->connection(), &e);
        ASSERT_TRUE(tx.isActive()) << e.message.toStdString();
        // The old rows go first because VolID is the primary key: a second volume 10 could not be
        // inserted while the old one stands.
        ASSERT_TRUE(DeleteVolumeRows(*db, 10, &e));
        ASSERT_TRUE(InsertVolumeRow(*db, volume(10, QStringLiteral("rescanned"), 3), &e));
        FileInserter ins(tx, mode, &e);
        ASSERT_TRUE(ins.isValid()) << e.message.toStdString();
        EXPECT_EQ(ins.rebuildsIndexes(), mode == FileInserter::Indexes::RebuildOnCommit);
        // insert() returns the FicID of the new row, or 0 on failure. The root's number is needed
        // at once as the parent of the 300 files.
        const qint32 root = ins.insert(entry(QStringLiteral("root"), true, 16, 0, 10, 0, day(2020, 1, 1)), &e);
        ASSERT_NE(root, 0) << e.message.toStdString();
        for (int i = 0; i < 300; ++i)
            ASSERT_NE(ins.insert(entry(QStringLiteral("f%1").arg(i), false, 32, root, 10, i, day(2020, 1, 1)), &e), 0);
        // A bad row fails alone and the transaction goes on.
        EXPECT_EQ(ins.insert(entry(QString(129, u'n'), false, 0, root, 10, 0, day(2020, 1, 1)), &e), 0);
        // The name has 129 characters, one more than the column takes.
        EXPECT_EQ(e.code, DbError::InvalidArgument);
        // Volume 999 does not exist, so the reference to Volumes refuses the row.
        EXPECT_EQ(ins.insert(entry(QStringLiteral("orphan"), false, 0, 0, 999, 0, day(2020, 1, 1)), &e), 0);
        // The root and 300 files make 301; the two refused rows are not counted.
        EXPECT_EQ(ins.inserted(), 301);
        // Without a commit the Transaction is destroyed while still active, and that rolls
        // everything back. The inserter was declared after it and so is destroyed before it.
        if (commit) {
            ASSERT_TRUE(tx.commit(&e)) << e.message.toStdString();
        }
    };
    const auto indexNames = [&] {
        QStringList out;
        for (const auto &ix : db->connection().indexes(QStringLiteral("Fichiers")))
            out << ix.name;
        return out;
    };
    // Taken before the first recording, so that later lists are compared with the indexes of an
    // untouched file, in the same order.
    const QStringList formatIndexes = indexNames();
    // Names alone would not show an index recreated with another definition, so the CREATE
    // statements are compared as well. group_concat skips the NULL sql of the indexes that the
    // engine makes by itself.
    const auto sqlOfIndexes = [&] {
        Statement st = db->connection().prepare(
            QStringLiteral("SELECT group_concat(sql, ';') FROM sqlite_schema WHERE type = 'index'"));
        return st.next() ? st.text(0) : QString();
    };
    const QString indexSql = sqlOfIndexes();

    // Both cancelled runs come before the committed one, because Beta must still exist for its
    // return to be checked.
    for (auto mode : {FileInserter::Indexes::Maintain, FileInserter::Indexes::RebuildOnCommit}) {
        record(mode, false); // cancelled: the old volume comes back with its files
        EXPECT_EQ(ReadVolumeRecord(*db, 10)->VolName, u"Beta");
        EXPECT_EQ(ReadVolumeRecord(*db, 10)->FileCount, 11);
        EXPECT_EQ(indexNames(), formatIndexes);
        EXPECT_EQ(sqlOfIndexes(), indexSql);
    }
    record(FileInserter::Indexes::RebuildOnCommit, true);
    EXPECT_EQ(ReadVolumeRecord(*db, 10)->VolName, u"rescanned");
    // The root folder counts as a row too: 300 files + 1 = 301.
    EXPECT_EQ(ReadVolumeRecord(*db, 10)->FileCount, 301);
    EXPECT_EQ(indexNames(), formatIndexes);
    EXPECT_EQ(sqlOfIndexes(), indexSql);
    // integrity_check also compares index entries with table rows, so it would report an entry
    // missing from an index rebuilt at commit.
    Statement check = db->connection().prepare(QStringLiteral("PRAGMA integrity_check"));
    ASSERT_TRUE(check.next());
    EXPECT_EQ(check.text(0), u"ok");
    // The rebuilt index answers the folder queries.
    Statement rows = db->openQuery(
        u"rqRep_GetRepFiles1Asc",
        {{QStringLiteral("ID"), scalar(QStringLiteral("SELECT FicID FROM Fichiers WHERE FicShortName = 'root'"))}});
    int n = 0;
    while (rows.next())
        ++n;
    // The query lists the direct children of the root: the 300 accepted files, without the root
    // itself and without the refused rows.
    EXPECT_EQ(n, 300);
}

// The indexes are built at commit with a small page cache, so the walk's pages go to the file
// before the commit does: a commit and a rollback (a later hook failing) still leave exactly
// the file they should, and the cache the connection had.
TEST_F(Records, IndexesBuiltAtCommitLeaveTheFileAndTheCacheAsTheyShouldBe)
{
    fillSample();
    // A negative cache_size counts KiB. The odd value differs from the engine's default, so a
    // cache put back to the default instead of the previous setting would show below.
    ASSERT_TRUE(db->connection().exec(QStringLiteral("PRAGMA cache_size = -4321")));
    // Gives the first column of the first row, or a null string when the statement returns no row.
    const auto text = [&](const QString &sql) {
        Statement st = db->connection().prepare(sql);
        return st.next() ? st.text(0) : QString();
    };
    // Sorted by name because dropping and creating indexes may change their order in
    // sqlite_schema, which is no difference in the schema itself.
    const QString schema = QStringLiteral(
        "SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_schema ORDER BY name)");
    // A short digest of the table: the number of rows and the summed length of their names. Two
    // rows named ab and c would give 2:3.0.
    const QString rows = QStringLiteral("SELECT count(*) || ':' || total(length(FicShortName)) FROM Fichiers");
    const QString oldSchema = text(schema), oldRows = text(rows);
    // The rollback has to come first: after the commit there is no Beta left to return to.
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        DbError e;
        Transaction tx(db->connection(), &e);
        ASSERT_TRUE(tx.isActive()) << e.message.toStdString();
        ASSERT_TRUE(DeleteVolumeRows(*db, 10, &e));
        ASSERT_TRUE(InsertVolumeRow(*db, volume(10, QStringLiteral("rescanned"), 3), &e));
        {
            // The inner block destroys the inserter before the commit. The index work it has set
            // up for the commit belongs to the transaction and must still run.
            FileInserter ins(tx, FileInserter::Indexes::RebuildOnCommit, &e);
            ASSERT_TRUE(ins.rebuildsIndexes());
            // queue() hands out the FicID before the row is written, so the root's number can
            // already serve as the parent of the rows queued behind it.
            const qint32 root = ins.queue(QStringLiteral("root"), true, 16, 0, 10, 0, "2020-01-01 00:00:00", &e);
            ASSERT_NE(root, 0) << e.message.toStdString();
            // Some 3 MB of rows: more than the cache the indexes are built with.
            for (int i = 0; i < 30000; ++i)
                ASSERT_NE(ins.queue(QStringLiteral("%1").arg(i, 100, 10, QLatin1Char('n')), false, 32, root, 10, i,
                                    "2020-01-01 00:00:00", &e),
                          0);
            // Writes the rows of the last, partly filled batch. This has to happen while the
            // inserter still exists, because the commit comes after the block.
            ASSERT_TRUE(ins.flush(&e)) << e.message.toStdString();
        }
        if (!commit)
            tx.onCommit([](DbError *why) { return fail(why, DbError::Io, QStringLiteral("later hook")); });
        EXPECT_EQ(tx.commit(&e), commit) << e.message.toStdString();
        // The setting must be back after a failed commit as well as after a successful one.
        EXPECT_EQ(text(QStringLiteral("PRAGMA cache_size")), u"-4321");
        EXPECT_EQ(text(QStringLiteral("PRAGMA integrity_check")), u"ok");
        EXPECT_EQ(text(schema), oldSchema);
        EXPECT_EQ(ReadVolumeRecord(*db, 10)->VolName, commit ? u"rescanned" : u"Beta");
        // The root and 30000 files on commit, the 11 rows of the sample after the rollback.
        EXPECT_EQ(ReadVolumeRecord(*db, 10)->FileCount, commit ? 30001 : 11);
        if (!commit) {
            EXPECT_EQ(text(rows), oldRows);
        }
    }
    // The rebuilt name index answers a name lookup.
    EXPECT_EQ(text(QStringLiteral("SELECT FicSize FROM Fichiers INDEXED BY FicShortName WHERE FicShortName = '%1'")
                       .arg(29999, 100, 10, QLatin1Char('n'))),
              u"29999");
}

TEST_F(Records, NestedTransactionsAreSavepoints)
{
    fillSample();
    // The outer transaction stays open through both inner ones. Whatever they do becomes permanent
    // only with its own commit.
    Transaction outer(db->connection());
    {
        // A Transaction begun while the connection already has one is nested, and going out of
        // scope without a commit undoes only its own changes.
        Transaction inner(db->connection());
        ASSERT_TRUE(inner.isNested());
        ASSERT_TRUE(RenameVolume(*db, 10, QStringLiteral("inner")));
    } // rolled back alone
    EXPECT_EQ(ReadVolumeRecord(*db, 10)->VolName, u"Beta");
    {
        Transaction inner(db->connection());
        ASSERT_TRUE(RenameVolume(*db, 10, QStringLiteral("kept")));
        // Committing the inner one merges the rename into the outer transaction; a rollback of the
        // outer one would still undo it.
        ASSERT_TRUE(inner.commit());
    }
    ASSERT_TRUE(outer.commit());
    EXPECT_EQ(ReadVolumeRecord(*db, 10)->VolName, u"kept");
}

TEST_F(Records, FailingCommitHookRollsBack)
{
    fillSample();
    Transaction tx(db->connection());
    ASSERT_TRUE(RenameVolume(*db, 10, QStringLiteral("lost")));
    // fail() fills in the error and returns false. A hook that returns false stops the commit, and
    // its message reaches the caller of commit().
    tx.onCommit([](DbError *e) { return fail(e, DbError::Io, QStringLiteral("hook")); });
    DbError e;
    EXPECT_FALSE(tx.commit(&e));
    EXPECT_EQ(e.message, u"hook");
    // The failed commit has already ended the transaction, so the caller does not have to roll
    // back.
    EXPECT_FALSE(tx.isActive());
    EXPECT_EQ(ReadVolumeRecord(*db, 10)->VolName, u"Beta");
}

} // namespace

// Queued rows get the FicIDs and values that insert() gives them, whole batches and a
// partial one, after the largest rows of the file were deleted; a bad row fails its batch
// and every later call.
TEST_F(Records, QueuedRowsAreTheRowsInsertWouldWrite)
{
    fillSample();
    // Turns each row into one line of eight columns joined by bars, ordered by FicID, so that two
    // runs compare as plain lists. quote() writes a missing date as NULL and an empty text as two
    // quotes, which would otherwise look alike.
    auto dump = [&](const QString &where) {
        QStringList out;
        Statement st = db->connection().prepare(
            QStringLiteral("SELECT FicID, FicShortName, FicDirectory, FicAttribute, FicIDParent, VolID, FicSize, "
                           "quote(FicDateTime) FROM Fichiers WHERE %1 ORDER BY FicID")
                .arg(where));
        while (st.next()) {
            QStringList f;
            for (int c = 0; c < 8; ++c)
                f << st.text(c);
            out << f.join(u'|');
        }
        return out;
    };
    const qint64 top = scalar(QStringLiteral("SELECT max(FicID) FROM Fichiers"));
    // Two full batches, which queue() writes on its own, and five rows more that only flush()
    // writes.
    const int count = 2 * FileInserter::kQueued + 5;
    // Holds the rows written by insert(). The first entry of the list below must therefore be an
    // insert() run, or the queued runs would have nothing to be compared with.
    QStringList byInsert;
    struct Way {
        FileInserter::Indexes mode;
        bool queued, ownReferences;
    };
    for (auto [mode, queued, ownReferences] : {Way{FileInserter::Indexes::Maintain, false, false},
                                               {FileInserter::Indexes::Maintain, true, false},
                                               {FileInserter::Indexes::RebuildOnCommit, true, false},
                                               {FileInserter::Indexes::Maintain, true, true},
                                               {FileInserter::Indexes::RebuildOnCommit, true, true},
                                               {FileInserter::Indexes::Maintain, false, true}}) {
        SCOPED_TRACE(queued);
        SCOPED_TRACE(mode == FileInserter::Indexes::Maintain ? "indexes kept" : "indexes rebuilt");
        SCOPED_TRACE(ownReferences ? "foreign keys off" : "foreign keys on");
        // Declared before the Transaction for two reasons: the switch has to be thrown before the
        // transaction opens, and it must be undone only after the transaction is gone. The
        // optional makes it conditional without shortening its life.
        std::optional<ForeignKeysOff> off;
        if (ownReferences)
            off.emplace(db->connection());
        DbError e;
        Transaction tx(db->connection(), &e);
        ASSERT_TRUE(InsertVolumeRow(*db, volume(77, QStringLiteral("q"), 3), &e));
        // Removing the largest FicID shows where numbering continues: the next row gets the
        // largest remaining number plus one, which is the deleted number again.
        ASSERT_TRUE(db->connection().exec(QStringLiteral("DELETE FROM Fichiers WHERE FicID = %1").arg(top), &e));
        FileInserter ins(tx, mode, &e);
        // The inserter checks the volume reference itself only when the engine has stopped doing
        // so.
        ASSERT_EQ(ins.checksReferences(), ownReferences);
        for (int i = 0; i < count; ++i) {
            // Every kind of name side by side in one batch: ASCII ones go in as bytes, the rest as UTF-16.
            const QString name = [i] {
                // The cases cover a null name, plain ASCII, the full 128 characters, control
                // characters with a trailing space, a surrogate pair and an accented letter. For i
                // = 4 the name is the digit 4 followed by 127 tildes.
                switch (i % 9) {
                case 0: return QString();
                case 2: return QStringLiteral("n%1.txt").arg(i);
                case 4: return QStringLiteral("%1").arg(i).leftJustified(128, u'~');
                case 5: return QStringLiteral("\x7f%1\x01 ").arg(i);
                case 7: return QStringLiteral("a%1\U0001F600").arg(i);
                default: return QStringLiteral("n%1 é").arg(i);
                }
            }();
            // Every fourth row has no date. The others carry a time that central European clocks
            // skipped that night, so a detour through local time could change the text.
            const char *date = i % 4 ? "2021-03-28 02:30:00" : nullptr;
            // The shift pushes the size beyond 32 bits from the second row on: i = 1 gives
            // 8589934592. The parent i / 2 need not exist, since the table declares no foreign key
            // on FicIDParent.
            const qint32 id = queued ? ins.queue(name, i % 3 == 0, i, i / 2, 77, qint64(i) << 33, date, &e)
                                     : ins.insert(name, i % 3 == 0, i, i / 2, 77, qint64(i) << 33, date, &e);
            ASSERT_EQ(id, top + i) << e.message.toStdString(); // the deleted largest FicID is given again
        }
        // After an insert() run nothing is waiting, and flush() must still succeed.
        ASSERT_TRUE(ins.flush(&e)) << e.message.toStdString();
        EXPECT_EQ(ins.inserted(), count);
        const QStringList rows = dump(QStringLiteral("VolID = 77"));
        EXPECT_EQ(rows.size(), count);
        if (queued)
            EXPECT_EQ(rows, byInsert);
        else
            byInsert = rows;
        // Rolling back restores the deleted row and removes volume 77, so each way starts from the
        // same largest FicID and its rows can be compared number for number.
        ASSERT_TRUE(tx.rollback(&e));
    }

    // A row of no volume, alone or inside a whole batch, fails the batch and every later call,
    // whether the engine or the inserter holds the reference.
    const QString written = QStringLiteral("SELECT count(*) FROM Fichiers WHERE FicShortName GLOB 'r[0-9]*'");
    for (auto mode : {FileInserter::Indexes::Maintain, FileInserter::Indexes::RebuildOnCommit})
        for (bool ownReferences : {false, true})
            for (int at : {0, FileInserter::kQueued / 2}) {
                SCOPED_TRACE(at);
                SCOPED_TRACE(ownReferences ? "foreign keys off" : "foreign keys on");
                std::optional<ForeignKeysOff> off;
                if (ownReferences)
                    off.emplace(db->connection());
                DbError e;
                Transaction tx(db->connection(), &e);
                FileInserter ins(tx, mode, &e);
                ASSERT_EQ(ins.checksReferences(), ownReferences);
                bool failed = false;
                // The orphan is the last row queued here and is still accepted: queue() gives a
                // number at once, and the verdict comes when the batch is written.
                for (int i = 0; i <= at; ++i) {
                    const qint32 volId = i == at ? 999 : 10; // no such volume
                    failed = ins.queue(QStringLiteral("r%1").arg(i), false, 0, 0, volId, 0, nullptr, &e) == 0;
                    ASSERT_FALSE(failed);
                }
                // Adds good rows until the batch is full or queue() reports a failure. Writing the
                // full batch is what brings the orphan to light.
                for (int i = at + 1; i < FileInserter::kQueued && !failed; ++i)
                    failed = ins.queue(QStringLiteral("r%1").arg(i), false, 0, 0, 10, 0, nullptr, &e) == 0;
                if (!failed) { // the batch was not full yet
                    EXPECT_FALSE(ins.flush(&e));
                }
                EXPECT_FALSE(e.message.isEmpty());
                // This row names an existing volume and would be fine by itself, but an inserter
                // whose batch has failed takes no more rows.
                EXPECT_EQ(ins.queue(QStringLiteral("later"), false, 0, 0, 10, 0, nullptr, &e), 0);
                EXPECT_FALSE(ins.flush(&e));
                // The good rows before and after the orphan share its batch and must be missing as
                // well.
                EXPECT_EQ(scalar(written), 0); // nothing of the batch
            }
}

// Queued rows skip the engine's CHECKs; the inserter must refuse exactly what they refuse,
// and leave the connection checking again whichever way it ends.
TEST_F(Records, QueuedRowsGetTheVerdictOfTheTableChecks)
{
    fillSample();
    const QString pair = QString::fromUtf8("\xf0\x9f\x98\x80"); // one character, two UTF-16 units
    struct Case {
        const char *what;
        QString name;
        const char *date;
        bool accepted;
    };
    // Length is counted in characters, so 128 surrogate pairs fit although they take 256 UTF-16
    // units. Dates are held to a pattern of digits and not to the calendar: month 19, day 39 and
    // hour 29 pass, while month 20 and hour 30 do not.
    const Case cases[] = {
        {"128 characters", QString(128, u'a'), "2021-03-28 02:30:00", true},
        {"128 characters in 256 units", pair.repeated(128), "9999-19-39 29:59:59", true},
        {"129 characters", QString(129, u'a'), nullptr, false},
        {"129 characters, pairs and one more", pair.repeated(128) + u'a', nullptr, false},
        {"the no-date text", QStringLiteral("x"), NoDateText, true},
        {"month 20", QStringLiteral("x"), "2021-20-28 02:30:00", false},
        {"a letter in the minutes", QStringLiteral("x"), "2021-03-28 02:3x:00", false},
        {"hour 30", QStringLiteral("x"), "2021-03-28 30:00:00", false},
        {"a slash for a dash", QStringLiteral("x"), "2021/03/28 02:30:00", false},
        {"a T for the space", QStringLiteral("x"), "2021-03-28T02:30:00", false},
    };
    // A probe for the engine's CHECKs. Volume 77 exists while it runs, so only the name of 129
    // characters can make it fail; if it went in, the checks would still be off.
    const QString tooLong =
        QStringLiteral("INSERT INTO Fichiers (FicShortName, VolID) VALUES ('%1', 77)").arg(QString(129, u'b'));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DbError e;
        Transaction tx(db->connection(), &e);
        ASSERT_TRUE(InsertVolumeRow(*db, volume(77, QStringLiteral("q"), 3), &e));
        {
            // insert() leaves the verdict to the engine. This confirms the expectation in the
            // table before the queued rows are held to it.
            FileInserter one(tx, FileInserter::Indexes::Maintain, &e);
            const bool engine = one.insert(c.name, false, 0, 0, 77, 1, c.date, &e) != 0;
            EXPECT_EQ(engine, c.accepted) << "the engine's own verdict";
        }
        // Clears the row of the run before, since the count below covers all the rows of volume
        // 77.
        ASSERT_TRUE(db->connection().exec(QStringLiteral("DELETE FROM Fichiers WHERE VolID = 77"), &e));
        for (int place : {0, 3, FileInserter::kQueued - 1}) { // first, inside and last of a batch
            SCOPED_TRACE(place);
            FileInserter ins(tx, FileInserter::Indexes::Maintain, &e);
            bool ok = true; // the last queue() writes the batch
            QString why;
            // Stops at the first refusal, so it makes no difference whether a bad row is refused
            // when queued or when its batch is written.
            for (int i = 0; ok && i < FileInserter::kQueued; ++i) {
                const bool it = i == place;
                ok = ins.queue(it ? c.name : QStringLiteral("ok"), false, 0, 0, 77, 1,
                               it ? c.date : "2000-01-01 00:00:00", &e)
                     != 0;
                // Copied on each turn, so the message of the last queue() is kept apart from
                // whatever flush() does to the error.
                why = e.message;
            }
            EXPECT_EQ(ok, c.accepted) << why.toStdString();
            EXPECT_EQ(why.isEmpty(), c.accepted);
            EXPECT_EQ(ins.flush(&e), c.accepted);
            // A batch is written whole or not at all: one bad row among good ones leaves no row
            // behind.
            EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Fichiers WHERE VolID = 77")),
                      c.accepted ? FileInserter::kQueued : 0);
            EXPECT_FALSE(db->connection().exec(tooLong)) << "the connection checks again after flush";
            ASSERT_TRUE(db->connection().exec(QStringLiteral("DELETE FROM Fichiers WHERE VolID = 77"), &e));
        }
        {
            // The row is left waiting without a flush(), so only the inserter's destruction can
            // bring the checks back before the probe that follows.
            FileInserter left(tx, FileInserter::Indexes::Maintain, &e);
            EXPECT_NE(left.queue(QStringLiteral("never written"), false, 0, 0, 77, 1, nullptr, &e), 0);
        }
        EXPECT_FALSE(db->connection().exec(tooLong)) << "the connection checks again when an inserter goes";
        {
            FileInserter mixed(tx, FileInserter::Indexes::Maintain, &e);
            EXPECT_NE(mixed.queue(QStringLiteral("queued"), false, 0, 0, 77, 1, nullptr, &e), 0);
            EXPECT_EQ(mixed.insert(QString(129, u'c'), false, 0, 0, 77, 1, nullptr, &e), 0)
                << "insert() between queued rows is checked by the engine";
        }
        ASSERT_TRUE(tx.rollback(&e));
    }
}

// With the foreign keys off the inserter holds the rows' reference to Volumes itself, with
// the engine's verdict: an orphan row fails alone, and a commit fails when a volume its rows
// name went meanwhile. The switch works only outside a transaction and comes back after.
TEST_F(Records, WithoutForeignKeysTheInserterHoldsTheVolumeReference)
{
    fillSample();
    const auto enforced = [&] { return scalar(QStringLiteral("PRAGMA foreign_keys")); };
    // Tries the same orphan row with the engine or the inserter holding the reference, and returns
    // the error for comparison. The switch is declared before the transaction and therefore goes
    // back after it has ended.
    const auto orphanVerdict = [&](bool ownReferences) {
        std::optional<ForeignKeysOff> off;
        if (ownReferences)
            off.emplace(db->connection());
        DbError e;
        Transaction tx(db->connection(), &e);
        FileInserter ins(tx, FileInserter::Indexes::Maintain, &e);
        EXPECT_EQ(ins.checksReferences(), ownReferences);
        EXPECT_EQ(ins.insert(entry(QStringLiteral("orphan"), false, 0, 0, 999, 0, day(2020, 1, 1)), &e), 0);
        // Kept as a copy because the same error object is passed to the calls that follow.
        const DbError verdict = e;
        // The transaction goes on.
        EXPECT_NE(ins.insert(entry(QStringLiteral("kept"), false, 0, 0, 10, 0, day(2020, 1, 1)), &e), 0);
        EXPECT_TRUE(tx.rollback(&e));
        return verdict;
    };
    const DbError byEngine = orphanVerdict(false), byInserter = orphanVerdict(true);
    EXPECT_NE(byEngine.code, DbError::None);
    // Code, engine code and message all have to agree, so a caller cannot tell which side refused
    // the row.
    EXPECT_EQ(byInserter.code, byEngine.code);
    EXPECT_EQ(byInserter.engineCode, byEngine.engineCode);
    EXPECT_EQ(byInserter.message, byEngine.message);
    EXPECT_EQ(enforced(), 1);

    // Inside a transaction the switch changes nothing: the engine keeps the reference.
    {
        // SQLite ignores a change of foreign_keys while a transaction is open, so the order here
        // is the reverse of the other blocks. isOff() has to report that nothing was switched.
        Transaction outer(db->connection());
        ForeignKeysOff off(db->connection());
        EXPECT_FALSE(off.isOff());
        EXPECT_EQ(enforced(), 1);
    }

    const qint64 rows = scalar(QStringLiteral("SELECT count(*) FROM Fichiers"));
    for (bool queued : {false, true}) {
        SCOPED_TRACE(queued);
        {
            ForeignKeysOff off(db->connection());
            ASSERT_TRUE(off.isOff());
            EXPECT_EQ(enforced(), 0);
            DbError e;
            Transaction tx(db->connection(), &e);
            ASSERT_TRUE(InsertVolumeRow(*db, volume(77, QStringLiteral("gone"), 3), &e));
            FileInserter ins(tx, FileInserter::Indexes::Maintain, &e);
            // One full batch and three rows more, so the queued run has rows written by queue()
            // and rows written by flush().
            for (int i = 0; i < FileInserter::kQueued + 3; ++i)
                ASSERT_NE(queued ? ins.queue(QStringLiteral("g%1").arg(i), false, 0, 0, 77, 0, nullptr, &e)
                                 : ins.insert(QStringLiteral("g%1").arg(i), false, 0, 0, 77, 0, nullptr, &e),
                          0)
                    << e.message.toStdString();
            ASSERT_TRUE(ins.flush(&e));
            // With foreign keys off this delete does not cascade: the file rows stay and now name
            // a volume that is gone. The inserter accepted them while volume 77 existed, so only a
            // second look at commit can find them.
            ASSERT_TRUE(db->connection().exec(QStringLiteral("DELETE FROM Volumes WHERE VolID = 77"), &e));
            EXPECT_FALSE(tx.commit(&e));
            // The late failure carries the same engine code as an orphan refused by the engine at
            // insert.
            EXPECT_EQ(e.engineCode, byEngine.engineCode);
        }
        EXPECT_EQ(enforced(), 1);
        // The failed commit took back the file rows and the volume, and enforcement returned with
        // the end of the block.
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Fichiers")), rows);
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Volumes WHERE VolID = 77")), 0);
    }
}
