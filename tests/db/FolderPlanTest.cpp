// How folder reads are planned. A recorded volume and a compacted file carry index
// statistics, so the engine reads a folder through FicIDParent (the folder's own entries)
// rather than FicDirectory or VolID (every folder, every row of the volume); a file that
// holds statistics still opens when it can only be read, and is not written.
#include "tests/support/CatalogueFixture.h"

#include "core/db/FileInserter.h"
#include "core/db/Schema.h"
#include "core/db/Transaction.h"
#include "core/drives/LogicalDrive.h"
#include "core/drives/VolumeRecorder.h"
#include "platform/drives/DriveSettings.h"
#include "platform/drives/DriveTable.h"

#include <QDir>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvane;
using namespace korvane::db;
using namespace korvane::db::test;

namespace {

constexpr qint32 kVolume = 7;

// The engine's plan of a stored query, as one line per step.
QString planOf(Connection &c, const char *query)
{
    for (const StoredQuery &q : storedQueries()) {
        if (qstricmp(q.name, query) != 0)
            continue;
        const auto translated = translateQuery(QString::fromLatin1(q.text));
        if (!translated)
            return QStringLiteral("untranslatable");
        Statement st = c.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + translated->sql);
        QStringList steps;
        while (st.next())
            steps << st.text(3);
        return steps.join(u'|');
    }
    return QStringLiteral("no such query");
}

// Each folder read of the browser, and the index its plan must search.
void expectFolderPlans(Connection &c)
{
    for (const char *q : {"rqRep_GetRepRep", "rqRep_GetRepFiles1Asc", "rqRep_GetRepFiles4Desc",
                          "rqRep_GetRootFiles1Asc", "rqRep_GetRootFiles3Desc", "rqVol_GetRootDirectories"}) {
        const QString plan = planOf(c, q);
        EXPECT_TRUE(plan.contains(QStringLiteral("USING INDEX FicIDParent"))) << q << ": " << plan.toStdString();
    }
}

class FolderPlans : public CatalogueTest {
protected:
    // A volume shaped like a disk: folders of a few dozen entries, many folders.
    RecordResult recordDisk()
    {
        platform::MemoryDriveSettings settings;
        settings.values["K"] = dir.path();
        settings.values["KLabel"] = "DISK";
        settings.values["KType"] = "3";
        platform::DriveTable table(settings);
        LogicalDrive drive(table);
        drive.init("K");
        return RecordVolume(*db, kVolume, QStringLiteral("DISK"), QStringLiteral("disk"), drive, [](ScanSink &sink) {
            ScanRecord r;
            r.volumeId = kVolume;
            std::vector<std::int32_t> folders{0};
            for (size_t at = 0; at < folders.size() && at < 60; ++at) {
                for (int i = 0; i < 30; ++i) {
                    r.parentId = folders[at];
                    r.directory = i < 3;
                    r.attribute = r.directory ? 16 : 32;
                    r.shortName = QStringLiteral("entry %1-%2").arg(at).arg(i);
                    r.size = r.directory ? 0 : i * 100;
                    const std::int32_t id = sink.add(r);
                    if (r.directory)
                        folders.push_back(id);
                }
            }
            return true;
        });
    }
};

TEST_F(FolderPlans, ARecordedVolumeReadsFoldersThroughTheirParent)
{
    ASSERT_EQ(recordDisk().outcome, RecordResult::Recorded);
    expectFolderPlans(db->connection());
    // The statistics outlive the connection: a new open plans the same way.
    db.reset();
    db = Database::open(path);
    ASSERT_TRUE(db);
    expectFolderPlans(db->connection());
}

// Statistics must not stop a large recording from dropping the indexes to build them once.
TEST_F(FolderPlans, AFileWithStatisticsStillDropsItsIndexesForABulkRecording)
{
    ASSERT_EQ(recordDisk().outcome, RecordResult::Recorded);
    const QString indexes = QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND tbl_name = "
                                           "'Fichiers' AND sql IS NOT NULL");
    const qint64 kept = scalar(indexes);
    ASSERT_GT(kept, 0);
    DbError e;
    Transaction tx(db->connection(), &e);
    ASSERT_TRUE(tx.isActive()) << e.message.toStdString();
    FileInserter inserter(tx, FileInserter::Indexes::RebuildOnCommit, &e);
    ASSERT_TRUE(inserter.isValid()) << e.message.toStdString();
    EXPECT_TRUE(inserter.rebuildsIndexes());
    EXPECT_EQ(scalar(indexes), 0);
    ASSERT_TRUE(tx.commit(&e)) << e.message.toStdString();
    EXPECT_EQ(scalar(indexes), kept);
}

TEST_F(FolderPlans, CompactionLeavesStatisticsAndTheRows)
{
    fillSample();
    ASSERT_TRUE(korvane::test::fillCatalogue(*db, [](korvane::test::CatalogueWriter &w) {
        qint32 parent = 0;
        for (int i = 0; i < 3000; ++i) {
            const qint32 id = w.entry(
                entry(QStringLiteral("bulk%1").arg(i), i % 20 == 0, 0, parent, 30, i, day(2020, 1, 1)));
            if (i % 20 == 0)
                parent = id;
        }
        return true;
    }));
    const qint64 rows = scalar(QStringLiteral("SELECT count(*) FROM Fichiers"));
    DbError e;
    ASSERT_TRUE(compactDatabase(*db, {}, &e)) << e.message.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Fichiers")), rows);
    {
        Connection::Trusted engineTables(db->connection());
        EXPECT_GT(scalar(QStringLiteral("SELECT count(*) FROM sqlite_stat1 WHERE tbl = 'Fichiers'")), 0);
    }
    expectFolderPlans(db->connection());
}

TEST_F(FolderPlans, AFileWithStatisticsThatCannotBeWrittenOpensUnchanged)
{
    ASSERT_EQ(recordDisk().outcome, RecordResult::Recorded);
    db.reset();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QByteArray before = fileBytes(path);
    // As a user who may not write it (root writes any file).
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(10);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        std::unique_ptr<Database> opened;
        if (!OpenDatabaseFile(opened, path) || !opened->connection().isReadOnly())
            _exit(3);
        Statement st = opened->openQuery(u"rqRep_GetRootFiles1Asc", {{QStringLiteral("ID"), kVolume}});
        int n = 0;
        while (st.next())
            ++n;
        if (n != 30 || planOf(opened->connection(), "rqRep_GetRepRep").indexOf(u"FicIDParent") < 0)
            _exit(4);
        if (opened->updateStatistics())
            _exit(5);
        _exit(0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("test.vdb")}));
}

} // namespace
