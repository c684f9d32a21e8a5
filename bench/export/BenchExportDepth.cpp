// Export benchmark of depth: one volume holding a single chain of folders, each the only
// entry of the one above, 300 000 deep unless KORVANE_BENCH_DEPTH says otherwise. Every
// folder is a group of the export, so the text holds one header per level whose path grows
// with the depth: the text itself is quadratic in size (about 90 GB at 300 000), and goes to
// a sink that only counts it. What is timed is the exporter's own work, which must grow
// linearly with the depth.
#include "core/common/Texts.h"
#include "core/db/Connection.h"
#include "core/db/Database.h"
#include "core/db/FileInserter.h"
#include "core/db/Transaction.h"
#include "core/db/VolumeRecord.h"
#include "core/export/VolumeExporter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIODevice>
#include <QTemporaryDir>
#include <cstdio>

using namespace korvane;

namespace {

// Takes every byte without keeping it.
class CountingSink : public QIODevice {
public:
    qint64 written = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 len) override
    {
        written += len;
        return len;
    }
};

} // namespace

int main(int argc, char **argv)
{
    korvane::db::configureEngine(); // as the programs do, before any catalogue opens
    QCoreApplication app(argc, argv);
    bool ok = false;
    int depth = qEnvironmentVariableIntValue("KORVANE_BENCH_DEPTH", &ok);
    if (!ok || depth <= 0)
        depth = 300000;
    QTemporaryDir dir;
    const QString path = dir.path() + "/depth.vdb";
    if (!db::CreateDatabaseFile(path))
        return 1;
    auto database = db::Database::open(path);
    if (!database)
        return 1;
    {
        db::Transaction tx(database->connection());
        db::VolumeRecord v;
        v.VolID = 1;
        v.VolName = "deep";
        v.VolReelName = "DEEP";
        v.VolType = 3;
        v.VolLetterDrive = "D";
        v.VolFileSystemName = "ext4";
        v.VolDateInsertion = QDateTime(QDate(2024, 5, 17), QTime(10, 20, 30));
        db::InsertVolumeRow(*database, v);
        db::FileInserter ins(tx, db::FileInserter::Indexes::RebuildOnCommit);
        db::FileRecord r;
        r.VolID = 1;
        r.FicDateTime = v.VolDateInsertion;
        r.FicDirectory = true;
        r.FicAttribute = 16;
        r.FicShortName = QStringLiteral("d");
        for (int i = 0; i < depth; ++i)
            r.FicIDParent = ins.insert(r);
        if (r.FicIDParent == 0 || !tx.commit())
            return 1;
    }
    database.reset();
    database = db::Database::open(path);
    if (!database)
        return 1;
    CountingSink sink;
    sink.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    Progress progress;
    exporting::ExportWriter writer(sink);
    exporting::VolumeExporter exporter(*database, writer, progress);
    std::printf("export of a chain of folders %d deep\n", depth);
    QElapsedTimer t;
    t.start();
    const auto r = exporter.ExportVolume(1);
    const double s = t.elapsed() / 1000.0;
    std::printf("  %s in %.2f s (%.0f folders/s), %.1f MB of text\n",
                r == exporting::ExportResult::Completed ? "completed" : "FAILED", s, depth / s,
                double(sink.written) / (1024 * 1024));
    return r == exporting::ExportResult::Completed ? 0 : 1;
}
