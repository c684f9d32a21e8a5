/*
 * Supplies the program's texts by number from an embedded tab-separated table, and formats sizes
 * and dates for display. The table is parsed on first use and not changed afterwards. LoadText
 * adds the language offset to a number and looks the sum up through tableText, which throws
 * TextError for a missing row; tableText, hasText and textNumbers work on plain row numbers. Drive
 * types and size units go through LoadText and so follow the offset, while day and month names
 * come from the locale passed in.
 */
#include "app/Texts.h"

#include <QFile>
#include <QHash>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace korvane {

namespace {

std::atomic<int> g_offset{0};

struct Table {
    QHash<int, QString> rows;
    QList<int> numbers;
};

// A backslash followed by n becomes a line break, and before another character it is dropped and
// that character kept, so two backslashes give one. A lone backslash at the very end is copied as
// it is.
QString unescape(const QString &raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c == u'\\' && i + 1 < raw.size()) {
            const QChar next = raw.at(++i);
            out += next == u'n' ? QChar(u'\n') : next;
        } else {
            out += c;
        }
    }
    return out;
}

const Table &table()
{
    static Table t;
    static std::once_flag once;
    std::call_once(once, [] {
        QFile f(QStringLiteral(":/texts.tsv"));
        if (!f.open(QIODevice::ReadOnly))
            return; // every LoadText will then fail loudly
        const QString all = QString::fromUtf8(f.readAll());
        for (const QString &line : all.split(u'\n')) {
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            const qsizetype tab = line.indexOf(u'\t');
            // Skips a line without a tab as well as one that starts with a tab and so has no
            // number.
            if (tab <= 0)
                continue;
            bool ok = false;
            const int n = line.left(tab).toInt(&ok);
            if (ok)
                t.rows.insert(n, unescape(line.mid(tab + 1)));
        }
        // QHash returns its keys in no fixed order, so they are sorted here once for textNumbers.
        t.numbers = t.rows.keys();
        std::sort(t.numbers.begin(), t.numbers.end());
    });
    return t;
}

} // namespace

TextError::TextError(int number)
    : std::runtime_error("no text number " + std::to_string(number) + " in the string table")
    , m_number(number)
{
}

int languageOffset() { return g_offset.load(); }
void setLanguageOffset(int offset) { g_offset.store(offset); }

QString tableText(int number)
{
    const auto &rows = table().rows;
    const auto it = rows.constFind(number);
    if (it == rows.constEnd())
        throw TextError(number);
    return *it;
}

bool hasText(int number) { return table().rows.contains(number); }
QList<int> textNumbers() { return table().numbers; }

QString LoadText(int n)
{
    // The sum wraps to a signed 16-bit number: with offset 0, 40000 looks up row -25536.
    const auto sum = static_cast<std::int16_t>(static_cast<std::uint16_t>(n + languageOffset()));
    return tableText(sum);
}

// Reads the leading digits: "12 Open" gives 12, "Open" and an empty caption give 0. The limit is
// tested after each digit, so the 64-bit value cannot overflow however long the caption is.
int captionNumber(const QString &caption)
{
    qint64 value = 0;
    for (const QChar c : caption) {
        if (c < u'0' || c > u'9')
            break;
        value = value * 10 + (c.unicode() - u'0');
        if (value > 0x7fffffff)
            return 0; // too long to be a text number; keep it as designed
    }
    return static_cast<int>(value);
}

QString DriveTypeText(int type)
{
    // Types 1 to 6 map to texts 2407 to 2412 before the language offset is added.
    if (type < 1 || type > 6)
        return {};
    return LoadText(2406 + type);
}

// The unit changes at powers of ten but the divisors are 1024 and 1024000, so 1000 bytes and
// 1000000 bytes both show as 0.98, each with its own unit.
QString SizeText(double bytes, const QLocale &locale)
{
    if (bytes < 1000) {
        QLocale plain = locale;
        plain.setNumberOptions(QLocale::OmitGroupSeparator);
        const bool whole = bytes == static_cast<double>(static_cast<qint64>(bytes));
        return (whole ? plain.toString(static_cast<qint64>(bytes)) : plain.toString(bytes, 'g', 15))
            + u' ' + LoadText(101);
    }
    if (bytes < 1000000)
        return locale.toString(bytes / 1024.0, 'f', 2) + u' ' + LoadText(108);
    return locale.toString(bytes / 1024000.0, 'f', 2) + u' ' + LoadText(103);
}

// Longer tokens are tested before shorter ones, or "dddd" would be taken as two "dd". Minutes are
// "nn" because "mm" is the month. Letter case is ignored, and what matches no token, such as a
// single "d", is copied unchanged.
QString FormatDate(const QDateTime &when, const QString &pattern, const QLocale &locale)
{
    const QDate d = when.date();
    const QTime t = when.time();
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QChar(u'0')); };
    auto at = [&](qsizetype i, QLatin1StringView token) {
        return pattern.mid(i, token.size()).compare(token, Qt::CaseInsensitive) == 0;
    };
    QString out;
    for (qsizetype i = 0; i < pattern.size();) {
        if (at(i, QLatin1StringView("dddd"))) {
            out += locale.dayName(d.dayOfWeek(), QLocale::LongFormat);
            i += 4;
        } else if (at(i, QLatin1StringView("mmmm"))) {
            out += locale.monthName(d.month(), QLocale::LongFormat);
            i += 4;
        } else if (at(i, QLatin1StringView("yyyy"))) {
            out += QStringLiteral("%1").arg(d.year(), 4, 10, QChar(u'0'));
            i += 4;
        } else if (at(i, QLatin1StringView("dd"))) {
            out += two(d.day());
            i += 2;
        } else if (at(i, QLatin1StringView("mm"))) {
            out += two(d.month());
            i += 2;
        } else if (at(i, QLatin1StringView("hh"))) {
            out += two(t.hour());
            i += 2;
        } else if (at(i, QLatin1StringView("nn"))) {
            out += two(t.minute());
            i += 2;
        } else if (at(i, QLatin1StringView("ss"))) {
            out += two(t.second());
            i += 2;
        } else {
            out += pattern.at(i++);
        }
    }
    return out;
}

} // namespace korvane
