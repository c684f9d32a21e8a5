/*
 * Pins the string table and the functions that read it: which numbers exist, the exact wording,
 * and how sizes, dates and drive types are written in English and French. English texts sit below
 * 10000 and their French twins 10000 higher, so one process-wide language offset picks the half
 * that LoadText answers from. tableText takes the full number whatever the offset. Tests that need
 * French set the offset for a scope and must leave it at 0, since the others expect English.
 */
#include "core/common/Texts.h"

#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>

using namespace korvane;

namespace {
// Sets the language offset for one scope. The destructor resets it to 0, not to the earlier value,
// so nested scopes would end in English; it also runs when an ASSERT leaves the test early.
struct Language {
    explicit Language(int offset) { setLanguageOffset(offset); }
    ~Language() { setLanguageOffset(0); }
};
} // namespace

TEST(StringTable, HalvesHoldTheSameNumbers)
{
    const QList<int> numbers = textNumbers();
    ASSERT_FALSE(numbers.isEmpty());
    int english = 0, original = 0;
    for (int n : numbers) {
        if (n < 10000) {
            ++english;
            original += n < 3100 ? 1 : 0; // texts from 3100 on are the program's own additions
            EXPECT_TRUE(hasText(n + 10000)) << "no French text for " << n;
        } else {
            EXPECT_TRUE(hasText(n - 10000)) << "no English text for " << n;
        }
        // Only number 4 may be empty; its French twin 10004 must hold text.
        EXPECT_FALSE(tableText(n).isEmpty() && n != 4) << n;
    }
    // Both halves were checked against each other, so the total has to be exactly twice the
    // English count.
    EXPECT_EQ(numbers.size(), english * 2);
    // Every group of the table is there, first and last rows included.
    for (int n : {1,    2,    3,    4,    10,   11,   13,   14,   15,   100,  108,  1100, 1102, 1201, 1232, 1250,
                  1265, 1300, 1309, 1311, 1349, 1600, 1615, 2000, 2002, 2100, 2101, 2200, 2206, 2300, 2311, 2400,
                  2412, 2500, 2514, 2600, 2614, 2700, 2711, 2800, 2802, 2900, 2902, 3000, 3017, 3300, 3309})
        EXPECT_TRUE(hasText(n)) << n;
    EXPECT_EQ(original, 237); // texts added since are numbered above it
}

TEST(StringTable, TextsKeepTheirExactWording)
{
    EXPECT_EQ(tableText(2), "Korvane");
    EXPECT_EQ(tableText(10002), "Korvane");
    EXPECT_EQ(tableText(1312), "Korvane (*.vdb)|*.vdb");
    EXPECT_EQ(tableText(10102), "dd/mm/yyyy hh:nn:ss");
    EXPECT_EQ(tableText(13016), QString::fromUtf8("Français"));
    EXPECT_EQ(tableText(2300), "Properties for "); // trailing space is part of the text
    // The search limit message has its second sentence on a line of its own, in both languages.
    EXPECT_EQ(tableText(1610),
              "Sorry, but you have reach the maximun (3000 items) in the listview. \nUnable to add more items.");
    EXPECT_EQ(tableText(11610).count(u'\n'), 1);
    EXPECT_TRUE(tableText(11610).endsWith(QString::fromUtf8("\nle maximun (3000) a été atteinds !")));
}

TEST(LoadText, AnswersInTheLanguageOfTheRun)
{
    EXPECT_EQ(LoadText(11), "Cancel");
    {
        Language fr(10000);
        EXPECT_EQ(LoadText(11), "Annuler");
        EXPECT_EQ(LoadText(3), "KorvaneF.hlp");
        EXPECT_EQ(LoadText(2), "Korvane");
    }
    // The scope above has ended, so the offset is 0 again and the same number gives the English
    // help file.
    EXPECT_EQ(LoadText(3), "KorvaneU.hlp");
}

TEST(LoadText, MissingNumberIsAnError)
{
    EXPECT_THROW(LoadText(5), TextError);
    EXPECT_THROW(LoadText(0), TextError);
    Language fr(10000);
    EXPECT_THROW(LoadText(3018), TextError);
    // The sum wraps as a 16-bit number: 60000 + 10000 is -5536, which has no text.
    EXPECT_THROW(LoadText(60000), TextError);
    // The exception carries the number after the offset was added: 9 plus 10000 gives 10009.
    try {
        LoadText(9);
        FAIL();
    } catch (const TextError &e) {
        EXPECT_EQ(e.number(), 10009);
    }
}

TEST(CaptionNumber, LeadingDigitsOnly)
{
    // A leading blank is not skipped, and a number too large for an int gives 0 rather than a
    // cut-off value.
    const std::pair<const char *, int> cases[] = {
        {"1606", 1606}, {"&Affichage", 0}, {"-", 0},   {"*", 0},           {"x.x.x", 0},
        {"", 0},        {"1220abc", 1220}, {" 12", 0}, {"99999999999", 0},
    };
    for (const auto &[text, n] : cases)
        EXPECT_EQ(captionNumber(QString::fromUtf8(text)), n) << text;
}

TEST(DriveTypeText, NamesTheSixTypes)
{
    EXPECT_EQ(DriveTypeText(1), "Floppy Drive");
    EXPECT_EQ(DriveTypeText(5), "CDRom");
    EXPECT_EQ(DriveTypeText(6), "Memory drive");
    // 0 and 7 lie just outside the six types and give an empty text instead of a TextError.
    EXPECT_EQ(DriveTypeText(0), "");
    EXPECT_EQ(DriveTypeText(7), "");
    Language fr(10000);
    EXPECT_EQ(DriveTypeText(3), tableText(12409));
}

TEST(SizeText, ThresholdsDivisorsAndLocale)
{
    struct Case {
        double bytes;
        const char *en;
        const char *fr;
    };
    // The unit changes at powers of 1000, but the first divisor is 1024: 1000 / 1024 shows as 0.98
    // Kb. The next step divides by 1024 * 1000, so 1000000 / 1024000 is again 0.98, where 1024 *
    // 1024 would give 0.95.
    const Case cases[] = {
        {0, "0 Bytes", "0 Bytes"},
        {512, "512 Bytes", "512 Bytes"},
        {999, "999 Bytes", "999 Bytes"},
        {1000, "0.98 Kb", "0,98 Kb"},
        {999999, "976.56 Kb", "976,56 Kb"},
        {1000000, "0.98 Mb", "0,98 Mb"},
        {1234567890, "1,205.63 Mb", "1\u202f205,63 Mb"},
    };
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    const QLocale fr(QLocale::French, QLocale::France);
    for (const auto &c : cases) {
        EXPECT_EQ(SizeText(c.bytes, en), QString::fromUtf8(c.en)) << c.bytes;
        EXPECT_EQ(SizeText(c.bytes, fr), QString::fromUtf8(c.fr)) << c.bytes;
    }
    Language french(10000);
    // The offset picks the unit word and the locale picks the separators, so the two can be mixed.
    EXPECT_EQ(SizeText(999, en), "999 Octets");
    EXPECT_EQ(SizeText(1000000, fr), "0,98 Mo");
}

TEST(FormatDate, PatternsOfBothLanguages)
{
    const QDateTime when(QDate(2026, 3, 7), QTime(9, 5, 4));
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    const QLocale fr(QLocale::French, QLocale::France);
    // In these patterns mm is the month and nn the minutes; brackets pass through as plain
    // characters.
    EXPECT_EQ(FormatDate(when, tableText(102), en), "03-07-2026 09:05:04");
    EXPECT_EQ(FormatDate(when, tableText(10102), fr), "07/03/2026 09:05:04");
    EXPECT_EQ(FormatDate(when, tableText(104), en), "Saturday 07 March 2026 09:05:04");
    EXPECT_EQ(FormatDate(when, tableText(10104), fr), "samedi 07 mars 2026 09:05:04");
    EXPECT_EQ(FormatDate(when, "dddd, [yyyy] hh:nn", en), "Saturday, [2026] 09:05");
    EXPECT_EQ(FormatDate(QDateTime(QDate(1899, 12, 30), QTime(23, 59, 59)), "yyyy-mm-dd hh:nn:ss", en),
              "1899-12-30 23:59:59");
}

// Every row of the compiled-in file is found by its number, in both languages, and no number
// between them answers; read here line by line, without the table's own lookup.
TEST(StringTable, EveryRowIsFoundByItsNumberAndNoOther)
{
    QFile file(QStringLiteral(":/texts.tsv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::map<int, QByteArray> rows;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        bool ok = false;
        // Comment lines and lines without a number before a tab leave ok false and are skipped.
        const int n = tab > 0 && !line.startsWith('#') ? line.left(tab).toInt(&ok) : 0;
        if (ok)
            rows[n] = line.mid(tab + 1);
    }
    ASSERT_GT(rows.size(), 2u);
    QList<int> expected;
    for (const auto &[n, text] : rows) {
        expected.append(n);
        ASSERT_TRUE(hasText(n)) << n;
        // Rows with a backslash are left out of this comparison, because the raw line and the text
        // the table gives need not be the same there.
        if (!text.contains('\\')) {
            EXPECT_EQ(tableText(n), QString::fromUtf8(text)) << n;
        }
        for (const int other : {n - 1, n + 1}) {
            if (!rows.count(other)) {
                EXPECT_FALSE(hasText(other)) << other;
                EXPECT_THROW(tableText(other), TextError) << other;
            }
        }
    }
    // The map iterates in ascending order, so textNumbers must be sorted and free of duplicates.
    EXPECT_EQ(textNumbers(), expected);
    EXPECT_FALSE(hasText(rows.begin()->first - 100));
    EXPECT_FALSE(hasText(rows.rbegin()->first + 100));
}
