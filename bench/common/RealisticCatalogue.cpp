// RealisticCatalogue: see the header. The tree comes from one seeded generator, so each
// size is the same tree on every machine and in every run.
#include "bench/common/RealisticCatalogue.h"

#include "core/db/Database.h"
#include "core/db/FileInserter.h"
#include "core/db/Transaction.h"
#include "core/db/VolumeRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cmath>
#include <deque>
#include <fcntl.h>
#include <unistd.h>

namespace korvane::bench {

namespace {

// A folder at this depth receives files and no subfolders; the root has depth 0.
constexpr int kMaxDepth = 8;
constexpr qint32 kVolume = 0x2C4F11;

const char *const kSyllables[] = {"ka", "ab", "ro", "mi", "te", "lo", "xa", "su", "ne", "ba", "ri",
                                  "do", "ve", "zu", "pa", "ix", "an", "or", "el", "ut", "sh", "qu"};
const char *const kExtensions[] = {".txt", ".doc", ".pdf", ".png", ".mp3", ".c",   ".h",    ".html",
                                   ".zip", ".xls", ".ini", ".dat", ".jpg", ".JPG", ".json", ".so.6",
                                   ".py",  ".cpp", ".o",   ".gz",  ".md",  ".xml", ".svg",  ""};
// Words of other scripts and accented Latin ones, for the names that are not ASCII.
const char *const kForeign[] = {"été",     "élève",   "naïve",  "Ærø",      "straße",   "Größe", "año",    "ñandú",
                                "Привет",  "файл",    "日本語", "写真",     "Ελλάδα",   "çà",    "Œuvre",  "Škoda",
                                "Ünïcødé", "déjà_vu", "mañana", "Ångström", "İstanbul", "Łódź",  "résumé", "Фото"};

// Names, sizes, dates and tree shape draw from this one generator in sequence. Adding, removing or
// moving a single draw therefore changes everything generated after it, and catalogues already in
// the cache would no longer match the code.
struct Namer {
    QRandomGenerator rng;
    explicit Namer(quint32 seed) : rng(seed) {}

    QString word()
    {
        QString w;
        // The upper bound is exclusive, so a word has one to three syllables and w[0] below
        // exists.
        const int parts = int(rng.bounded(1, 4));
        for (int i = 0; i < parts; ++i)
            w += QLatin1String(kSyllables[rng.bounded(quint32(std::size(kSyllables)))]);
        if (rng.bounded(4) == 0)
            w[0] = w[0].toUpper();
        return w;
    }
    QString foreign() { return QString::fromUtf8(kForeign[rng.bounded(quint32(std::size(kForeign)))]); }
    // About 8 % of the names carry a non-ASCII word.
    QString stem() { return rng.bounded(100) < 8 ? foreign() + u'_' + word() : word(); }

    // One folder in ten is named after a year from 1990 to 2025 and one in ten "Photos" with a
    // year. The rest get a stem, a third of them with the serial's last three digits. Names may
    // repeat within a parent.
    QString folder(qint64 serial)
    {
        const quint32 kind = rng.bounded(100);
        if (kind < 10)
            return QString::number(1990 + rng.bounded(36));
        if (kind < 20)
            return QStringLiteral("Photos %1").arg(2000 + rng.bounded(26));
        return stem() + (rng.bounded(3) == 0 ? QString::number(serial % 1000) : QString());
    }
    // About 10 % are IMG names, 4 % DSC, 3 % reports and the rest a stem with the serial in base
    // 36. Serial 1234567 as an IMG name gives IMG_234567.jpg.
    QString file(qint64 serial)
    {
        const quint32 kind = rng.bounded(100);
        if (kind < 10)
            return QStringLiteral("IMG_%1.jpg").arg(serial % 1000000, 6, 10, QLatin1Char('0'));
        if (kind < 14)
            return QStringLiteral("DSC%1.JPG").arg(serial % 100000, 5, 10, QLatin1Char('0'));
        if (kind < 17)
            return QStringLiteral("report_%1_%2.pdf").arg(word()).arg(serial);
        return stem() + u'_' + QString::number(serial, 36)
               + QLatin1String(kExtensions[rng.bounded(quint32(std::size(kExtensions)))]);
    }
    // Sizes spread over orders of magnitude, as on a disk: mostly small, a few large.
    qint64 size()
    {
        // The exponent is uniform, so half of the files stay below 10^4.75, about 56 KB, and the
        // smallest size is 1 byte.
        const double e = rng.generateDouble() * 9.5; // up to ~3 GB
        return qint64(std::pow(10.0, e));
    }
    QDateTime date()
    {
        // 2000-01-01 .. 2025-12-31, to the second.
        const qint64 from = 946684800, span = 820454400;
        return QDateTime::fromSecsSinceEpoch(from + qint64(rng.bounded(quint32(span))), Qt::UTC);
    }
};

// Returns false so that a caller can store the reason and leave in one statement.
bool fail(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return false;
}

// Fills the catalogue and, in the same order, a text file with one full path per entry. It sets
// the counts and ids in `out` but not the file names, which the caller adds once the files have
// their final place.
bool generate(qint64 entries, const QString &catalogue, const QString &pathsFile, Generated &out, QString *why)
{
    QFile::remove(catalogue);
    if (!db::CreateDatabaseFile(catalogue))
        return fail(why, QStringLiteral("cannot create %1").arg(catalogue));
    auto d = db::Database::open(catalogue);
    if (!d)
        return fail(why, QStringLiteral("cannot open %1").arg(catalogue));
    QFile paths(pathsFile);
    if (!paths.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(why, QStringLiteral("cannot write %1").arg(pathsFile));

    // The entry count is the seed, so each size has its own tree, not a prefix of a larger one.
    Namer namer{quint32(entries)};
    const QString volumeName = QStringLiteral("disk%1").arg(sizeLabel(entries));
    db::DbError e;
    // The volume row and the entries share this transaction, committed once the full count is
    // inserted.
    db::Transaction tx(d->connection(), &e);
    db::VolumeRecord vol;
    vol.VolID = kVolume;
    vol.VolName = volumeName;
    vol.VolReelName = volumeName.toUpper();
    vol.VolType = 3;
    vol.VolLetterDrive = QStringLiteral("C");
    vol.VolFileSystemName = QStringLiteral("ext4");
    vol.VolTotalSize = 2e12;
    vol.VolFreeSize = 4e11;
    vol.VolDateInsertion = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    if (!db::InsertVolumeRow(*d, vol, &e))
        return fail(why, e.message);
    db::FileInserter ins(tx, db::FileInserter::Indexes::RebuildOnCommit, &e);
    if (!ins.isValid())
        return fail(why, e.message);

    // Folders branch enough for the tree to reach its size within the depth limit.
    const double folders = double(entries) / 20.0;
    // For 1000000 entries this is 50000 folders, whose eighth root is about 3.87, times 1.3 about
    // 5.03. The draw below then gives 0 to 10 subfolders, 5 on average.
    const double branching = std::max(2.0, std::pow(folders, 1.0 / kMaxDepth) * 1.3);
    struct Pending {
        qint32 id;
        int depth;
        QByteArray path;
    };
    // Taking from the front and adding at the back builds the tree level by level. Id 0 stands for
    // the volume's root, which has no row of its own and is not counted in `written`.
    std::deque<Pending> queue{{0, 0, '/' + volumeName.toUtf8()}};
    qint64 written = 0;
    db::FileRecord r;
    r.VolID = kVolume;
    while (written < entries) {
        if (queue.empty()) // the tree died out early: the root takes more
            queue.push_back({0, 0, '/' + volumeName.toUtf8()});
        const Pending at = queue.front();
        queue.pop_front();
        // A folder gets 10 to 30 entries, cut to what is left, so the total lands exactly on
        // `entries`.
        const int count = int(std::min<qint64>(namer.rng.bounded(10, 31), entries - written));
        // Twenty is the mean number of entries per folder, and the added one counts the folder
        // being filled. With 100000 wanted, 99000 written and 50 folders waiting, 99000 + 51 * 20
        // is 100020, so this folder gets files only.
        int subfolders = 0;
        // New folders only while the entries left can still fill the ones waiting.
        if (at.depth < kMaxDepth && written + qint64(queue.size() + 1) * 20 < entries)
            subfolders = std::min(count, int(namer.rng.bounded(quint32(2 * branching + 1))));
        // The root gets at least four subfolders even when the test above allows none, unless
        // fewer entries remain.
        if (at.id == 0)
            subfolders = std::max(subfolders, std::min(count, 4));
        // Subfolders come first, then files. `written` also serves as the serial in the names, so
        // it must advance with each entry.
        for (int i = 0; i < count; ++i, ++written) {
            const bool dir = i < subfolders;
            r.FicIDParent = at.id;
            r.FicDirectory = dir;
            r.FicShortName = dir ? namer.folder(written) : namer.file(written);
            r.FicAttribute = dir ? 16 : 32;
            r.FicSize = dir ? 0 : namer.size();
            r.FicDateTime = namer.date();
            const qint32 id = ins.insert(r, &e);
            if (!id)
                return fail(why, e.message);
            const QByteArray path = at.path + '/' + r.FicShortName.toUtf8();
            paths.write(path);
            paths.write("\n", 1);
            if (dir) {
                ++out.folders;
                queue.push_back({id, at.depth + 1, path});
                // Records the first folder below the root that receives a subfolder. Entry counts
                // are not compared, and the value stays 0 when there is no such folder.
                if (!out.busiestFolder && at.id != 0)
                    out.busiestFolder = at.id;
            }
        }
    }
    if (!tx.commit(&e))
        return fail(why, e.message);
    out.entries = written;
    out.volId = kVolume;
    paths.close();
    return d->close(&e) || fail(why, e.message);
}

} // namespace

QString cacheFolder()
{
    const QString dir = qEnvironmentVariable("KORVANE_BENCH_CACHE", QStringLiteral(KORVANE_BENCH_CACHE));
    QDir().mkpath(dir);
    return dir;
}

// 3000000 gives "3M", 1500000 gives "1500k" and 1234 stays "1234". The label is part of the cache
// file names, so two sizes must not share one.
QString sizeLabel(qint64 entries)
{
    if (entries % 1000000 == 0)
        return QStringLiteral("%1M").arg(entries / 1000000);
    if (entries % 1000 == 0)
        return QStringLiteral("%1k").arg(entries / 1000);
    return QString::number(entries);
}

// Text that is not a number converts to 0 and is dropped like a negative size: "100000, x" gives
// just 100000. The defaults apply when nothing usable remains.
QList<qint64> benchSizes()
{
    QList<qint64> sizes;
    for (const QString &s : qEnvironmentVariable("KORVANE_BENCH_SIZES").split(u',', Qt::SkipEmptyParts))
        if (const qint64 n = s.trimmed().toLongLong(); n > 0)
            sizes << n;
    return sizes.isEmpty() ? QList<qint64>{100000, 1000000, 3000000} : sizes;
}

bool copyFile(const QString &file, const QString &copy)
{
    // QFile::copy does not overwrite, so an earlier copy has to go first.
    QFile::remove(copy);
    if (!QFile::copy(file, copy))
        return false;
    // On the disk before anything is timed: the first sync of a benchmark would write it.
    const int fd = ::open(QFile::encodeName(copy).constData(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    return synced;
}

// Reuses the cached tree when both files exist and the facts file has its four fields; otherwise
// it generates a new one. On failure the returned `catalogue` is empty, which is what callers
// test.
Generated realisticCatalogue(qint64 entries, QString *why)
{
    const QString base = cacheFolder() + QStringLiteral("/tree-") + sizeLabel(entries);
    const QString catalogue = base + QStringLiteral(".vdb");
    const QString paths = base + QStringLiteral(".paths");
    const QString facts = base + QStringLiteral(".facts");
    Generated g;
    QFile f(facts);
    if (QFileInfo::exists(catalogue) && QFileInfo::exists(paths) && f.open(QIODevice::ReadOnly)) {
        // An empty facts file splits into one field, not four, and so leads to a rebuild.
        const QList<QByteArray> v = f.readAll().trimmed().split(' ');
        if (v.size() == 4) {
            g = {catalogue, paths, v[0].toLongLong(), v[1].toLongLong(), v[2].toInt(), v[3].toInt()};
            return g;
        }
    }
    // The facts file may still be open for reading here and is opened again for writing below.
    f.close();
    // Written under other names and renamed at the end: an interrupted run leaves no cache.
    const QString tmpCatalogue = base + QStringLiteral(".part.vdb"), tmpPaths = base + QStringLiteral(".part.paths");
    if (!generate(entries, tmpCatalogue, tmpPaths, g, why))
        return {};
    // QFile::rename refuses an existing target, so leftovers are removed before the new files move
    // in.
    QFile::remove(catalogue);
    QFile::remove(paths);
    if (!QFile::rename(tmpCatalogue, catalogue) || !QFile::rename(tmpPaths, paths) || !f.open(QIODevice::WriteOnly))
        return fail(why, QStringLiteral("cannot keep %1").arg(catalogue)), Generated{};
    // Written after both renames, in the order in which the cached branch above reads the fields
    // back.
    f.write(QStringLiteral("%1 %2 %3 %4\n").arg(g.entries).arg(g.folders).arg(g.volId).arg(g.busiestFolder).toUtf8());
    g.catalogue = catalogue;
    g.paths = paths;
    return g;
}

} // namespace korvane::bench
