#include "core/catalogue/DbCatalogue.h"

#include "core/catalogue/EntryOrder.h"
#include "core/common/Processors.h"
#include "core/db/Database.h"
#include "core/db/DateTimeValue.h"
#include "core/db/FileRecord.h"
#include "core/db/VolumeRecord.h"

#include <QHash>
#include <algorithm>
#include <optional>
#include <sqlite3.h>
#include <system_error>
#include <thread>

namespace korvane {

namespace {

[[noreturn]] void raise(const QString &what, const db::DbError &e)
{
    throw CatalogueError((what + QStringLiteral(": ") + e.message).toStdString());
}

db::Statement run(db::Database &d, const QString &query, const db::QueryParams &params)
{
    db::DbError err;
    db::Statement st = d.openQuery(query, params, &err);
    if (!st.isValid())
        raise(query, err);
    return st;
}

} // namespace

std::vector<VolumeRow> DbCatalogueSource::volumes(const QString &query)
{
    db::Statement st = run(m_db, query, {});
    std::vector<VolumeRow> out;
    while (st.next()) {
        const db::VolumeRecord v = db::volumeFromRow(st);
        out.push_back(
            {v.VolID, v.VolName, v.VolType, v.VolTotalSize, v.VolFreeSize, v.VolLetterDrive, v.VolFileSystemName});
    }
    if (st.error())
        raise(query, st.error());
    return out;
}

namespace {

std::vector<EntryRow> readEntries(db::Statement &st, const QString &query)
{
    std::vector<EntryRow> out;
    const int id = st.columnIndex(u"FicID"), name = st.columnIndex(u"FicShortName"),
              directory = st.columnIndex(u"FicDirectory"), attribute = st.columnIndex(u"FicAttribute"),
              size = st.columnIndex(u"FicSize"), date = st.columnIndex(u"FicDateTime");
    while (st.next()) {
        EntryRow e;
        // The name's bytes are looked at before the engine converts them, to know whether the
        // text read is exactly what is stored.
        const QByteArrayView stored = st.textBytes(name);
        const bool ascii = std::all_of(stored.begin(), stored.end(), [](char c) { return uchar(c) < 0x80; });
        const QByteArray copy = ascii ? QByteArray() : stored.toByteArray();
        e.ficId = qint32(st.int64(id));
        e.name = st.text(name);
        e.directory = st.int64(directory) != 0;
        e.attribute = qint32(st.int64(attribute));
        e.size = st.int64(size);
        // The date's fields as stored, without a time-zone lookup for each row (a folder may
        // hold 100 000): the list only shows them.
        e.when = st.isNull(date) ? QDateTime() : db::fromStoredDateTime(st.text(date), Qt::UTC);
        e.exactKeys = !st.isNull(name) && !st.isNull(directory) && !st.isNull(attribute) && !st.isNull(size)
                      && e.when.isValid() && (ascii || e.name.toUtf8() == copy);
        out.push_back(std::move(e));
    }
    if (st.error())
        raise(query, st.error());
    return out;
}

// What a contents query of the program lists and in which order: column 0 for any other query.
// The open checks the stored queries' text, so their name says both.
struct Listing {
    int column = 0;
    bool ascending = true;
    bool root = false;
};

Listing listingOf(const QString &query)
{
    const QString q = query.toLower();
    Listing l;
    qsizetype at = -1;
    for (const QLatin1StringView family :
         {QLatin1StringView("rqrep_getrepfiles"), QLatin1StringView("rqrep_getrootfiles")})
        if (q.startsWith(family)) {
            at = family.size();
            l.root = family.contains(QLatin1StringView("root"));
        }
    if (at < 0 || at >= q.size())
        return {};
    const QStringView direction = QStringView(q).mid(at + 1);
    const int column = q.at(at).digitValue();
    if ((direction != u"asc" && direction != u"desc") || column < 1 || column > 4)
        return {};
    l.column = column;
    l.ascending = direction == u"asc";
    return l;
}

} // namespace

namespace {

// The fields of a stored "YYYY-MM-DD hh:mm:ss" as milliseconds read in UTC, as
// fromStoredDateTime reads them; kNoDate for anything else.
qint64 storedDateFields(const char *p, int n)
{
    if (n != 19 || p[4] != '-' || p[7] != '-' || p[10] != ' ' || p[13] != ':' || p[16] != ':')
        return EntryList::kNoDate;
    bool ok = true;
    const auto num = [&](int from, int len) {
        int v = 0;
        for (int i = from; i < from + len; ++i) {
            ok = ok && p[i] >= '0' && p[i] <= '9';
            v = v * 10 + (p[i] - '0');
        }
        return v;
    };
    const QDate d(num(0, 4), num(5, 2), num(8, 2));
    const int h = num(11, 2), m = num(14, 2), sec = num(17, 2);
    if (!ok || !d.isValid() || !QTime::isValid(h, m, sec, 0))
        return EntryList::kNoDate;
    return (d.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400000 + ((h * 60 + m) * 60 + sec) * 1000;
}

// Appends the current row of `st` (FicID, FicShortName, FicDirectory, FicAttribute, FicSize,
// FicDateTime) as read exactly; false when its sort fields are not (NULL, a name the engine
// does not read back to its bytes, an invalid date).
bool appendExact(db::Statement &st, EntryList &out)
{
    sqlite3_stmt *h = st.handle();
    for (int c = 1; c < 6; ++c)
        if (sqlite3_column_type(h, c) == SQLITE_NULL)
            return false;
    const char *date = reinterpret_cast<const char *>(sqlite3_column_text(h, 5));
    const qint64 when = date ? storedDateFields(date, sqlite3_column_bytes(h, 5)) : EntryList::kNoDate;
    if (when == EntryList::kNoDate)
        return false;
    const char *name = reinterpret_cast<const char *>(sqlite3_column_text(h, 1));
    const int bytes = sqlite3_column_bytes(h, 1);
    if (!name)
        return false;
    const QByteArrayView stored(name, bytes);
    if (!std::all_of(stored.begin(), stored.end(), [](char c) { return uchar(c) < 0x80; })) {
        // The text the engine reads must be what these bytes decode to.
        const QByteArray copy = stored.toByteArray();
        if (st.text(1).toUtf8() != copy)
            return false;
        out.append(qint32(sqlite3_column_int64(h, 0)), copy, sqlite3_column_int64(h, 2) != 0,
                   qint32(sqlite3_column_int64(h, 3)), sqlite3_column_int64(h, 4), when, true);
        return true;
    }
    out.append(qint32(sqlite3_column_int64(h, 0)), stored, sqlite3_column_int64(h, 2) != 0,
               qint32(sqlite3_column_int64(h, 3)), sqlite3_column_int64(h, 4), when, true);
    return true;
}

// The rows of `st` as read exactly; nullopt at the first row whose sort fields are not.
std::optional<EntryList> readExact(db::Statement &st)
{
    EntryList out;
    while (st.next())
        if (!appendExact(st, out))
            return std::nullopt;
    if (st.error())
        return std::nullopt;
    return out;
}

constexpr const char *kRowColumns = "SELECT FicID, FicShortName, FicDirectory, FicAttribute, FicSize, FicDateTime ";
// The rows of a level: a folder's, or a volume's root entries (found through the parent
// index: a volume's own index would read every row of the volume).
QString levelWhere(bool root)
{
    return root ? QStringLiteral("+VolID = :id AND FicIDParent = 0") : QStringLiteral("FicIDParent = :id");
}

// Reads the listing's sort keys of `keys`' rows (FicID, FicDirectory, column n's field) onto
// `out`; false at a row whose keys are not read exactly, or at an error.
bool readKeys(db::Statement &keys, int n, EntryList &out)
{
    sqlite3_stmt *h = keys.handle();
    while (keys.next()) {
        if (sqlite3_column_type(h, 1) == SQLITE_NULL || sqlite3_column_type(h, 2) == SQLITE_NULL)
            return false;
        QByteArrayView name;
        QByteArray copy;
        qint64 when = 0;
        if (n == 1) {
            name = QByteArrayView(reinterpret_cast<const char *>(sqlite3_column_text(h, 2)),
                                  sqlite3_column_bytes(h, 2));
            if (!std::all_of(name.begin(), name.end(), [](char ch) { return uchar(ch) < 0x80; })) {
                copy = name.toByteArray();
                if (keys.text(2).toUtf8() != copy)
                    return false;
                name = copy;
            }
        } else if (n == 4) {
            when = storedDateFields(reinterpret_cast<const char *>(sqlite3_column_text(h, 2)),
                                    sqlite3_column_bytes(h, 2));
            if (when == EntryList::kNoDate)
                return false;
        }
        out.append(qint32(sqlite3_column_int64(h, 0)), name, sqlite3_column_int64(h, 1) != 0,
                   n == 2 ? qint32(sqlite3_column_int64(h, 2)) : 0, n == 3 ? sqlite3_column_int64(h, 2) : 0, when,
                   true);
    }
    return !keys.error();
}

// A big level read in slices of FicID order after its first rows were found from their sort
// keys alone (FicID, FicDirectory and the sort column: a fraction of the whole rows' cost).
class DbListingLoad final : public ListingLoad {
public:
    DbListingLoad(DbCatalogueSource &source, db::Database &d, Listing l, QString query, QString param, qint32 value)
        : m_source(source), m_db(d), m_listing(l), m_query(std::move(query)), m_param(std::move(param)), m_value(value)
    {
    }

    // Reads the keys and the first rows; false when the level is better read at once.
    bool start(size_t headRows, const std::function<void()> &whileReading)
    {
        db::DbError err;
        db::Connection &c = m_db.connection();
        // A level that a few screenfuls hold is read at once; counted on the index alone.
        db::Statement count = c.prepare(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM Fichiers WHERE ")
                                            + levelWhere(m_listing.root) + QStringLiteral(" LIMIT :cap)"),
                                        &err);
        const qint64 small = qint64(headRows) * 4;
        if (!count.isValid() || !count.bind(":id", qint64(m_value)) || !count.bind(":cap", small + 1) || !count.next()
            || count.int64(0) <= small)
            return false;
        const int n = m_listing.column;
        bool told = false;
        auto tell = [&] {
            if (whileReading && !std::exchange(told, true))
                whileReading();
        };
        bool inexact = false;
        std::optional<EntryList> order = readBeside(headRows, tell, inexact);
        if (inexact)
            return false;
        if (!order) {
            tell();
            db::Statement keys = c.prepare(keysQuery(Keys::Level), &err);
            if (!keys.isValid() || !keys.bind(":id", qint64(m_value)))
                return false;
            order.emplace();
            if (!readKeys(keys, n, *order))
                return false;
            m_total = order->size();
        }
        if (!orderFirst(*order, n, m_listing.ascending, headRows))
            return false;
        m_slice = qint64(headRows) * 16;
        db::Statement one = c.prepare(
            QLatin1StringView(kRowColumns) + QStringLiteral("FROM Fichiers WHERE FicID = :id"), &err);
        if (!one.isValid())
            return false;
        m_head.reserve(headRows);
        for (size_t i = 0; i < headRows && i < order->size(); ++i) {
            one.reset();
            if (!one.bind(":id", qint64(order->ficId(i))) || !one.next() || !appendExact(one, m_head))
                return false;
        }
        return true;
    }

    size_t total() const override { return m_total; }
    const EntryList &head() const override { return m_head; }

    bool readMore() override
    {
        m_spentKeys.clear();
        if (m_done)
            return true;
        db::DbError err;
        db::Statement st = m_db.connection().prepare(
            QLatin1StringView(kRowColumns) + QStringLiteral("FROM Fichiers WHERE ") + levelWhere(m_listing.root)
                + QStringLiteral(" AND FicID > :last ORDER BY FicID LIMIT :n"),
            &err);
        if (!st.isValid() || !st.bind(":id", qint64(m_value)) || !st.bind(":last", qint64(m_last))
            || !st.bind(":n", m_slice))
            raise(m_query, err);
        if (m_rows.empty())
            m_rows.reserve(m_total);
        qint64 read = 0;
        while (st.next()) {
            ++read;
            m_last = qint32(sqlite3_column_int64(st.handle(), 0));
            if (!appendExact(st, m_rows))
                return readAtOnce();
        }
        if (st.error())
            raise(m_query, st.error());
        if (read == m_slice)
            return false;
        m_done = true;
        if (!orderEntries(m_rows, m_listing.column, m_listing.ascending))
            return readAtOnce();
        return true;
    }

    EntryList take() override { return std::move(m_rows); }

private:
    // A row whose keys were not read exactly: the stored query gives the order.
    bool readAtOnce()
    {
        m_rows = m_source.listing(m_query, m_param, m_value);
        m_done = true;
        return true;
    }

    enum class Keys { Level, Range, RangeScan };
    // The sort keys of the level's rows; of those of a FicID range, through the parent index
    // (RangeScan: along the table, which costs less per row where most rows of the range are
    // the level's).
    QString keysQuery(Keys how) const
    {
        static constexpr const char *kKey[] = {"", "FicShortName", "FicAttribute", "FicSize", "FicDateTime"};
        return QStringLiteral("SELECT FicID, FicDirectory, %1 FROM Fichiers%2 WHERE ")
                   .arg(QLatin1StringView(kKey[m_listing.column]),
                        how == Keys::RangeScan ? QLatin1StringView(" NOT INDEXED") : QLatin1StringView())
               + levelWhere(m_listing.root)
               + (how != Keys::Level ? QStringLiteral(" AND FicID >= :from AND FicID < :to") : QString());
    }

    // The sort keys of a big level read in FicID ranges on readers beside the catalogue's
    // connection, on threads of their own, each range's first rows picked there: only those
    // come back, with m_total set. nullopt when the level is not read so (a narrow level, one
    // processor, no reader possible); a range whose reader fails is read here.
    template <class Tell> std::optional<EntryList> readBeside(size_t headRows, const Tell &whileReading, bool &inexact)
    {
        constexpr qint64 kWideFrom = 16384; // FicIDs a level spans before threads pay
        const unsigned threads = std::min(8u, usableProcessors());
        db::Connection &c = m_db.connection();
        auto end = [&](bool last) -> std::optional<qint64> {
            db::Statement st = c.prepare(
                QStringLiteral("SELECT FicID FROM Fichiers WHERE ") + levelWhere(m_listing.root)
                + (last ? QStringLiteral(" ORDER BY FicID DESC LIMIT 1") : QStringLiteral(" ORDER BY FicID LIMIT 1")));
            if (!st.isValid() || !st.bind(":id", qint64(m_value)) || !st.next())
                return std::nullopt;
            return st.int64(0);
        };
        if (threads < 2)
            return std::nullopt;
        const std::optional<qint64> lo = end(false), hi = end(true);
        if (!lo || !hi || *hi - *lo < kWideFrom)
            return std::nullopt;
        const db::SideReadStamp stamp = m_db.sideReadStamp();
        if (!stamp.valid())
            return std::nullopt;
        struct Range {
            qint64 from = 0, to = 0;
            EntryList keys;
            size_t rows = 0;
            int state = 0; // 0 unread, 1 read, -1 keys not exact
        };
        std::vector<Range> ranges(threads);
        for (unsigned k = 0; k < threads; ++k) {
            ranges[k].from = *lo + (*hi - *lo + 1) * qint64(k) / qint64(threads);
            ranges[k].to = *lo + (*hi - *lo + 1) * qint64(k + 1) / qint64(threads);
        }
        const int n = m_listing.column;
        const bool ascending = m_listing.ascending;
        auto readRange = [this, n, ascending, headRows](db::Connection &on, Range &r) {
            // How many of the range's first FicIDs are the level's tells which way costs less.
            constexpr qint64 kSample = 4096;
            db::Statement sample = on.prepare(QStringLiteral("SELECT count(*) FROM Fichiers WHERE ")
                                              + levelWhere(m_listing.root)
                                              + QStringLiteral(" AND FicID >= :from AND FicID < :to"));
            const qint64 sampled = std::min(kSample, r.to - r.from);
            if (!sample.isValid() || !sample.bind(":id", qint64(m_value)) || !sample.bind(":from", r.from)
                || !sample.bind(":to", r.from + sampled) || !sample.next())
                return;
            const bool dense = sample.int64(0) * 3 >= sampled * 2;
            db::Statement keys = on.prepare(keysQuery(dense ? Keys::RangeScan : Keys::Range));
            if (!keys.isValid() || !keys.bind(":id", qint64(m_value)) || !keys.bind(":from", r.from)
                || !keys.bind(":to", r.to))
                return;
            r.keys.reserve(size_t(dense ? r.to - r.from : sample.int64(0) * ((r.to - r.from) / sampled)));
            if (!readKeys(keys, n, r.keys)) {
                r.state = keys.error() ? 0 : -1;
                return;
            }
            r.rows = r.keys.size();
            if (!orderFirst(r.keys, n, ascending, headRows))
                return;
            r.state = 1;
        };
        struct Joined {
            std::vector<std::thread> threads;
            ~Joined()
            {
                for (std::thread &t : threads)
                    t.join();
            }
        } running;
        for (Range &r : ranges) {
            try {
                running.threads.emplace_back([&stamp, &r, &readRange] {
                    db::Connection side;
                    if (side.openSideReader(stamp))
                        readRange(side, r);
                });
            } catch (const std::system_error &) {
                break; // read here below
            }
        }
        whileReading();
        for (std::thread &t : running.threads)
            t.join();
        running.threads.clear();
        EntryList heads;
        m_total = 0;
        for (Range &r : ranges) {
            if (r.state == 0) { // its reader could not read it
                r.keys = EntryList();
                readRange(c, r);
            }
            inexact = r.state == -1;
            if (r.state != 1)
                return std::nullopt;
            m_total += r.rows;
            for (size_t i = 0; i < headRows && i < r.keys.size(); ++i)
                heads.appendShown(r.keys, i);
        }
        // Freeing the ranges' keys (megabytes the threads allocated) would delay the first
        // screenful by milliseconds: they go at the next read.
        for (Range &r : ranges)
            m_spentKeys.push_back(std::move(r.keys));
        return heads;
    }

    DbCatalogueSource &m_source;
    db::Database &m_db;
    const Listing m_listing;
    const QString m_query, m_param;
    const qint32 m_value;
    size_t m_total = 0;
    EntryList m_head, m_rows;
    std::vector<EntryList> m_spentKeys; // the side readers' keys, freed at the next read
    qint64 m_slice = 0;                 // rows per readMore(): a few screenfuls
    qint32 m_last = 0;
    bool m_done = false;
};

} // namespace

EntryList DbCatalogueSource::listing(const QString &query, const QString &param, qint32 value)
{
    // A level's contents read in the engine's own order and put in the listing's order here:
    // the engine would sort whole records by the name collation. Rows whose keys were not read
    // exactly leave it to the stored query.
    if (const Listing l = listingOf(query); l.column != 0 && param == u"ID") {
        db::DbError err;
        db::Statement st = m_db.connection().prepare(
            l.root ? QStringLiteral("SELECT FicID, FicShortName, FicDirectory, FicAttribute, FicSize, FicDateTime "
                                    "FROM Fichiers WHERE VolID = :id AND FicIDParent = 0")
                   : QStringLiteral("SELECT FicID, FicShortName, FicDirectory, FicAttribute, FicSize, FicDateTime "
                                    "FROM Fichiers WHERE FicIDParent = :id"),
            &err);
        if (st.isValid() && st.bind(":id", qint64(value)))
            if (std::optional<EntryList> rows = readExact(st); rows && orderEntries(*rows, l.column, l.ascending))
                return std::move(*rows);
    }
    db::Statement st = run(m_db, query, {{param, value}});
    const std::vector<EntryRow> rows = readEntries(st, query);
    EntryList out;
    out.reserve(rows.size());
    for (const EntryRow &r : rows)
        out.append(r);
    return out;
}

std::unique_ptr<ListingLoad> DbCatalogueSource::startListing(const QString &query, const QString &param, qint32 value,
                                                             size_t headRows, const std::function<void()> &whileReading)
{
    const Listing l = listingOf(query);
    if (l.column == 0 || param != u"ID" || headRows == 0)
        return nullptr;
    auto load = std::make_unique<DbListingLoad>(*this, m_db, l, query, param, value);
    if (!load->start(headRows, whileReading))
        return nullptr;
    return load;
}

std::vector<EntryRow> DbCatalogueSource::entries(const QString &query, const QString &param, qint32 value)
{
    if (listingOf(query).column != 0) {
        const EntryList list = listing(query, param, value);
        std::vector<EntryRow> out;
        out.reserve(list.size());
        for (size_t i = 0; i < list.size(); ++i)
            out.push_back(list.row(i));
        return out;
    }
    db::Statement st = run(m_db, query, {{param, value}});
    return readEntries(st, query);
}

std::vector<std::vector<EntryRow>> DbCatalogueSource::subFolders(const std::vector<qint32> &parents)
{
    // rqRep_GetRepRep reads every entry of a parent to find its folders. When the catalogue
    // holds fewer folders than the parents hold entries (a level of big folders), reading all
    // folders through their index once is cheaper; both counts come from indexes alone. Either
    // way each parent's folders come in FicID order, the order of the stored query.
    db::Connection &c = m_db.connection();
    db::DbError err;
    db::Statement entries = c.prepare(
        QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM Fichiers WHERE FicIDParent = :p LIMIT :cap)"), &err);
    if (!entries.isValid())
        return CatalogueSource::subFolders(parents);
    // Whether the parents hold more than `cap` entries, counting no further than that.
    auto holdMoreThan = [&](qint64 cap, bool *more) {
        qint64 below = 0;
        for (size_t i = 0; i < parents.size() && below <= cap; ++i) {
            entries.reset();
            if (!entries.bind(":p", qint64(parents[i])) || !entries.bind(":cap", cap + 1 - below) || !entries.next())
                return false;
            below += entries.int64(0);
        }
        *more = below > cap;
        return true;
    };
    // A level of small folders, the usual one, is read per parent without counting every
    // folder of the catalogue: that count alone costs tens of milliseconds in a big file.
    constexpr qint64 kSmallLevel = 4096;
    bool more = false;
    if (!holdMoreThan(kSmallLevel, &more) || !more)
        return CatalogueSource::subFolders(parents);
    db::Statement folders = c.prepare(QStringLiteral("SELECT count(*) FROM Fichiers WHERE FicDirectory = -1"), &err);
    if (!folders.isValid() || !folders.next() || !holdMoreThan(folders.int64(0), &more) || !more)
        return CatalogueSource::subFolders(parents);
    db::Statement all = c.prepare(QStringLiteral("SELECT FicID, FicIDParent, FicShortName FROM Fichiers INDEXED BY "
                                                 "FicDirectory WHERE FicDirectory = -1 ORDER BY FicID"),
                                  &err);
    if (!all.isValid())
        return CatalogueSource::subFolders(parents);
    QHash<qint32, size_t> slot;
    slot.reserve(qsizetype(parents.size()));
    for (size_t i = 0; i < parents.size(); ++i)
        if (!slot.contains(parents[i]))
            slot.insert(parents[i], i); // a parent named twice: its folders at each place
    std::vector<std::vector<EntryRow>> out(parents.size());
    while (all.next()) {
        const auto it = slot.constFind(qint32(all.int64(1)));
        if (it == slot.constEnd())
            continue;
        EntryRow e;
        e.ficId = qint32(all.int64(0));
        e.name = all.text(2);
        e.directory = true;
        out[*it].push_back(std::move(e));
    }
    if (all.error())
        raise(QStringLiteral("rqRep_GetRepRep"), all.error());
    for (size_t i = 0; i < parents.size(); ++i)
        if (slot.value(parents[i]) != i)
            out[i] = out[slot.value(parents[i])];
    return out;
}

bool DbCatalogueSource::orderAs(const QString &query, EntryList &rows)
{
    const Listing l = listingOf(query);
    return l.column != 0 && orderEntries(rows, l.column, l.ascending);
}

std::optional<EntryLink> DbCatalogueSource::entry(qint32 ficId)
{
    db::DbError err;
    const auto rec = db::ReadFileRecord(m_db, ficId, &err);
    if (!rec) {
        if (err.code == db::DbError::NotFound)
            return std::nullopt;
        raise(QStringLiteral("Fichiers"), err);
    }
    return EntryLink{rec->VolID, rec->FicIDParent, rec->FicShortName};
}

QString DbCatalogueSource::driveLetter(qint32 volId)
{
    db::DbError err;
    const auto letter = db::GetVolLetterDrive(m_db, volId, &err);
    if (!letter)
        raise(QStringLiteral("Volumes"), err);
    return *letter;
}

} // namespace korvane
