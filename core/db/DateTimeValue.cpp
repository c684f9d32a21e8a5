/*
 * Converts date-times to and from the catalogue's 19-character text, with each field at a fixed
 * offset. The buffer form of toStoredDateTime does the range check and the layout, and the QString
 * form wraps it. LocalTimeText produces the same layout from UTC seconds, keeps its last result,
 * and falls back on toStoredDateTime where localtime_r is not used. Reading checks separators,
 * digits and calendar validity before it builds a value.
 */
#include "core/db/DateTimeValue.h"

#include <QTimeZone>

#include <cstring>
#include <ctime>

namespace korvane::db {

QDateTime NoDate() { return QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::LocalTime); }

namespace {
// Fills from the last digit backwards, so short values get leading zeros: value 7 with 2 digits
// gives "07". Higher digits that do not fit are dropped, so callers check the range first.
void put(char *p, int value, int digits)
{
    for (int i = digits - 1; i >= 0; --i) {
        p[i] = char('0' + value % 10);
        value /= 10;
    }
}
} // namespace

bool toStoredDateTime(const QDateTime &when, char out[19])
{
    if (!when.isValid())
        return false;
    // Stored as the wall-clock time of this machine, which is what the disk's listing shows.
    const QDateTime local = when.timeSpec() == Qt::LocalTime ? when : when.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    if (d.year() < 100 || d.year() > 9999)
        return false;
    put(out, d.year(), 4);
    out[4] = '-';
    put(out + 5, d.month(), 2);
    out[7] = '-';
    put(out + 8, d.day(), 2);
    out[10] = ' ';
    put(out + 11, t.hour(), 2);
    out[13] = ':';
    put(out + 14, t.minute(), 2);
    out[16] = ':';
    put(out + 17, t.second(), 2);
    return true;
}

// localtime_r, unlike localtime, need not load the zone itself, so it is loaded here before the
// first write().
LocalTimeText::LocalTimeText() { ::tzset(); }

bool LocalTimeText::write(std::int64_t utcSeconds, char out[19])
{
    // Files of one folder often share a second.
    if (utcSeconds != m_last) {
        // m_lastOk and m_text belong to this second, so a repeated failure is also answered
        // without converting again.
        m_last = utcSeconds;
        std::tm tm{};
        const std::time_t t = std::time_t(utcSeconds);
        // Qt itself uses localtime_r for this range; outside it, it has rules of its own.
        if (utcSeconds >= 0 && utcSeconds <= INT32_MAX && ::localtime_r(&t, &tm) && tm.tm_sec < 60) {
            // tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 gives
            // "2024-01".
            put(m_text, tm.tm_year + 1900, 4);
            m_text[4] = '-';
            put(m_text + 5, tm.tm_mon + 1, 2);
            m_text[7] = '-';
            put(m_text + 8, tm.tm_mday, 2);
            m_text[10] = ' ';
            put(m_text + 11, tm.tm_hour, 2);
            m_text[13] = ':';
            put(m_text + 14, tm.tm_min, 2);
            m_text[16] = ':';
            put(m_text + 17, tm.tm_sec, 2);
            m_lastOk = true;
        } else {
            m_lastOk = toStoredDateTime(QDateTime::fromSecsSinceEpoch(utcSeconds, Qt::LocalTime), m_text);
        }
    }
    if (m_lastOk)
        std::memcpy(out, m_text, 19);
    return m_lastOk;
}

QString toStoredDateTime(const QDateTime &when)
{
    char buf[19];
    if (!toStoredDateTime(when, buf))
        return {};
    return QString::fromLatin1(buf, 19);
}

QDateTime fromStoredDateTime(QStringView text) { return fromStoredDateTime(text, Qt::LocalTime); }

QDateTime fromStoredDateTime(QStringView text, Qt::TimeSpec timeSpec)
{
    if (text.size() != 19 || text[4] != u'-' || text[7] != u'-' || text[10] != u' ' || text[13] != u':'
        || text[16] != u':')
        return {};
    auto num = [&](int from, int len, bool &ok) {
        int v = 0;
        for (int i = from; i < from + len; ++i) {
            const QChar c = text[i];
            // A bad character only clears ok; the loop runs on and the number is discarded below.
            if (c < u'0' || c > u'9')
                ok = false;
            v = v * 10 + (c.unicode() - u'0');
        }
        return v;
    };
    bool ok = true;
    const QDate d(num(0, 4, ok), num(5, 2, ok), num(8, 2, ok));
    const QTime t(num(11, 2, ok), num(14, 2, ok), num(17, 2, ok));
    if (!ok || !d.isValid() || !t.isValid())
        return {};
    // The fields are read as they stand in timeSpec; nothing is shifted between zones.
    return QDateTime(d, t, timeSpec);
}

} // namespace korvane::db
