// The search over a scope of volumes: see ScopedSearch.h.
#include "core/search/ScopedSearch.h"

#include "core/catalogue/CatalogueSource.h"
#include "core/catalogue/DbCatalogue.h"
#include "core/common/Progress.h"
#include "core/db/ContentTables.h"
#include "core/db/Database.h"
#include "core/search/FolderPaths.h"
#include "core/search/NameIndex.h"
#include "core/search/NameIndexCache.h"
#include "core/search/NameSearch.h"
#include "core/search/ScopeVolume.h"
#include "core/search/SearchTeam.h"

#include <QHash>
#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace korvane::search {

namespace {

// The index build yields where the search does, and stops when the sink says so.
class SinkProgress final : public Progress {
public:
    explicit SinkProgress(ScopedSearchSink &sink) : m_sink(sink) {}
    void yield() override
    {
        if (!m_sink.proceed())
            cancel();
    }

private:
    ScopedSearchSink &m_sink;
};

// Members of the volume's archives whose own name matches, after the volume's entries. Their
// folder is the archive's folder, its name, then the member's folder: "c:\photos\trip.zip/2019".
// False when the sink said stop.
bool searchMembers(db::Database &database, const NameSearch &search, const SearchedVolume &volume, std::size_t limit,
                   std::size_t &found, ScopedSearchSink &sink)
{
    if (!db::HasContentTable(database.connection(), "ArchiveMembers"))
        return true;
    db::Statement st = database.connection().prepare(
        QStringLiteral("SELECT m.FicID, f.FicShortName, m.MemPath FROM ArchiveMembers m "
                       "JOIN Fichiers f ON f.FicID = m.FicID WHERE f.VolID = :v ORDER BY m.FicID, m.MemID"));
    st.bind(":v", qint64(volume.volId));
    DbCatalogueSource source(database);
    qint32 archive = 0;
    QString archiveText, folder, lastFolder;
    while (st.next()) {
        if (limit && found >= limit)
            return true;
        const QString path = st.text(2);
        const qsizetype slash = path.lastIndexOf(u'/');
        const QString name = path.mid(slash + 1);
        if (!search.matchesName(name))
            continue;
        const qint32 id = qint32(st.int64(0));
        if (id != archive) {
            archive = id;
            try {
                archiveText = entryFolder(source, id);
            } catch (const std::exception &) {
                archiveText.clear(); // a broken chain of folders: the archive's name alone
            }
            if (!archiveText.endsWith(u'\\'))
                archiveText += u'\\';
            archiveText += st.text(1).toLower();
        }
        folder = slash < 0 ? archiveText : archiveText + u'/' + path.left(slash).toLower();
        const bool newFolder = folder != lastFolder;
        lastFolder = folder;
        ++found;
        // The match stands for the archive itself: opening it leads to the archive's entry.
        if (!sink.match({id, false, name, folder, newFolder, volume}))
            return false;
    }
    return true;
}

// The names of the matches, as NameIndex::namesOf gives them. Many are made in runs of
// consecutive matches on the team's threads, then joined in order.
void namesOfMatches(const NameIndex &index, const std::vector<quint32> &hits, std::string &names,
                    std::vector<quint32> &ends, std::vector<qint32> &parents, SearchTeam &team)
{
    constexpr std::size_t kRun = std::size_t(1) << 14;
    const std::size_t runs = (hits.size() + kRun - 1) / kRun;
    const unsigned workers = unsigned(std::min<std::size_t>(NameSearch::searchThreads(), runs));
    if (workers <= 1) {
        index.namesOf(hits, names, ends, parents);
        return;
    }
    struct Part {
        std::string names;
        std::vector<quint32> ends;
        std::vector<qint32> parents;
    };
    std::vector<Part> parts(runs);
    team.forEach(workers, runs, [&](std::size_t k) {
        const std::size_t from = k * kRun;
        const std::span<const quint32> run(hits.data() + from, std::min(kRun, hits.size() - from));
        index.namesOf(run, parts[k].names, parts[k].ends, parts[k].parents);
    });
    std::size_t bytes = names.size(), count = ends.size();
    for (const Part &part : parts) {
        bytes += part.names.size();
        count += part.ends.size();
    }
    names.reserve(bytes);
    ends.reserve(count);
    parents.reserve(count);
    for (const Part &part : parts) {
        const quint32 base = quint32(names.size());
        names += part.names;
        for (const quint32 end : part.ends)
            ends.push_back(base + end);
        parents.insert(parents.end(), part.parents.begin(), part.parents.end());
    }
}

} // namespace

ScopedSearchOutcome searchScope(db::Database &database, NameIndexCache &cache, const NameSearch &search,
                                const QList<SearchedVolume> &scope, std::size_t limit, ScopedSearchSink &sink,
                                db::DbError *error, const EntryFilter *filter,
                                const QHash<qint32, QString> *knownLetters)
{
    SinkProgress progress(sink);
    std::shared_ptr<const NameIndex> index = cache.indexFor(database, &progress, error);
    if (!index)
        return progress.cancelled() ? ScopedSearchOutcome::Stopped : ScopedSearchOutcome::NoIndex;
    if (!sink.indexReady())
        return ScopedSearchOutcome::Stopped;

    // Volumes that cannot be read leave the folders without their letter; the search goes on.
    QHash<qint32, QString> letters;
    if (knownLetters) {
        letters = *knownLetters;
    } else if (const auto volumes = scopeVolumes(database)) {
        for (const ScopeVolume &v : *volumes)
            letters.insert(v.volId, v.letter);
    }
    auto paths = std::make_unique<FolderPaths>(*index, letters);

    SearchTeam team; // the volumes' searches share its threads
    std::size_t found = 0;
    for (const SearchedVolume &volume : scope) {
        if (limit && found >= limit)
            break;
        if (!sink.proceed())
            return ScopedSearchOutcome::Stopped;
        const std::size_t room = limit ? limit - found : 0;
        // Everything the matches need from the index is read before the first is handed on:
        // a companion page that fails its check then costs a rebuilt index and this volume
        // looked up again, never a wrong result.
        std::vector<quint32> hits;
        std::vector<QString> folders; // one per group of matches in the same folder
        // The names of the matches, end to end, where each ends, and where a group starts:
        // each is made from the index once.
        std::string names;
        std::vector<quint32> nameEnds;
        std::vector<qint32> parents;
        std::vector<bool> groupStarts;
        for (int attempt = 0;; ++attempt) {
            // The sink may stop the search between slices of a large volume, too.
            auto matched = search.inVolume(
                *index, volume.volId, room, 0, [&] { return sink.proceed(); }, filter, &team);
            if (!matched)
                return ScopedSearchOutcome::Stopped;
            hits = std::move(*matched);
            folders.clear();
            names.clear();
            nameEnds.clear();
            parents.clear();
            groupStarts.assign(hits.size(), false);
            namesOfMatches(*index, hits, names, nameEnds, parents, team);
            for (std::size_t k = 0; k < hits.size(); ++k) {
                const quint32 e = hits[k];
                (void)index->ficId(e);
                (void)index->isDirectory(e);
                if (k == 0 || parents[k] != parents[k - 1]) {
                    groupStarts[k] = true;
                    folders.push_back(paths->folderOf(e, volume.volId));
                }
            }
            if (!index->damaged() || attempt > 0)
                break;
            auto rebuilt = cache.indexFor(database, &progress, error);
            if (!rebuilt)
                return progress.cancelled() ? ScopedSearchOutcome::Stopped : ScopedSearchOutcome::NoIndex;
            index = std::move(rebuilt);
            paths = std::make_unique<FolderPaths>(*index, letters);
        }
        if (!sink.volumeStarted(volume))
            return ScopedSearchOutcome::Stopped;
        std::size_t group = 0;
        const bool asBytes = sink.takesNameBytes();
        for (std::size_t k = 0; k < hits.size(); ++k) {
            const quint32 e = hits[k];
            // Matches come grouped by folder: its text is made once per group.
            const bool newFolder = groupStarts[k];
            const QString &folder = folders[newFolder ? group++ : group - 1];
            const quint32 from = k ? nameEnds[k - 1] : 0;
            const QByteArrayView bytes(names.data() + from, qsizetype(nameEnds[k] - from));
            ++found;
            const bool go = asBytes ? sink.match(
                                {index->ficId(e), index->isDirectory(e), QString(), folder, newFolder, volume, bytes})
                                    : sink.match({index->ficId(e), index->isDirectory(e), QString::fromUtf8(bytes),
                                                  folder, newFolder, volume});
            if (!go)
                return ScopedSearchOutcome::Stopped;
        }
        if (!searchMembers(database, search, volume, limit, found, sink))
            return ScopedSearchOutcome::Stopped;
        sink.volumeFinished(volume);
        if (!sink.proceed())
            return ScopedSearchOutcome::Stopped;
    }
    return ScopedSearchOutcome::Completed;
}

} // namespace korvane::search
