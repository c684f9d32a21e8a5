/*
 * Turns text numbers into strings, and sizes, drive types and dates into display text. The first
 * lookup cuts the compiled-in table into rows sorted by number; later ones are a binary search
 * followed by unescape(). LoadText() adds the language offset before the lookup, so
 * setLanguageOffset() has to come before the first text wanted in that language. FormatDate() and
 * AppendNumericDate() share one pattern splitter and its per-thread cache.
 */
#include "core/common/Texts.h"

#include <QResource>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace korvane {

namespace {

std::atomic<int> g_offset{0};

// The table's bytes, and each text's bytes in them, ordered by number: a text becomes a
// QString only when it is asked for, as most runs ask for a few of the table's hundreds.
struct Row {
    int number;
    QByteArrayView text;
};
// The rows' views point into bytes, so bytes must not be changed or released once rows are filled.
struct Table {
    QByteArray bytes;
    std::vector<Row> rows;
};

// The table's own escapes: \n is a line feed; a backslash keeps the byte after it.
QString unescape(QByteArrayView raw)
{
    if (!raw.contains('\\'))
        return QString::fromUtf8(raw);
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        // A backslash that is the last byte has nothing to keep and is copied as it stands.
        if (c == '\\' && i + 1 < raw.size()) {
            const char next = raw[++i];
            out += next == 'n' ? '\n' : next;
        } else {
            out += c;
        }
    }
    return QString::fromUtf8(out);
}

const Table &table()
{
    static Table t;
    static std::once_flag once;
    // Threads that arrive during the first call wait here until the rows are complete, so none
    // sees a half-built table.
    std::call_once(once, [] {
        // The compiled-in bytes as they are, without a copy: every program reads the table at
        // start-up, so the lines are cut as bytes and the rows sorted once, with no hashing.
        const QResource resource(QStringLiteral(":/texts.tsv"));
        if (!resource.isValid())
            return; // every LoadText will then fail loudly
        // Uncompressed resource data is part of the program image and outlives the local
        // QResource, so the views stay valid. Compressed data has to be unpacked into bytes that
        // the table owns.
        t.bytes = resource.compressionAlgorithm() == QResource::NoCompression
                      ? QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), resource.size())
                      : resource.uncompressedData();
        t.rows.reserve(1024);
        QByteArrayView rest(t.bytes);
        while (!rest.isEmpty()) {
            const qsizetype end = rest.indexOf('\n');
            const QByteArrayView line = end < 0 ? rest : rest.first(end);
            rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
            if (line.isEmpty() || line.front() == '#')
                continue;
            const qsizetype tab = line.indexOf('\t');
            // A line with no tab, or with nothing before it, is no row. Only the first tab
            // separates, so a text may hold tabs itself.
            if (tab <= 0)
                continue;
            bool ok = false;
            const int n = line.first(tab).toInt(&ok);
            if (ok)
                t.rows.push_back({n, line.sliced(tab + 1)});
        }
        // A number given twice keeps its last text.
        auto byNumber = [](const Row &a, const Row &b) { return a.number < b.number; };
        // Stable, so that rows of equal number stay in file order and the last one given ends its
        // run.
        std::stable_sort(t.rows.begin(), t.rows.end(), byNumber);
        // Going backwards, unique keeps the first row it meets of each number, which is the last
        // one in the file, and packs the kept rows at the back. With rows 5a, 5b, 7c it keeps 7c
        // and 5b, last.base() points at 5b, and the erase drops 5a.
        auto last = std::unique(t.rows.rbegin(), t.rows.rend(),
                                [](const Row &a, const Row &b) { return a.number == b.number; });
        t.rows.erase(t.rows.begin(), last.base());
    });
    return t;
}

const Row *rowOf(int number)
{
    const auto &rows = table().rows;
    const auto it = std::lower_bound(rows.begin(), rows.end(), number,
                                     [](const Row &r, int n) { return r.number < n; });
    return it != rows.end() && it->number == number ? &*it : nullptr;
}

} // namespace

TextError::TextError(int number)
    : std::runtime_error("no text number " + std::to_string(number) + " in the string table"), m_number(number)
{
}

int languageOffset() { return g_offset.load(); }
void setLanguageOffset(int offset) { g_offset.store(offset); }

QString tableText(int number)
{
    const Row *row = rowOf(number);
    if (!row)
        throw TextError(number);
    return unescape(row->text);
}

bool hasText(int number) { return rowOf(number) != nullptr; }

QList<int> textNumbers()
{
    QList<int> numbers;
    numbers.reserve(qsizetype(table().rows.size()));
    for (const Row &r : table().rows)
        numbers.append(r.number);
    return numbers;
}

QString LoadText(int n)
{
    // The sum wraps at 16 bits: 102 + 10000 looks up 10102, while 30000 + 10000 = 40000 looks up
    // -25536.
    const auto sum = static_cast<std::int16_t>(static_cast<std::uint16_t>(n + languageOffset()));
    return tableText(sum);
}

int captionNumber(const QString &caption)
{
    qint64 value = 0;
    for (const QChar c : caption) {
        if (c < u'0' || c > u'9')
            break;
        value = value * 10 + (c.unicode() - u'0');
        // Tested after each digit, so value stays far below the qint64 limit however long the
        // caption is. 2147483647 is still accepted, 2147483648 gives 0.
        if (value > 0x7fffffff)
            return 0; // too long to be a text number; keep it as designed
    }
    return static_cast<int>(value);
}

QString DriveTypeText(int type)
{
    if (type < 1 || type > 6)
        return {};
    // Type 1 maps to DriveTypeFloppy itself and type 6 to the number five further on, so the six
    // texts must keep consecutive numbers in this order.
    return LoadText(text::DriveTypeFloppy + type - 1);
}

QString SizeText(double bytes, const QLocale &locale)
{
    // The limits are decimal but the divisors are not, so the figure starts below 1 at each change
    // of unit: 1000 bytes show as 0.98 Kb and 1000000 as 0.98 Mb.
    if (bytes < 1000) {
        QLocale plain = locale;
        plain.setNumberOptions(QLocale::OmitGroupSeparator);
        const bool whole = bytes == static_cast<double>(static_cast<qint64>(bytes));
        return (whole ? plain.toString(static_cast<qint64>(bytes)) : plain.toString(bytes, 'g', 15)) + u' '
               + LoadText(text::UnitBytes);
    }
    if (bytes < 1000000)
        return locale.toString(bytes / 1024.0, 'f', 2) + u' ' + LoadText(text::UnitKb);
    return locale.toString(bytes / 1024000.0, 'f', 2) + u' ' + LoadText(text::UnitMb);
}

namespace {

enum class DatePart { Literal, Weekday, Month, Year, Day, MonthNumber, Hour, Minute, Second };

struct DateToken {
    DatePart part;
    QChar literal;
};

// The pattern split into its fields once; lists and exports format millions of dates
// with the same pattern.
QList<DateToken> tokenize(QStringView p)
{
    // The first match wins, so the long names must stand before their prefixes: with dd ahead of
    // dddd, a weekday would come out as the day twice.
    static const std::pair<QLatin1StringView, DatePart> fields[] = {
        {QLatin1StringView("dddd"), DatePart::Weekday},   {QLatin1StringView("mmmm"), DatePart::Month},
        {QLatin1StringView("yyyy"), DatePart::Year},      {QLatin1StringView("dd"), DatePart::Day},
        {QLatin1StringView("mm"), DatePart::MonthNumber}, {QLatin1StringView("hh"), DatePart::Hour},
        {QLatin1StringView("nn"), DatePart::Minute},      {QLatin1StringView("ss"), DatePart::Second},
    };
    QList<DateToken> tokens;
    for (qsizetype i = 0; i < p.size();) {
        bool matched = false;
        for (const auto &[token, part] : fields) {
            // Case is ignored, so MM is the month number just as mm is; minutes are nn. Leftover
            // letters become literals: ddd is a day followed by the letter d.
            if (i + token.size() <= p.size() && p.mid(i, token.size()).compare(token, Qt::CaseInsensitive) == 0) {
                tokens.append({part, QChar()});
                i += token.size();
                matched = true;
                break;
            }
        }
        if (!matched)
            tokens.append({DatePart::Literal, p[i++]});
    }
    return tokens;
}

} // namespace

namespace {

// Keeps the last pattern's tokens for each thread, so no lock is needed. The reference is good
// until this thread asks for a different pattern.
const QList<DateToken> &tokensOf(const QString &pattern)
{
    thread_local QString lastPattern;
    thread_local QList<DateToken> tokens;
    if (pattern != lastPattern || (tokens.isEmpty() && !pattern.isEmpty())) {
        tokens = tokenize(pattern);
        lastPattern = pattern;
    }
    return tokens;
}

} // namespace

bool AppendNumericDate(QByteArray &out, int year, int month, int day, int hour, int minute, int second,
                       const QString &pattern)
{
    const QList<DateToken> &tokens = tokensOf(pattern);
    // Checked over the whole pattern before anything is written, so a refusal leaves out
    // untouched. A literal from 0x80 up would take more than one byte in UTF-8, and the loop below
    // writes one char per literal.
    for (const DateToken &tok : tokens)
        if (tok.part == DatePart::Weekday || tok.part == DatePart::Month
            || (tok.part == DatePart::Literal && tok.literal.unicode() >= 0x80))
            return false;
    char text[64];
    qsizetype n = 0;
    // Writes the last two decimal digits, zero-padded: 7 gives 07. The year is two such pairs, so
    // 2024 is written as 20 and 24.
    auto two = [&](int v) {
        text[n++] = char('0' + (v / 10) % 10);
        text[n++] = char('0' + v % 10);
    };
    for (const DateToken &tok : tokens) {
        // A token adds at most four bytes, those of the year, so flushing above 60 leaves room for
        // the next one in the 64.
        if (n > qsizetype(sizeof text) - 4) {
            out.append(text, n);
            n = 0;
        }
        switch (tok.part) {
        case DatePart::Literal: text[n++] = char(tok.literal.unicode()); break;
        case DatePart::Year:
            two(year / 100);
            two(year % 100);
            break;
        case DatePart::Day: two(day); break;
        case DatePart::MonthNumber: two(month); break;
        case DatePart::Hour: two(hour); break;
        case DatePart::Minute: two(minute); break;
        case DatePart::Second: two(second); break;
        case DatePart::Weekday:
        case DatePart::Month: break;
        }
    }
    out.append(text, n);
    return true;
}

QString FormatDate(const QDateTime &when, const QString &pattern, const QLocale &locale)
{
    const QList<DateToken> &tokens = tokensOf(pattern);
    const QDate d = when.date();
    const QTime t = when.time();
    // The calendar fields in one conversion (each of year(), month(), day() does its own).
    int year = 0, month = 0, day = 0;
    d.getDate(&year, &month, &day);
    QString out;
    out.reserve(pattern.size() + 16);
    auto two = [&out](int v) {
        out += QChar(u'0' + (v / 10) % 10);
        out += QChar(u'0' + v % 10);
    };
    for (const DateToken &tok : tokens) {
        switch (tok.part) {
        case DatePart::Literal: out += tok.literal; break;
        case DatePart::Weekday: out += locale.dayName(d.dayOfWeek(), QLocale::LongFormat); break;
        case DatePart::Month: out += locale.monthName(month, QLocale::LongFormat); break;
        case DatePart::Year:
            two(year / 100);
            two(year % 100);
            break;
        case DatePart::Day: two(day); break;
        case DatePart::MonthNumber: two(month); break;
        case DatePart::Hour: two(t.hour()); break;
        case DatePart::Minute: two(t.minute()); break;
        case DatePart::Second: two(t.second()); break;
        }
    }
    return out;
}

} // namespace korvane
