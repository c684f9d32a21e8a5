/*
 * Converts the search-pattern history between its stored text and a list, and decides whether a
 * new pattern joins it.
 */
#include "core/search/FindHistory.h"

namespace korvane::search {

QStringList FindHistory::read(const QString &textList)
{
    QStringList pieces = textList.split(u';');
    // Splitting gives at least one piece even for empty text, so there is always one to remove.
    pieces.removeLast(); // the text after the last ";" (all of it when there is none)
    pieces.removeAll(QString());
    return pieces;
}

QString FindHistory::write(const QStringList &entries)
{
    if (entries.isEmpty())
        return QStringLiteral(";");
    QString out;
    for (const QString &e : entries)
        out += e + u';';
    return out;
}

bool FindHistory::shouldAdd(const QStringList &entries, const QString &pattern)
{
    if (pattern.isEmpty())
        return false;
    for (const QString &e : entries) {
        // With "*.txt" listed, "*.T" is refused.
        if (e.startsWith(pattern, Qt::CaseInsensitive))
            return false;
    }
    return true;
}

} // namespace korvane::search
