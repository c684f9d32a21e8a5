/*
 * Holds the sort choice of both lists, tells whether a change altered anything, and builds the
 * name of the stored query for a level, column and direction.
 */
#include "core/catalogue/SortState.h"

namespace korvane {

bool SortState::setColumn(bool atRoot, int n)
{
    // A reference, so the assignment below reaches the chosen member itself.
    int &col = atRoot ? colVol : colRep;
    if (col == n)
        return false;
    col = n;
    return true;
}

bool SortState::setAscending(bool value)
{
    if (ascending == value)
        return false;
    ascending = value;
    return true;
}

ColumnClick columnClick(const SortState &s, bool atRoot, int c)
{
    // Columns count from 1, so 0 here names none.
    if (c == s.column(atRoot))
        return {true, 0};
    return {false, c};
}

QString listQueryName(const QString &key, int n, bool ascending)
{
    QString prefix;
    if (key == QLatin1String("Main"))
        prefix = QStringLiteral("rqVol_GetListe");
    else if (key.startsWith(u'V'))
        prefix = QStringLiteral("rqRep_GetRootFiles");
    else if (key.startsWith(u'D'))
        prefix = QStringLiteral("rqRep_GetRepFiles");
    else
        return {};
    // Key "V12" with column 3, descending, gives "rqRep_GetRootFiles3Desc"; n goes in unchecked,
    // so it must be a column that has a query.
    return prefix + QString::number(n) + (ascending ? QStringLiteral("Asc") : QStringLiteral("Desc"));
}

} // namespace korvane
