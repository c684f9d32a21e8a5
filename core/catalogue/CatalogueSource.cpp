/*
 * Supplies the default ways to read listings, built on entries(), and the walk from a record up to
 * its volume's root. A source overrides the defaults when it has a quicker way.
 */
#include "core/catalogue/CatalogueSource.h"

#include <QSet>

namespace korvane {

// Other exception types pass through, and whatever `fill` did before the throw stays done.
void runFill(const std::function<void()> &fill)
{
    try {
        fill();
    } catch (const CatalogueError &e) {
        qWarning("catalogue: %s", e.what());
    }
}

// Runs one query per parent; a parent without sub-folders still gets its empty list, so result i
// belongs to parents[i].
std::vector<std::vector<EntryRow>> CatalogueSource::subFolders(const std::vector<qint32> &parents)
{
    std::vector<std::vector<EntryRow>> out;
    out.reserve(parents.size());
    for (const qint32 p : parents)
        out.push_back(entries(QStringLiteral("rqRep_GetRepRep"), QStringLiteral("ParentID"), p));
    return out;
}

EntryList CatalogueSource::listing(const QString &query, const QString &param, qint32 value)
{
    const std::vector<EntryRow> rows = entries(query, param, value);
    EntryList out;
    out.reserve(rows.size());
    for (const EntryRow &r : rows)
        out.append(r);
    return out;
}

QString entryFolder(CatalogueSource &source, qint32 ficId)
{
    const auto start = source.entry(ficId);
    if (!start)
        throw CatalogueError("no record " + std::to_string(ficId));
    QString path;
    QSet<qint32> seen{ficId}; // a damaged file could hold a loop of parents
    qint32 parent = start->parentId;
    // Parent 0 is the root. For a file in System inside Windows, the path grows from "\System" to
    // "\Windows\System". A missing parent or a loop ends the walk with the part found so far.
    while (parent != 0 && !seen.contains(parent)) {
        seen.insert(parent);
        const auto rec = source.entry(parent);
        if (!rec)
            break;
        path.prepend(u'\\' + rec->name);
        parent = rec->parentId;
    }
    if (path.isEmpty())
        path = QStringLiteral("\\");
    return (source.driveLetter(start->volId) + u':' + path).toLower();
}

} // namespace korvane
