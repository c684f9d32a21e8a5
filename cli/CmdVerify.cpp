// korvane-cli verify FILE LETTER: reads the disk in drive LETTER again and compares it with
// the records of its volume: one line per file whose content no longer matches its recorded
// checksum ("changed"), whose size changed ("size"), that is no longer there ("missing") or
// that was not recorded ("new"), tab-separated (status, path below the root, recorded size,
// size now), escaped like every output; --json writes one object per line instead. Files
// without a recorded checksum are compared by size only. Exit 0 when the disk matches its
// records, 1 when it does not or when it could not be read, 130 when interrupted.
#include "cli/CliCommand.h"
#include "cli/InterruptGuard.h"
#include "cli/Output.h"
#include "core/app/AppContext.h"
#include "core/catalogue/FailureText.h"
#include "core/common/Progress.h"
#include "core/common/Texts.h"
#include "core/db/ContentTables.h"
#include "core/db/Database.h"
#include "core/db/NodeKey.h"
#include "core/db/VolumeRecord.h"
#include "core/drives/ContentScan.h"
#include "core/drives/DiskScanner.h"
#include "core/drives/LogicalDrive.h"
#include "core/drives/NameCodec.h"

#include <QHash>
#include <algorithm>
#include <optional>
#include <vector>

namespace {

// Compares a disk with its recorded volume in one walk. loadRecords builds a map from path to
// recorded size and checksum; DiskSide receives the files of the walk, ticks them off in that map
// and queues those of equal size for hashing. When the walk ends, the hashes are compared, and run
// then adds the entries that were never ticked off as missing. The map is shared by run and
// DiskSide and must be filled before the walk starts. Findings are printed only after a complete
// walk.
int run(korvane::AppContext &ctx, const cli::CliArgs &args);

const cli::CliCommand kVerify{
    "verify",
    "verify FILE LETTER [--id HEX] [--json]",
    "read the disk in drive LETTER again and list the files that changed, are missing or are new",
    {{"id", 0, "HEX", "the volume to compare with (default: the disk's serial number)"},
     {"json", 0, nullptr, "one JSON object per file: status, path, recorded, size"}},
    run};

const cli::CliRegistration registration(kVerify);

// A signal handler receives nothing but the signal number, so it reaches the running scan through
// this pointer. It is null except while run is scanning.
korvane::Progress *g_progress = nullptr;

// Only asks the scan to stop; run sees the result as a scan that was not done and leaves with the
// cancelled code.
void onInterrupt(int)
{
    if (g_progress)
        g_progress->cancel();
}

// What the catalogue knows of one file; the path is the key of the map that holds it.
struct Recorded {
    qint64 size = 0;
    // Empty when the catalogue has no checksum for the file, in which case equal sizes count as a
    // match.
    std::optional<korvane::db::ContentHash> hash;
    // Set when the walk meets the file. Entries still false after a complete walk are the missing
    // files.
    bool seen = false;
};

// One output line. A new file has no recorded size, a missing one has no present size, and a
// changed one carries the same size twice.
struct Finding {
    QString status;
    QString path;
    qint64 recorded = -1; // -1: none
    qint64 size = -1;
};

// What the disk holds now, files only, with the checksums of the recorded files of the same
// size worked out while the walk goes on.
class DiskSide final : public korvane::ScanSink {
public:
    // Both arguments are kept as references, so the map and the hasher must outlive this object.
    DiskSide(QHash<QByteArray, Recorded> &records, korvane::ContentScan &hasher) : m_records(records), m_hasher(hasher)
    {
    }

    // Hands out running numbers from 1; nothing of the record is kept.
    std::int32_t add(const korvane::ScanRecord &) override { return ++m_ids; }

    bool addedFile(std::int32_t id, const QByteArray &folder, const std::string &name, const korvane::ScanRecord &r,
                   korvane::Progress &progress) override
    {
        // Builds the key exactly as loadRecords does, without a leading slash: folder "a/b" and
        // name "c.txt" give "a/b/c.txt", while an empty folder gives "c.txt". Any difference
        // between the two would turn one file into a new and a missing one.
        QByteArray path = folder;
        if (!path.isEmpty())
            path += '/';
        path += QByteArray::fromStdString(name);
        const auto it = m_records.find(path);
        if (it == m_records.end()) {
            found.push_back({QStringLiteral("new"), korvane::nameFromBytes(path), -1, r.size});
            return true;
        }
        // Marked before the sizes are compared, otherwise a file of another size would also be
        // listed as missing.
        it->seen = true;
        // A different size already proves a change, so the file is not read. Recorded 100 and now
        // 120 gives one "size" line with both numbers.
        if (it->size != r.size) {
            found.push_back({QStringLiteral("size"), korvane::nameFromBytes(path), it->size, r.size});
            return true;
        }
        if (!it->hash)
            return true;
        // The hasher reports its results by id, so the path is kept here to find the record again
        // in walkEnded.
        m_hashed.insert(id, path);
        return m_hasher.add(id, path, korvane::nameFromBytes(QByteArray::fromStdString(name)), progress);
    }

    bool walkEnded(korvane::Progress &progress, QString &log) override
    {
        // The hashes are looked at only after the wait has succeeded; a false result is passed on
        // and nothing is judged.
        if (!m_hasher.wait(progress))
            return false;
        // Carries the hasher's messages into the log of the walk. A log that is not empty makes
        // run exit with failure even without findings.
        log += m_hasher.log();
        for (const auto &[id, hash] : m_hasher.hashes()) {
            const QByteArray path = m_hashed.value(id);
            const Recorded &rec = m_records[path];
            // Only files of unchanged size were queued, so the recorded size serves as the present
            // one too.
            if (rec.hash && *rec.hash != hash)
                found.push_back({QStringLiteral("changed"), korvane::nameFromBytes(path), rec.size, rec.size});
        }
        return true;
    }

    // Public because run appends the missing files and sorts the whole list once the walk is over.
    std::vector<Finding> found;

private:
    QHash<QByteArray, Recorded> &m_records;
    korvane::ContentScan &m_hasher;
    QHash<std::int32_t, QByteArray> m_hashed;
    std::int32_t m_ids = 0;
};

// The volume's files by their path below the root, as the disk's bytes.
bool loadRecords(korvane::db::Database &db, qint32 volId, QHash<QByteArray, Recorded> &out, korvane::db::DbError *error)
{
    using namespace korvane;
    // A query that names an absent table cannot be prepared, hence two forms. Both yield the same
    // six columns, with NULL in place of the hash in the second, so one loop reads either. The
    // LEFT JOIN keeps files that have no checksum row.
    const bool hasSums = db::HasContentTable(db.connection(), "Checksums");
    db::Statement st = db.connection().prepare(
        hasSums ? QStringLiteral("SELECT f.FicID, f.FicIDParent, f.FicShortName, f.FicDirectory, f.FicSize, c.Hash "
                                 "FROM Fichiers f LEFT JOIN Checksums c ON c.FicID = f.FicID WHERE f.VolID = :v "
                                 "ORDER BY f.FicID")
                : QStringLiteral("SELECT FicID, FicIDParent, FicShortName, FicDirectory, FicSize, NULL FROM Fichiers "
                                 "WHERE VolID = :v ORDER BY FicID"),
        error);
    if (!st.isValid())
        return false;
    st.bind(":v", qint64(volId));
    QHash<qint64, QByteArray> folders; // a folder's FicID is smaller than those below it
    while (st.next()) {
        const qint64 parent = st.int64(1);
        // Parent 0 means directly below the root. With folder 5 "docs" under 0 and file 9 "a.txt"
        // under 5, the paths become "docs" and "docs/a.txt". This needs the rows in FicID order,
        // so that the parent's path is already stored.
        QByteArray path = parent == 0 ? QByteArray() : folders.value(parent) + '/';
        path += nameToBytes(st.text(2));
        // Folders serve only to build the paths below them and never enter the map, so a folder
        // that has gone shows up only through its files.
        if (st.int64(3) != 0) {
            folders.insert(st.int64(0), path);
            continue;
        }
        Recorded r;
        r.size = st.int64(4);
        if (!st.isNull(5))
            r.hash = db::hashFromBytes(st.value(5).toByteArray());
        out.insert(path, r);
    }
    // The loop ends in the same way after the last row and after an error. Without this test a
    // list cut short would pass as complete, and the files left out would be reported as new.
    if (st.error()) {
        if (error)
            *error = st.error();
        return false;
    }
    return true;
}

int run(korvane::AppContext &ctx, const cli::CliArgs &args)
{
    using namespace korvane;
    const QStringList &positional = args.positional;
    if (positional.size() != 2)
        return cli::usageError(kVerify);
    const QString file = positional[0];
    // Accepts "d", "D" and "d:" alike; "d:" becomes "D". Anything longer fails the length test
    // below.
    const QString letter = positional[1].toUpper().remove(u':');
    if (letter.size() != 1 || letter[0] < u'A' || letter[0] > u'Z')
        return cli::usageError(kVerify, QStringLiteral("LETTER must be one letter, A to Z"));
    std::optional<qint32> id;
    if (const auto idText = args.value("id")) {
        bool ok = false;
        const quint32 v = idText->toUInt(&ok, 16);
        if (!ok || idText->size() > 8)
            return cli::usageError(kVerify, QStringLiteral("--id takes up to 8 hexadecimal digits"));
        // Volume ids are signed 32-bit numbers, so the upper half of the hexadecimal range becomes
        // negative: FFFFFFFF is stored as -1.
        id = qint32(v);
    }

    db::DbError e;
    auto catalogue = db::Database::open(file, &e);
    if (!catalogue) {
        const QString why = failureReason(e);
        cli::err() << LoadText(text::ErrCantOpenFile) << " : " << file << " (" << (why.isEmpty() ? e.message : why)
                   << ")" << Qt::endl;
        return cli::ExitFailure;
    }
    LogicalDrive drive(ctx.drives());
    drive.init(letter);
    if (!drive.IsReady()) {
        cli::err() << "korvane-cli: " << LoadText(text::TheDisk) << " (" << letter << ":) "
                   << LoadText(text::ErrNotReady) << Qt::endl;
        return cli::ExitFailure;
    }
    // Read only now, after the drive has been found ready. An id given with --id takes precedence
    // over the disk's own serial number.
    if (!id)
        id = drive.VolumeSerialNumber();
    // Without this check an id that is not in the catalogue would give an empty map, and every
    // file on the disk would be listed as new.
    if (!db::ReadVolumeRecord(*catalogue, *id, &e)) {
        cli::err() << "korvane-cli: no volume " << db::volumeKey(*id) << " in " << file << Qt::endl;
        return cli::ExitFailure;
    }
    QHash<QByteArray, Recorded> records;
    if (!loadRecords(*catalogue, *id, records, &e)) {
        cli::err() << "korvane-cli: " << e.message << Qt::endl;
        return cli::ExitFailure;
    }

    ContentOptions hashing;
    hashing.checksums = true;
    ContentScan hasher(hashing, drive.RootFolder());
    DiskSide disk(records, hasher);
    Progress progress;
    // Set before the guard installs the handler and cleared after the guard is gone, so the
    // handler never runs with a pointer to a finished scan.
    g_progress = &progress;
    std::optional<cli::InterruptGuard> interrupts(std::in_place, onInterrupt);
    bool done = false;
    QString log;
    QString failure;
    try {
        DiskScanner scanner(disk, progress);
        done = scanner.scanDrive(drive, *id);
        log = scanner.log();
    } catch (const std::exception &ex) {
        // Kept as text instead of returning here, so that the guard and the pointer are reset on
        // this path as well.
        failure = QString::fromLocal8Bit(ex.what());
    }
    interrupts.reset();
    g_progress = nullptr;
    if (!failure.isEmpty()) {
        cli::err() << "korvane-cli: " << LoadText(text::TitleReadingDisk) << " : " << cli::escaped(failure) << Qt::endl;
        return cli::ExitFailure;
    }
    // Must come before the search for missing files: after a partial walk, files not yet reached
    // are still unseen and would be reported as missing.
    if (!done) {
        cli::err() << "korvane-cli: cancelled" << Qt::endl;
        return cli::ExitCancelled;
    }
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        if (!it->seen)
            disk.found.push_back({QStringLiteral("missing"), nameFromBytes(it.key()), it->size, -1});
    }
    // The hash map has no fixed order and the changed files arrive last, so the list is sorted by
    // path to give repeatable output.
    std::sort(disk.found.begin(), disk.found.end(), [](const Finding &a, const Finding &b) {
        return a.path != b.path ? a.path < b.path : a.status < b.status;
    });
    if (!log.isEmpty()) {
        // Escaped line by line so that the breaks between messages survive.
        QStringList lines = log.split(u'\n');
        for (QString &line : lines)
            line = cli::escaped(line);
        cli::err() << lines.join(u'\n') << Qt::flush;
    }
    const bool json = args.has("json");
    for (const Finding &f : disk.found) {
        if (json) {
            cli::JsonLine line;
            line.text("status", f.status).text("path", f.path);
            // An absent size is null in JSON and an empty field in the text form, which therefore
            // keeps four columns on each line.
            f.recorded < 0 ? line.null("recorded") : line.number("recorded", f.recorded);
            f.size < 0 ? line.null("size") : line.number("size", f.size);
            cli::out() << line.toString() << '\n';
        } else {
            cli::out() << f.status << '\t' << cli::escaped(f.path) << '\t'
                       << (f.recorded < 0 ? QString() : QString::number(f.recorded)) << '\t'
                       << (f.size < 0 ? QString() : QString::number(f.size)) << '\n';
        }
    }
    cli::out().flush();
    // A file that could not be read again cannot be said to match.
    return disk.found.empty() && log.isEmpty() ? cli::ExitOk : cli::ExitFailure;
}

} // namespace
