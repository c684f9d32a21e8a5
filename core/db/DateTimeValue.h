// How the catalogue stores date-times: local time as the text "YYYY-MM-DD HH:MM:SS".
//
// The sqlite3 shell shows it as it is, and text order is time order. Seconds are the
// precision kept (milliseconds are dropped). Years 100-9999 are accepted, as the format
// always has four digits. NULL (no value at all) is an invalid QDateTime; the "no date"
// value that the disk scan writes for an unreadable date is NoDate(), 1899-12-30 00:00:00.
#pragma once

#include <QDateTime>
#include <QString>

namespace korvane::db {

QDateTime NoDate();
inline constexpr const char *NoDateText = "1899-12-30 00:00:00";

// Null QString for an invalid date-time or a year outside 100-9999.
QString toStoredDateTime(const QDateTime &when);
// Writes the 19 characters into `out` (no terminating NUL); false for an invalid date-time.
// The bulk insert's allocation-free path.
bool toStoredDateTime(const QDateTime &when, char out[19]);
// Invalid QDateTime for text that is not a stored date-time.
QDateTime fromStoredDateTime(QStringView text);
// The same in another time basis. Qt::UTC skips the time-zone lookups that every local
// QDateTime costs, for readers that only show the fields (export of millions of rows).
QDateTime fromStoredDateTime(QStringView text, Qt::TimeSpec timeSpec);

} // namespace korvane::db
