// SheetFormat: how the property sheets write numbers, megabytes, volume numbers and dates.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace korvane {

// The whole number nearest to `value` (a half away from zero), its digits grouped by three
// from the right with one space: 2048 -> "2 048", 5 -> "5".
QString sheetNumber(double value);

// `bytes` in megabytes of 1 024 000 bytes, two decimals after the locale's decimal
// separator, the whole part grouped as sheetNumber: 1 024 000 -> "1.00".
QString sheetMegabytes(double bytes, const QLocale &locale = QLocale());

// The volume number as eight upper-case hexadecimal digits: 26 -> "0000001A", -1 -> "FFFFFFFF".
QString volumeIdText(qint32 volId);

// The whole percentage of free space, a half going to the even neighbour. A volume with no
// total size has nothing to offer and shows 0 % free; a free size above the total (a
// damaged record) gives a figure above 100 as it is.
int freePercent(double freeSize, double totalSize);

// The recording date in the pattern of text 104, its first character in upper case.
QString volumeDateText(const QDateTime &when);

} // namespace korvane
