// CatalogueSource: what the browser reads from the open catalogue.
//
// The browser names the stored query to run; the source runs it and hands back plain rows.
// A failure (missing query, database error) is thrown as CatalogueError and stops the fill
// that asked. One source serves one open catalogue and is replaced when another is opened.
#pragma once

#include "core/catalogue/EntryList.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace korvane {

class CatalogueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs one fill step. A CatalogueError stops it with a warning and the caller goes on with
// its next step; nothing of it reaches the event loop.
void runFill(const std::function<void()> &fill);

struct VolumeRow {
    qint32 volId = 0;
    QString name;
    int type = 0;
    double totalSize = 0;
    double freeSize = 0;
    QString letter;
    QString fileSystem;
};

struct EntryRow {
    qint32 ficId = 0;
    QString name;
    bool directory = false;
    qint32 attribute = 0;
    qint64 size = 0; // FicSize as stored
    QDateTime when;
    // The fields a listing orders by were read as stored: none NULL, the name's bytes decoded
    // without loss, a valid date. Only such rows can be put in order without the engine.
    bool exactKeys = false;
};

// The links of one Fichiers record, for walking up to its volume's root.
struct EntryLink {
    qint32 volId = 0;
    qint32 parentId = 0;
    QString name;
};

// A listing read in steps, so that a window can show its first rows before the rest: head()
// is ready at once, the rest comes through readMore(), one slice a call.
class ListingLoad {
public:
    virtual ~ListingLoad() = default;
    // How many rows the listing held when its first rows were read.
    virtual size_t total() const = 0;
    // The first rows of the listing's order, as listing() gives them.
    virtual const EntryList &head() const = 0;
    // Reads another slice of rows; true once every row is read and in order.
    virtual bool readMore() = 0;
    // Once readMore() returned true: the whole listing, as listing() gives it. It starts with
    // head()'s rows unless the level changed in between.
    virtual EntryList take() = 0;
};

class CatalogueSource {
public:
    virtual ~CatalogueSource() = default;
    // A volume query without parameter (rqVol_GetListe...).
    virtual std::vector<VolumeRow> volumes(const QString &query) = 0;
    // An entry query with its one parameter (ID, ParamVolID or ParentID).
    virtual std::vector<EntryRow> entries(const QString &query, const QString &param, qint32 value) = 0;
    // The sub-folders of each of `parents` (rqRep_GetRepRep of each, in its order), in the
    // order of `parents`; a source may read them with fewer queries.
    virtual std::vector<std::vector<EntryRow>> subFolders(const std::vector<qint32> &parents);
    // The rows of a listing query (rqRep_GetRootFiles..., rqRep_GetRepFiles...) as the list
    // holds them; by default entries() of the query.
    virtual EntryList listing(const QString &query, const QString &param, qint32 value);
    // The listing query's rows in steps, its first `headRows` rows first; nullptr when the
    // listing is as quickly read at once with listing() (a small level, any other query).
    // `whileReading`, when given, runs once on the calling thread while a big level's first
    // rows are being found (beside the read when other threads do it), never when nullptr
    // is returned for a small level.
    virtual std::unique_ptr<ListingLoad> startListing(const QString &query, const QString &param, qint32 value,
                                                      size_t headRows, const std::function<void()> &whileReading = {})
    {
        (void)query;
        (void)param;
        (void)value;
        (void)headRows;
        (void)whileReading;
        return nullptr;
    }
    // Puts `rows`, as a listing query of the same volume root or folder returned them, in the
    // order the listing query `query` gives, without running it; false (order unchanged) when
    // the source cannot promise that order, and the caller runs the query.
    virtual bool orderAs(const QString &query, EntryList &rows)
    {
        (void)query;
        (void)rows;
        return false;
    }
    // The record of `ficId`, or nullopt when there is none.
    virtual std::optional<EntryLink> entry(qint32 ficId) = 0;
    // The stored drive letter of a volume, "" when unknown.
    virtual QString driveLetter(qint32 volId) = 0;
};

// The lower-case folder that holds the record `ficId`: "c:\windows\system", or "c:\" at
// a volume's root. The record itself is not part of the path.
QString entryFolder(CatalogueSource &source, qint32 ficId);

} // namespace korvane

namespace korvane {

// The catalogue file as a whole: open, create, compact, close. At most one is open.
class CatalogueFiles {
public:
    virtual ~CatalogueFiles() = default;
    // Opens `path` exclusively, closing the one open before only on success. nullptr on
    // failure, after any message of the file layer's own (a version too new).
    virtual std::unique_ptr<CatalogueSource> open(const QString &path) = 0;
    virtual bool create(const QString &path) = 0;
    virtual bool compact() = 0;
    virtual void close() = 0;
    // Why the last open, create or compact failed ("in use by another program"...), or "".
    virtual QString lastFailureReason() const { return {}; }
};

} // namespace korvane
