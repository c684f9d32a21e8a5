/*
 * Lays out volume blocks, folder headers and entry lines in fixed columns and sends them to the
 * device as UTF-8. An entry line has two builders: entryText makes a QString, while entry and
 * entryStored put the name in m_bytes and finishLine adds the rest and writes it. Both must give
 * the same text, so a change to the columns, the size or the attributes has to be made in both.
 * The first short or failed write clears m_ok for good, and the writing methods then send nothing
 * more.
 */
#include "core/export/ExportWriter.h"

#include "core/common/Texts.h"
#include "core/db/FileRecord.h"

#include <QIODevice>
#include <algorithm>
#include <cmath>

namespace korvane::exporting {

namespace {

const QString kEol = QStringLiteral("\r\n");
constexpr int kValueColumn = 20; // values start in column 20
constexpr int kNameTab = 30;     // the name is followed by a move to column 30...
constexpr int kSizeColumn = 43;  // ...then to the next print zone of 14 columns

QString labelled(int textNumber, const QString &value)
{
    // Padding to 19 characters puts the value in column 20. A longer label is not cut, so its
    // value simply follows it.
    return PadRight(LoadText(textNumber), kValueColumn - 1) + value + kEol;
}

QString sizeText(double bytes) { return groupedNumber(bytes) + u' ' + LoadText(text::UnitBytes); }

// Must stay below kEol: constants of one source file are initialized in the order they are
// defined.
const QString kFolderHead = QString(80, u'-') + kEol + QStringLiteral("Folder : ");

// Characters that end a line somewhere (CR, LF, NEL, the separators) or drive a terminal.
bool needsMark(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

QString grouped(const QString &digits, bool negative)
{
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        // A space goes in wherever a multiple of three digits remains: 1234567 gives "1 234 567".
        // The test on i keeps 123456 from starting with a space.
        if (i > 0 && (n - i) % 3 == 0)
            out += u' ';
        out += digits[i];
    }
    return negative ? u'-' + out : out;
}

} // namespace

QString groupedNumber(double value)
{
    // The sign is taken after rounding, so -0.4 gives "0" and not "-0".
    const double r = std::nearbyint(value);
    return grouped(QString::number(std::fabs(r), 'f', 0), r < 0);
}

QString groupedWholeNumber(qint64 value)
{
    // The magnitude as unsigned, so the smallest qint64 has one too.
    const quint64 magnitude = value < 0 ? 0 - quint64(value) : quint64(value);
    return grouped(QString::number(magnitude), value < 0);
}

QString PadRight(const QString &text, int width)
{
    // The width counts UTF-16 units, so a surrogate pair takes two here, unlike in the name column
    // of an entry line.
    return text.size() >= width ? text : text + QString(width - text.size(), u' ');
}

QString attributeLetters(qint32 a)
{
    // Each letter has its own place, so the result is five characters long whatever is set: 2049
    // (2048 + 1) gives "C  R ". finishLine repeats these tests.
    QString s;
    s += (a & 2048) ? u'C' : u' ';
    s += (a & 4) ? u'S' : u' ';
    s += (a & 2) ? u'H' : u' ';
    s += (a & 1) ? u'R' : u' ';
    s += (a & 32) ? u'A' : u' ';
    return s;
}

// The folder mark is padded before it becomes UTF-8, so that a word with accents still fills 10
// columns rather than 10 bytes.
ExportWriter::ExportWriter(QIODevice &out)
    : m_out(out), m_datePattern(LoadText(text::DatePattern)),
      m_folderMark(PadRight(u'<' + LoadText(text::Folder) + u'>', 10).toUtf8())
{
}

QString ExportWriter::volumeHeaderText(const VolumeBlock &v)
{
    QString update = FormatDate(v.inserted, LoadText(text::LongDatePattern));
    // An empty date text has no first character to change.
    if (!update.isEmpty())
        update[0] = update[0].toUpper();
    const QString total = sizeText(v.totalSize);
    // Used and free sizes get trailing spaces up to the length of the total's text.
    const auto padded = [&](double bytes) { return PadRight(sizeText(bytes), int(total.size())); };

    // This line end is the first of the block's 13 lines; the rule and eleven labelled values are
    // the others.
    QString s = kEol + QString(80, u'=') + kEol;
    // The cast shows a negative number as its 32-bit pattern: -1 gives FFFFFFFF, and 255 gives
    // 000000FF.
    s += labelled(text::PropVolId, QStringLiteral("%1").arg(quint32(v.volId), 8, 16, QChar(u'0')).toUpper());
    s += labelled(text::PropVolLabel, visibleText(v.reelName));
    s += labelled(text::PropVolDescription, visibleText(v.name));
    s += labelled(text::PropVolUpdated, update);
    s += labelled(text::PropVolType, DriveTypeText(v.type));
    s += labelled(text::PropVolDrive, visibleText(v.letter) + u':');
    s += labelled(text::PropVolSystem, visibleText(v.fileSystem));
    s += labelled(text::PropVolFiles, groupedWholeNumber(v.records));
    s += labelled(text::PropVolUsedSize, padded(v.totalSize - v.freeSize));
    s += labelled(text::PropVolFreeSize, padded(v.freeSize));
    s += labelled(text::PropVolTotalSize, total);
    return s;
}

QString visibleText(const QString &text)
{
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return needsMark(c.unicode()); }))
        return text;
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        // The two exact cases come first because needsMark is true for them as well and would turn
        // them into U+FFFD. Surrogates are in none of its ranges, so pairs stay whole.
        if (u < 0x20)
            c = QChar(char16_t(0x2400 + u));
        else if (u == 0x7F)
            c = QChar(char16_t(0x2421));
        else if (needsMark(u))
            c = QChar(char16_t(0xFFFD));
    }
    return out;
}

QString folderPathText(const QString &folderPath) { return visibleText(folderPath.toLower()); }

QString ExportWriter::folderHeaderText(const QString &folderPath)
{
    return kFolderHead + folderPathText(folderPath) + kEol + kEol;
}

QString ExportWriter::entryText(const EntryLine &e)
{
    QString s;
    s.reserve(96);
    const QString name = visibleText(e.name);
    s += name;
    // Columns count characters: a pair of surrogates is one, as the catalogue counts names.
    qsizetype column = name.size()
                       - std::count_if(name.cbegin(), name.cend(), [](QChar c) { return c.isLowSurrogate(); });
    // A name of 29 characters is followed by 42 - 29 = 13 spaces; one of 30 stands alone, and the
    // next line starts with 42 spaces.
    if (column + 1 > kNameTab) { // the name already reaches column 31: go on on a new line
        s += kEol;
        column = 0;
    }
    // Column 30, then the next print zone, which starts at column 43.
    s += QString(kSizeColumn - 1 - column, u' ');
    const QString size = e.directory ? u'<' + LoadText(text::Folder) + u'>'
                                     : groupedWholeNumber(db::FicSizeBytes(e.size));
    // Sizes up to 99 999 999 fit in 10 characters; a longer one is not cut and moves the date and
    // attributes right.
    s += PadRight(size, 10);
    s += QLatin1StringView("  ");
    s += FormatDate(e.when, LoadText(text::DatePattern));
    s += u' ';
    s += attributeLetters(e.attributes);
    s += kEol;
    return s;
}

void ExportWriter::volumeHeader(const VolumeBlock &v) { write(volumeHeaderText(v)); }
void ExportWriter::folderHeader(const QString &folderPath) { write(folderHeaderText(folderPath)); }

void ExportWriter::folderHeaderBytes(const QByteArray &folderPathUtf8)
{
    static const QByteArray head = kFolderHead.toUtf8();
    static const QByteArray tail = (kEol + kEol).toUtf8();
    // The path goes out unchecked, so the caller must have passed it through folderPathText.
    // Testing m_ok before each part stops the header at the first failure.
    for (const QByteArray *part : {&head, &folderPathUtf8, &tail}) {
        if (m_ok && m_out.write(*part) != part->size())
            m_ok = false;
    }
}
void ExportWriter::entry(const EntryLine &e)
{
    if (!m_ok)
        return;
    // entryText laid out straight into UTF-8: an export writes one such line per record.
    QByteArray &b = m_bytes;
    b.resize(0); // keeps its room: one allocation for the whole export
    const QString name = visibleText(e.name);
    // The marks visibleText puts in lie above 0x7F, so a name that held a control character takes
    // the slower branch.
    const bool ascii = std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 0x80; });
    qsizetype column = name.size();
    if (ascii) {
        b.resize(name.size());
        std::transform(name.cbegin(), name.cend(), b.begin(), [](QChar c) { return char(c.unicode()); });
    } else {
        b += name.toUtf8();
        column -= std::count_if(name.cbegin(), name.cend(), [](QChar c) { return c.isLowSurrogate(); });
    }
    DateFields f;
    if (e.when.isValid()) {
        e.when.date().getDate(&f.year, &f.month, &f.day);
        f.hour = e.when.time().hour();
        f.minute = e.when.time().minute();
        f.second = e.when.time().second();
    }
    // For an invalid date the null pointer makes finishLine format e.when itself.
    finishLine(column, e.directory, e.size, e.when.isValid() ? &f : nullptr, e.when, e.attributes);
}

bool ExportWriter::entryStored(QByteArrayView name, bool directory, qint64 size, QByteArrayView storedDate,
                               qint32 attributes)
{
    // Printable ASCII is shown as it is, one column a byte.
    if (!std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
        return false;
    // A stored date-time as the catalogue reads one: "YYYY-MM-DD hh:mm:ss", a real day and time.
    const auto at = [&](qsizetype i) { return storedDate[i]; };
    // The length is tested first, which keeps every index below in range.
    if (storedDate.size() != 19 || at(4) != '-' || at(7) != '-' || at(10) != ' ' || at(13) != ':' || at(16) != ':')
        return false;
    bool digits = true;
    const auto num = [&](qsizetype from, qsizetype len) {
        int v = 0;
        for (qsizetype i = from; i < from + len; ++i) {
            digits = digits && at(i) >= '0' && at(i) <= '9';
            v = v * 10 + (at(i) - '0');
        }
        return v;
    };
    // num also returns a value for text that is not digits, so the fields count only once digits
    // has been tested. A day such as 2023-02-29 is refused by QDate.
    const DateFields f{num(0, 4), num(5, 2), num(8, 2), num(11, 2), num(14, 2), num(17, 2)};
    if (!digits || !QDate::isValid(f.year, f.month, f.day) || !QTime::isValid(f.hour, f.minute, f.second))
        return false;
    // True here means the record was acceptable, not written: the caller need not convert it, and
    // ok() reports the earlier failure.
    if (!m_ok)
        return true;
    m_bytes.resize(0);
    m_bytes.append(name.data(), name.size());
    finishLine(name.size(), directory, size, &f, QDateTime(), attributes);
    return true;
}

void ExportWriter::finishLine(qsizetype column, bool directory, qint64 size, const DateFields *date,
                              const QDateTime &when, qint32 attributes)
{
    QByteArray &b = m_bytes;
    if (column + 1 > kNameTab) {
        b += "\r\n";
        column = 0;
    }
    b.append(kSizeColumn - 1 - column, ' ');
    if (directory) {
        b += m_folderMark;
    } else {
        // Digits in groups of three, as groupedWholeNumber gives them, padded to 10.
        const qint64 v = db::FicSizeBytes(size);
        quint64 magnitude = v < 0 ? 0 - quint64(v) : quint64(v);
        char digits[24];
        int n = 0;
        // Digits come out lowest first; the loop runs at least once, so that zero gives "0".
        do {
            digits[n++] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        // The longest case is a sign, 19 digits and 6 spaces, 26 characters.
        char text[40];
        int k = 0;
        if (v < 0)
            text[k++] = '-';
        // Here i is the number of digits still to come: for 1234 the space follows the 1, when i
        // is 3.
        for (int i = n - 1; i >= 0; --i) {
            text[k++] = digits[i];
            if (i > 0 && i % 3 == 0)
                text[k++] = ' ';
        }
        while (k < 10)
            text[k++] = ' ';
        b.append(text, k);
    }
    b += "  ";
    const QString &pattern = m_datePattern;
    // The fallback appends to the same buffer, so AppendNumericDate must leave b unchanged when it
    // returns false. UTC has no clock changes, so any valid time of day is kept as given.
    if (!date
        || !AppendNumericDate(b, date->year, date->month, date->day, date->hour, date->minute, date->second, pattern))
        b += FormatDate(date ? QDateTime(QDate(date->year, date->month, date->day),
                                         QTime(date->hour, date->minute, date->second), Qt::UTC)
                             : when,
                        pattern)
                 .toUtf8();
    // The array has no closing zero; sizeof gives exactly the 8 bytes to append.
    const char tail[] = {' ',
                         (attributes & 2048) ? 'C' : ' ',
                         (attributes & 4) ? 'S' : ' ',
                         (attributes & 2) ? 'H' : ' ',
                         (attributes & 1) ? 'R' : ' ',
                         (attributes & 32) ? 'A' : ' ',
                         '\r',
                         '\n'};
    b.append(tail, sizeof tail);
    // The line goes out in one call, and a count below its size is a failure just as -1 is.
    if (m_out.write(b) != b.size())
        m_ok = false;
}

void ExportWriter::write(const QString &text)
{
    if (!m_ok)
        return;
    m_bytes = text.toUtf8();
    if (m_out.write(m_bytes) != m_bytes.size())
        m_ok = false;
}

} // namespace korvane::exporting
