// ScopedSearch: a name pattern searched over a scope of volumes, the search of the search
// window and of korvane-cli search.
//
// searchScope takes the name index of the catalogue from the cache it is given (built when
// needed, the sink's proceed() as its progress), reads the volumes for their drive letters,
// then looks the pattern up volume by volume, in the scope's order, and hands each match to
// the sink with its "in folder" text; after a volume's entries come the members of its
// archives (when the catalogue holds them) whose own name matches, each with the archive's
// FicID and the folder text "archive folder\archive name/member folder". The sink learns of
// each step and may stop the search at every one; a limit, when there is one, counts the
// matches of all volumes together. The routine uses no shared state of the program: the
// caller passes the catalogue, the cache, the compiled pattern and the scope. A filter, when
// given, decides after the name which entries are results; the limit counts only those.
#pragma once

#include "core/db/DbError.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <cstddef>
#include <optional>

namespace korvane::db {
class Database;
}

namespace korvane::search {

class EntryFilter;
class NameIndex;
class NameIndexCache;
class NameSearch;

// A volume to search, with the text its matches carry (the window's list text, the
// command's volume description).
struct SearchedVolume {
    qint32 volId = 0;
    QString text;
};

struct SearchMatch {
    qint32 ficId = 0;
    bool isDirectory = false;
    QString name;           // empty when `nameUtf8` holds it
    const QString &folder;  // "c:\windows", made once for the matches of one folder
    bool newFolder = false; // the first match of its folder: `folder` has changed
    const SearchedVolume &volume;
    // For a sink that takes names as bytes: the index's UTF-8 bytes of the name, valid for
    // the call; `name` is then QString::fromUtf8 of them, left to the sink to make.
    std::optional<QByteArrayView> nameUtf8 = std::nullopt;
};

// Where the matches go and where the caller may stop the search (a false answer).
class ScopedSearchSink {
public:
    virtual ~ScopedSearchSink() = default;
    // A fixed point: while the index is built, before each volume, between slices of a large one and after it.
    virtual bool proceed() { return true; }
    // The index is there, before anything else is read.
    virtual bool indexReady() { return true; }
    // The matches of `volume` have been looked up and are about to come.
    virtual bool volumeStarted(const SearchedVolume &volume)
    {
        (void)volume;
        return true;
    }
    // One match, in result order (by folder, then FicID, within a volume).
    virtual bool match(const SearchMatch &m) = 0;
    // Whether the matches of the index carry their name as UTF-8 bytes instead of a text
    // (the members of archives always come as text).
    virtual bool takesNameBytes() const { return false; }
    // The last match of the volume has come.
    virtual void volumeFinished(const SearchedVolume &volume) { (void)volume; }
};

enum class ScopedSearchOutcome {
    Completed, // every volume of the scope, or up to the limit
    Stopped,   // the sink said stop (a cancelled index build included)
    NoIndex,   // the index could not be read: the cause in *error
};

// `limit` 0: no limit. `letters`, the drive letter by VolID, when the caller has read the
// volumes already; otherwise they are read here.
ScopedSearchOutcome searchScope(db::Database &database, NameIndexCache &cache, const NameSearch &search,
                                const QList<SearchedVolume> &scope, std::size_t limit, ScopedSearchSink &sink,
                                db::DbError *error = nullptr, const EntryFilter *filter = nullptr,
                                const QHash<qint32, QString> *letters = nullptr);

} // namespace korvane::search
