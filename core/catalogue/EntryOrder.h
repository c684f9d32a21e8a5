// EntryOrder: contents rows of the browser put in the order of another listing query of the
// same level, without reading them again.
//
// The contents queries order by the folder flag and then name, attributes or size (columns
// 1-3), or by date alone (column 4); rows that tie keep the order the engine reads them in,
// which for the rows of one folder or volume root is FicID order, in either direction. Names
// compare by the catalogue's text comparison, as the queries' ORDER BY does. Only lists whose
// rows' sort fields were all read exactly as stored (EntryList::allExact) can be ordered here;
// for any other the caller runs the query.
#pragma once

#include "core/catalogue/EntryList.h"

namespace korvane {

// Orders the shown rows of `rows` by column n (1..4) in the direction given; false, with the
// order unchanged, when n is out of range or a row's keys are not exact. The same column in
// the other direction turns the order round, keeping ties in FicID order.
bool orderEntries(EntryList &rows, int n, bool ascending);
// Puts the first `k` rows of that order at the front of the shown order, in order, without
// ordering the rest (which follow in no given order); false as orderEntries.
bool orderFirst(EntryList &rows, int n, bool ascending, size_t k);

} // namespace korvane
