/*
 * Pins down the exact text of an export: volume headers, folder headers and entry lines, with
 * their columns, digit grouping and attribute letters. The static text functions return a laid-out
 * string, while a writer object sends UTF-8 bytes to a device and reports failure through ok();
 * later tests hold the two to the same result, also for records given as stored bytes. Language
 * offset and default locale are global state, so the fixture sets or resets them around each test.
 */
#include "core/export/ExportWriter.h"

#include "core/common/Texts.h"
#include "tests/support/ExportGolden.h"

#include <QBuffer>
#include <QFile>
#include <gtest/gtest.h>
#include <limits>

using namespace korvane;
using namespace korvane::exporting;

using test::golden;

namespace {

// The locale is set before each test because the French test changes it and TearDown resets just
// the language offset.
class ExportWriterTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { setLanguageOffset(0); }

    static EntryLine file(const QString &name, qint64 size, qint32 attributes = 32)
    {
        // The fixed date gives searches a known target, 01-02-1999, and the default attribute 32
        // prints as the letter A.
        return {name, false, size, QDateTime(QDate(1999, 1, 2), QTime(23, 59, 58)), attributes};
    }
};

} // namespace

TEST_F(ExportWriterTest, VolumeWithFolderAndFileMatchesGolden)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    ExportWriter w(out);
    const QDateTime when(QDate(2026, 3, 7), QTime(9, 5, 4));
    // The last field, 2, is the count for the "Files :" line. The header goes out before its
    // entries, so the caller must supply the number; here it matches the folder and the file
    // written below.
    w.volumeHeader({0x1A2B3C4D, "My disk", "MYDISK", when, 3, 1457664, 1452544, "C", "FAT", 2});
    w.folderHeader("C:\\");
    w.entry({"DOS", true, 0, when, 16});
    w.entry(file("COMMAND.COM", 54619));
    EXPECT_TRUE(w.ok());
    EXPECT_EQ(out.data(), golden("dos-volume.txt"));
}

TEST_F(ExportWriterTest, LongNamesTakeTwoLines)
{
    // 29 characters is the longest name that shares a line with its details; at 30 the details
    // move to a second line.
    const QString n29(29, u'n'), n30(30, u'n');
    const QString one = ExportWriter::entryText(file(n29, 1));
    EXPECT_EQ(one.count("\r\n"), 1);
    // The name holds no digit, so the first 1 found is the size, at index 42.
    EXPECT_EQ(one.indexOf(u'1'), 42);
    const QString two = ExportWriter::entryText(file(n30, 1));
    ASSERT_EQ(two.count("\r\n"), 2);
    EXPECT_TRUE(two.startsWith(n30 + "\r\n" + QString(42, u' ') + "1         "));
    // 30 for the name, 2 for its line break, 79 for the detail line and 2 for the last break: 113.
    EXPECT_EQ(two.size(), 30 + 2 + 79 + 2);
    // 29 characters, one of them outside the basic plane (two UTF-16 units): still one line.
    const QString wide = QString(28, u'w') + QString::fromUtf8("\xF0\x9F\x98\x80");
    // The limit counts characters, but indexOf counts UTF-16 units. The name is 28 + 2 = 30 units
    // long, so the size in visible column 42 stands at index 43.
    const QString wideLine = ExportWriter::entryText(file(wide, 1));
    EXPECT_EQ(wideLine.count("\r\n"), 1);
    EXPECT_EQ(wideLine.indexOf(u'1'), 43);
}

TEST_F(ExportWriterTest, LongSizePushesTheDateRight)
{
    const QString line = ExportWriter::entryText(file("BIG.DAT", 1234567890, 0));
    // The size takes 13 places from index 42 and two spaces follow, so the date starts at 42 + 13
    // + 2 = 57.
    EXPECT_EQ(line.mid(42, 13), "1 234 567 890");
    EXPECT_EQ(line.indexOf("01-02-1999"), 57);
    // Attributes of 0 still fill their five places with blanks, after one separating space.
    EXPECT_TRUE(line.endsWith("23:59:58      \r\n"));
}

// Sizes beyond 32 bits keep every digit; a negative size (the low 32 bits an older catalogue
// stored) is written as those bits unsigned.
TEST_F(ExportWriterTest, SizesBeyondThirtyTwoBitsKeepEveryDigit)
{
    // Each value catches a particular loss: 4294967301 would shrink to 5 in 32 bits, and
    // 9007199254740993 is 2^53 + 1, which a double cannot hold. The negative one reads as
    // -1294967296 + 4294967296 = 3000000000.
    const std::pair<qint64, const char *> sizes[] = {
        {2147483648LL, "2 147 483 648"},  {4294967295LL, "4 294 967 295"},
        {4294967301LL, "4 294 967 301"},  {5000000000LL, "5 000 000 000"},
        {-1294967296LL, "3 000 000 000"}, {9007199254740993LL, "9 007 199 254 740 993"},
    };
    for (const auto &[size, text] : sizes) {
        const QString line = ExportWriter::entryText(file("BIG.DAT", size, 0));
        const qsizetype width = qstrlen(text);
        EXPECT_EQ(line.mid(42, width + 2), QString::fromLatin1(text) + "  ") << size;
        // The date moves with the width: 13 places put it at 57, and the 21 places of the largest
        // value at 65.
        EXPECT_EQ(line.indexOf("01-02-1999"), 44 + width) << size;
    }
    // The lowest qint64 has no positive counterpart, so negating it first would overflow. This
    // function keeps the sign, unlike the size in an entry line.
    EXPECT_EQ(groupedWholeNumber(std::numeric_limits<qint64>::min()), "-9 223 372 036 854 775 808");
}

// The "Files :" line counts records in digit groups, in both languages.
TEST_F(ExportWriterTest, FilesCountIsGroupedInBothLanguages)
{
    const QDateTime when(QDate(2026, 3, 7), QTime(9, 5, 4));
    for (const int offset : {0, 10000}) {
        // Must come before both the header and LoadText, as each takes its label from the current
        // offset.
        setLanguageOffset(offset);
        for (const auto &[records, text] :
             {std::pair<qint64, const char *>{1037, "1 037"}, {999, "999"}, {1234567, "1 234 567"}}) {
            const QStringList lines =
                ExportWriter::volumeHeaderText({1, "d", "l", when, 3, 2048, 0, "C", "FAT", records}).split("\r\n");
            ASSERT_GE(lines.size(), 13);
            // The label fills the first 19 places and the value starts at index 19; lines[9] is
            // the tenth line of the block.
            EXPECT_EQ(lines[9].mid(19), text) << offset << " " << lines[9].toStdString();
            EXPECT_EQ(lines[9].left(19).trimmed(), LoadText(text::PropVolFiles)) << offset;
        }
    }
}

TEST_F(ExportWriterTest, NumbersAndAttributes)
{
    // groupedNumber takes a double and keeps a minus sign, so -1294967296 is not turned into its
    // unsigned form here.
    const std::pair<double, const char *> numbers[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1 000"},
        {54619, "54 619"},
        {1234567890, "1 234 567 890"},
        {-1294967296, "-1 294 967 296"},
        {123456789012345, "123 456 789 012 345"},
    };
    for (const auto &[v, text] : numbers)
        EXPECT_EQ(groupedNumber(v), text) << v;
    // The places are fixed as C, S, H, R, A for the bits 2048, 4, 2, 1 and 32. A bit that is off
    // leaves a blank, so 2 | 32 gives "  H A", and the folder bit 16 has no letter.
    EXPECT_EQ(attributeLetters(2048 | 4 | 2 | 1 | 32), "CSHRA");
    EXPECT_EQ(attributeLetters(2 | 32), "  H A");
    EXPECT_EQ(attributeLetters(16), "     ");
    EXPECT_EQ(PadRight("abc", 5), "abc  ");
    // Padding never cuts: text longer than the width comes back whole.
    EXPECT_EQ(PadRight("abcdef", 5), "abcdef");
}

TEST_F(ExportWriterTest, FrenchLabelsKeepColumnTwenty)
{
    setLanguageOffset(10000);
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    // An id of -1 must print as its eight unsigned hex digits, FFFFFFFF.
    const QString block = ExportWriter::volumeHeaderText(
        {-1, "d", "l", QDateTime(QDate(2026, 3, 7), QTime(9, 5, 4)), 5, 2048, 0, "D", "udf", 0});
    const QStringList lines = block.split("\r\n");
    ASSERT_GE(lines.size(), 13);
    // Index 18 must be blank and index 19 filled: a label that is too long would run into the
    // value, and one padded too far would leave a gap.
    for (int i = 2; i <= 12; ++i) {
        EXPECT_EQ(lines[i].at(18), u' ') << lines[i].toStdString();
        EXPECT_NE(lines[i].at(19), u' ') << "value of line " << i + 1
                                         << " not in column 20: " << lines[i].toStdString();
    }
    EXPECT_EQ(lines[2].mid(19), "FFFFFFFF");
    EXPECT_TRUE(lines[5].mid(19).startsWith("Samedi 07 mars 2026"));
    EXPECT_EQ(lines[12].mid(19), "2 048 Octets");
}

TEST_F(ExportWriterTest, FullDiskIsReported)
{
    // Writes to /dev/full fail as on a full disk. Unbuffered mode makes the failure surface in the
    // write itself, where ok() can see it, and not at a later flush.
    QFile full("/dev/full");
    if (!full.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        GTEST_SKIP() << "/dev/full is not available here";
    ExportWriter w(full);
    w.folderHeader("c:\\");
    EXPECT_FALSE(w.ok());
}

TEST_F(ExportWriterTest, ControlCharactersInNamesAndFieldsBecomeVisibleMarks)
{
    // Each stored name, and the mark it is written with, one character for one.
    const struct {
        QString stored, shown;
    } cases[] = {
        {"a\r\nb", QString::fromUtf8("a\u240D\u240Ab")},
        {"tab\there", QString::fromUtf8("tab\u2409here")},
        {"esc\x1b[2Jx", QString::fromUtf8("esc\u241B[2Jx")},
        {QString("del") + QChar(0x7F), QString::fromUtf8("del\u2421")},
        {QString("nel") + QChar(0x85) + QChar(0x9B), QString::fromUtf8("nel\uFFFD\uFFFD")},
        {QString("ls") + QChar(0x2028) + QChar(0x2029), QString::fromUtf8("ls\uFFFD\uFFFD")},
        {QString::fromUtf8("plain été"), QString::fromUtf8("plain été")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        const QString line = ExportWriter::entryText(file(c.stored, 1));
        // One line, its columns where an ordinary name of that length puts them.
        EXPECT_EQ(line.count(u'\n'), 1);
        EXPECT_EQ(line.count(u'\r'), 1);
        EXPECT_TRUE(line.endsWith("\r\n"));
        // The marks themselves pass through unchanged, so the stored and the shown name must give
        // identical lines.
        EXPECT_EQ(line, ExportWriter::entryText(file(c.shown, 1)));
        EXPECT_TRUE(line.startsWith(c.shown));

        // The folder header puts the path in lower case, hence toLower on the expected name. Its
        // three line breaks are its own; a fourth would come from the name.
        const QString header = ExportWriter::folderHeaderText("C:\\" + c.stored);
        EXPECT_EQ(header.count(u'\n'), 3);
        EXPECT_TRUE(header.contains("Folder : c:\\" + c.shown.toLower() + "\r\n"));

        const QString block = ExportWriter::volumeHeaderText(
            {1, c.stored, c.stored, QDateTime(QDate(2026, 3, 7), QTime(9, 5, 4)), 3, 10, 5, "C", c.stored, 0});
        EXPECT_EQ(block.count(u'\n'), 13);
        // The stored text was passed in three fields, and each must show the marks.
        EXPECT_EQ(block.count(c.shown), 3);
    }
}

// The line the writer puts out is the line entryText lays out, byte for byte, for names,
// sizes, dates and attributes of every kind, in both languages.
TEST_F(ExportWriterTest, WrittenLinesAreTheLaidOutLines)
{
    const QDateTime when(QDate(2024, 2, 29), QTime(7, 8, 9));
    // The names cover both sides of the 29-character limit, the same limit with a two-unit
    // character, and an empty name; the sizes reach both ends of qint64, and one date is invalid.
    const std::vector<EntryLine> lines = {
        {"a", false, 0, when, 0},
        {"COMMAND.COM", false, 54619, when, 32 | 1},
        {"DOS", true, 0, when, 16},
        {QString(29, u'x'), false, 999, when, 2048 | 4 | 2},
        {QString(30, u'y'), false, 1000, when, 32},
        {QString(40, u'z'), true, 5, when, 16},
        {QStringLiteral("été à l'école"), false, 1234567, when, 32},
        {QString::fromUtf8("\xF0\x9F\x98\x80 photo"), false, 12, when, 32},
        {QString::fromUtf8("\xF0\x9F\x98\x80") + QString(28, u'w'), false, 12, when, 32},
        {QStringLiteral("tab\there\r\nand\x7f\u2028"), false, 7, when, 32},
        {"big", false, 5000000000LL, when, 32},
        {"max", false, std::numeric_limits<qint64>::max(), when, 32},
        {"min", false, std::numeric_limits<qint64>::min(), when, 32},
        {"negative", false, -1, when, 32},
        {"no date", false, 1, QDateTime(), 32},
        {"", false, 100, when, 0},
    };
    for (const int language : {0, 10000}) {
        setLanguageOffset(language);
        for (const EntryLine &e : lines) {
            SCOPED_TRACE(e.name.toStdString() + " " + std::to_string(language));
            // A new buffer for each entry, so the comparison sees that one line.
            QBuffer out;
            out.open(QIODevice::WriteOnly);
            ExportWriter w(out);
            w.entry(e);
            EXPECT_TRUE(w.ok());
            EXPECT_EQ(out.data(), ExportWriter::entryText(e).toUtf8());
        }
    }
}

// A record given as stored bytes comes out as the line of its converted fields; what is not
// printable ASCII or no valid stored date-time is refused, with nothing written.
TEST_F(ExportWriterTest, StoredRecordsGiveTheLinesOfTheirFields)
{
    // The date cases sit at the edges: years 0001 and 9999 are taken and 0000 is not; 29 February
    // 2024 is taken and 30 February 2023 is not. A T as separator or missing seconds also lead to
    // refusal.
    struct Case {
        const char *name, *date;
        bool taken;
    } cases[] = {
        {"COMMAND.COM", "1999-01-02 23:59:58", true},
        {"", "2024-02-29 00:00:00", true},
        {"a name that is long enough to wrap", "0001-01-01 00:00:00", true},
        {"exactly twenty-nine chars xyz", "9999-12-31 23:59:59", true},
        {"~!@#$%^&*()_+{}|:<>? `", "2000-06-15 12:30:45", true},
        {"tab\there", "2000-06-15 12:30:45", false},
        {"del\x7f", "2000-06-15 12:30:45", false},
        {"\xc3\xa9t\xc3\xa9", "2000-06-15 12:30:45", false},
        {"day", "2023-02-30 10:00:00", false},
        {"hour", "2023-01-01 24:00:00", false},
        {"year", "0000-01-01 00:00:00", false},
        {"sep", "2023-01-01T10:00:00", false},
        {"short", "2023-01-01 10:00", false},
        {"digit", "2023-01-0a 10:00:00", false},
        {"none", "", false},
    };
    for (const int language : {0, 10000}) {
        setLanguageOffset(language);
        for (const Case &c : cases) {
            for (const bool directory : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + " " + c.date);
                QBuffer out;
                out.open(QIODevice::WriteOnly);
                ExportWriter w(out);
                // The return value tells whether the record was taken. Attributes 33 are 32 | 1,
                // printed as "   RA".
                EXPECT_EQ(w.entryStored(QByteArrayView(c.name), directory, 1234567, QByteArrayView(c.date), 33),
                          c.taken);
                // Latin-1 conversion is enough, as the names that are taken are plain ASCII; for
                // refused records this entry goes unused and the output must be empty.
                const EntryLine e{QString::fromLatin1(c.name), directory, 1234567,
                                  QDateTime::fromString(QString::fromLatin1(c.date), "yyyy-MM-dd HH:mm:ss"), 33};
                EXPECT_EQ(out.data(), c.taken ? ExportWriter::entryText(e).toUtf8() : QByteArray());
            }
        }
    }
}
