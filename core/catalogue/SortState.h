// SortState: which stored query orders the browser list, and how clicks change it.
//
// The volume list and the contents list each remember their own column; the direction is
// shared. The order always comes from a stored query chosen here, never from the view.
#pragma once

#include <QString>

namespace korvane {

struct SortState {
    int colVol = 1; // 1..5, volume list
    int colRep = 1; // 1..4, contents of a volume or folder
    bool ascending = true;

    int column(bool atRoot) const { return atRoot ? colVol : colRep; }
    // Sets the column of the level; false when it was already that column.
    bool setColumn(bool atRoot, int n);
    // Sets the direction; false when it was already that direction.
    bool setAscending(bool value);
};

// What a click on header column `c` (1-based) asks for.
struct ColumnClick {
    bool reverse = false; // same column: flip the direction
    int column = 0;       // other column: sort by it, direction kept
};
ColumnClick columnClick(const SortState &s, bool atRoot, int c);

// The stored query that lists `key`'s contents ("Main", "V..." or "D...") by column n.
// "" for a key of another kind.
QString listQueryName(const QString &key, int n, bool ascending);

} // namespace korvane
