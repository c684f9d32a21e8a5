// FakeCatalogue: an in-memory catalogue that answers the browser's stored queries by name,
// with the orderings the real file gives them, and records which queries ran.
#pragma once

#include "core/catalogue/CatalogueSource.h"

#include <QHash>
#include <QStringList>
#include <algorithm>

namespace korvane::test {

// One stored entry: row is what a query hands back, while volId and parentId serve only to select
// it and to answer entry(). A parentId of 0 places the entry at the root of its volume.
struct FakeEntry {
    EntryRow row;
    qint32 volId = 0;
    qint32 parentId = 0;
};

class FakeSource final : public CatalogueSource {
public:
    std::vector<VolumeRow> vols;
    std::vector<FakeEntry> files;
    QStringList ran;
    QString failing; // queries whose lower-case name starts with it fail, as on a database error; "*" fails every read

    std::vector<VolumeRow> volumes(const QString &query) override
    {
        // Recorded before any check, so a query that throws is still listed in ran.
        ran << query;
        const QString q = query.toLower();
        // The isEmpty() test is needed because every string starts with the empty string, which
        // would make each query fail.
        if (!failing.isEmpty() && q.startsWith(failing))
            throw CatalogueError("failing " + query.toStdString());
        if (!q.startsWith("rqvol_getliste"))
            throw CatalogueError("no query " + query.toStdString());
        // The sort digit follows the 14 characters of the prefix: "rqvol_getliste2asc" gives 2. A
        // missing or non-digit character gives 0, which sorts by file system.
        const int n = q.mid(14, 1).toInt();
        const bool asc = q.endsWith("asc");
        std::vector<VolumeRow> out = vols;
        // Keys are compared as text, so sizes are zero-padded to 20 places: 1440000 then sorts
        // below 2048000000, although "1440000" and "2048000000" unpadded would compare by leading
        // digits. Case 1 groups by type, then by name without regard to case.
        auto key = [n](const VolumeRow &v) -> QString {
            switch (n) {
            case 1: return QString::number(v.type) + v.name.toUpper();
            case 2: return QString("%1").arg(v.totalSize, 20, 'f', 0, u'0');
            case 3: return QString("%1").arg(v.freeSize, 20, 'f', 0, u'0');
            case 4: return v.letter;
            default: return v.fileSystem;
            }
        };
        // Descending order swaps the operands instead of negating the result, which keeps the
        // comparison strict for equal keys. Ties stay in the order of vols both ways.
        std::stable_sort(out.begin(), out.end(), [&](const VolumeRow &a, const VolumeRow &b) {
            return asc ? key(a) < key(b) : key(b) < key(a);
        });
        return out;
    }

    std::vector<EntryRow> entries(const QString &query, const QString &param, qint32 value) override
    {
        ran << query + ":" + param + "=" + QString::number(value);
        const QString q = query.toLower();
        if (!failing.isEmpty() && q.startsWith(failing))
            throw CatalogueError("failing " + query.toStdString());
        std::vector<FakeEntry> sel;
        for (const FakeEntry &e : files) {
            // The meaning of value depends on the query: a volume id for the two root queries, a
            // parent id for the other two. The file queries return folders as well, so in the
            // sample parent 2 yields DRIVERS and kernel.dll, but only DRIVERS from
            // rqrep_getreprep.
            if (q == "rqvol_getrootdirectories" && e.row.directory && e.volId == value && e.parentId == 0)
                sel.push_back(e);
            else if (q == "rqrep_getreprep" && e.row.directory && e.parentId == value)
                sel.push_back(e);
            else if (q.startsWith("rqrep_getrootfiles") && e.volId == value && e.parentId == 0)
                sel.push_back(e);
            else if (q.startsWith("rqrep_getrepfiles") && e.parentId == value)
                sel.push_back(e);
        }
        const bool list = q.startsWith("rqrep_getrootfiles") || q.startsWith("rqrep_getrepfiles");
        // An unknown name throws, so it can't be mistaken for an empty folder.
        if (!list && q != "rqvol_getrootdirectories" && q != "rqrep_getreprep")
            throw CatalogueError("no query " + query.toStdString());
        // List queries need a character right after "files", as at() requires a valid index. The
        // two folder queries have no digit and sort by name.
        const int n = list ? q.at(q.indexOf("files") + 5).digitValue() : 1;
        // Ascending unless the name ends in "desc", since the folder queries carry no suffix.
        const bool asc = !q.endsWith("desc");
        auto less = [n](const FakeEntry &a, const FakeEntry &b) {
            // Sort 4 mixes folders and files by date: the root of volume 0x10 gives autoexec.bat,
            // WINDOWS, PROGRAMS. Sort 1 gives PROGRAMS, WINDOWS, autoexec.bat. Descending reverses
            // the grouping too, so folders then come last.
            if (n != 4 && a.row.directory != b.row.directory)
                return a.row.directory; // folders first
            switch (n) {
            case 2: return a.row.attribute < b.row.attribute;
            case 3: return a.row.size < b.row.size;
            case 4: return a.row.when < b.row.when;
            default: return a.row.name.toUpper() < b.row.name.toUpper();
            }
        };
        std::stable_sort(sel.begin(), sel.end(),
                         [&](const FakeEntry &a, const FakeEntry &b) { return asc ? less(a, b) : less(b, a); });
        std::vector<EntryRow> out;
        for (const FakeEntry &e : sel)
            out.push_back(e.row);
        return out;
    }

    // Following parentId upwards ends at 0: in the sample, 4 leads to 2, then 1, then 0. Lookups
    // here are not added to ran and ignore failing.
    std::optional<EntryLink> entry(qint32 ficId) override
    {
        for (const FakeEntry &e : files)
            if (e.row.ficId == ficId)
                return EntryLink{e.volId, e.parentId, e.row.name};
        return std::nullopt;
    }

    QString driveLetter(qint32 volId) override
    {
        // Compared whole, not as a prefix, so a query name in failing leaves this call working.
        if (failing == "*")
            throw CatalogueError("failing driveLetter");
        for (const VolumeRow &v : vols)
            if (v.volId == volId)
                return v.letter;
        return {};
    }

    void addVolume(qint32 id, const QString &name, int type, const QString &letter, double total = 1440000,
                   double free = 204800)
    {
        vols.push_back({id, name, type, total, free, letter, "FAT"});
    }
    void add(qint32 id, qint32 vol, qint32 parent, const QString &name, bool dir, qint32 size = 0, qint32 attr = -1,
             QDateTime when = QDateTime(QDate(2020, 1, 1), QTime(12, 0)))
    {
        // The same attribute rule as CatalogueWriter::entry(). Ids come from the caller and are
        // not checked; with duplicates, entry() finds the first one added.
        EntryRow r{id, name, dir, attr >= 0 ? attr : (dir ? 16 : 32), size, when};
        files.push_back({r, vol, parent});
    }
};

// Opens the catalogues it was given by path; every other path fails.
class FakeFiles final : public CatalogueFiles {
public:
    // Holds factories, so each open() builds its source anew by calling the one stored for the
    // path.
    QHash<QString, std::function<std::unique_ptr<FakeSource>()>> catalogues;
    // Not owned: it points into the source the caller received from open() and dangles once that
    // is destroyed. A failed open() leaves it unchanged.
    FakeSource *last = nullptr;
    bool compactOk = true;
    int compacts = 0;
    QStringList created;

    std::unique_ptr<CatalogueSource> open(const QString &path) override
    {
        auto it = catalogues.find(path);
        if (it == catalogues.end())
            return nullptr;
        auto s = (*it)();
        last = s.get();
        return s;
    }
    bool create(const QString &path) override
    {
        created << path;
        // A later open() of this path yields an empty catalogue; a factory already stored for the
        // path is replaced.
        catalogues.insert(path, [] { return std::make_unique<FakeSource>(); });
        return true;
    }
    bool compact() override
    {
        // Counted even when compactOk makes the call report failure.
        ++compacts;
        return compactOk;
    }
    void close() override {}
};

// Two volumes (a floppy and a hard disk), folders two levels deep and a few files.
inline std::unique_ptr<FakeSource> sampleCatalogue()
{
    auto s = std::make_unique<FakeSource>();
    s->addVolume(0x10, "Games", 3, "C", 2048000000.0, 1024000000.0);
    s->addVolume(0x20, "Backup", 1, "A");
    s->addVolume(-1, "Archive", 3, "D");
    // Ids are fixed by hand and parents refer to them by number, so renumbering an entry means
    // updating its children.
    s->add(1, 0x10, 0, "WINDOWS", true);
    s->add(2, 0x10, 1, "SYSTEM", true);
    s->add(3, 0x10, 2, "DRIVERS", true);
    s->add(4, 0x10, 2, "kernel.dll", false, 1234567, 33, QDateTime(QDate(2019, 5, 6), QTime(1, 2, 3)));
    s->add(5, 0x10, 0, "autoexec.bat", false, 512, 32, QDateTime(QDate(2018, 1, 1), QTime(0, 0)));
    s->add(6, 0x10, 0, "PROGRAMS", true, 0, 16, QDateTime(QDate(2021, 1, 1), QTime(0, 0)));
    s->add(7, 0x20, 0, "notes.txt", false, 999);
    return s;
}

} // namespace korvane::test
