// How the catalogue stores date-times: local time as the text "YYYY-MM-DD HH:MM:SS".
//
// The sqlite3 shell shows it as it is, and text order is time order. Seconds are the
// precision kept (milliseconds are dropped). Years 100-9999 are accepted, as the format
// always has four digits. NULL (no value at all) is an invalid QDateTime; the "no date"
// value that the disk scan writes for an unreadable date is NoDate(), 1899-12-30 00:00:00.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>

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

// The stored text of an instant (seconds since 1970 UTC) in this machine's local time, the
// same as toStoredDateTime(QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime)). A local
// QDateTime looks the zone up again at every conversion (a stat of the zone file each
// time); this reads it once, when the object is made, and converts 1970-2038 through the C
// library's zone tables, the rest as QDateTime does. For the disk scan's millions of dates.
class LocalTimeText {
public:
    LocalTimeText();
    // False, leaving `out` alone, where toStoredDateTime gives no text (years outside 100-9999).
    bool write(std::int64_t utcSeconds, char out[19]);

private:
    std::int64_t m_last = INT64_MIN;
    bool m_lastOk = false;
    char m_text[19] = {};
};

} // namespace korvane::db
