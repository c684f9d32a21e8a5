// The number, megabyte, volume-number and percentage texts of the sheets.
#include "ui/sheets/SheetFormat.h"

#include <gtest/gtest.h>

// GoogleTest finds this overload through the namespace of QString and prints the text itself in a
// failure message.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

using namespace korvane;

TEST(SheetFormat, NumbersAreGroupedByThreeWithSpaces)
{
    // The last two rows cover a sign, which stays in front of the first group, and a fraction,
    // where 1023.5 becomes 1 024 without decimals.
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {0, "0"},
        {5, "5"},
        {999, "999"},
        {2048, "2 048"},
        {1234567, "1 234 567"},
        {2048000000.0, "2 048 000 000"},
        {1099511627776.0, "1 099 511 627 776"},
        {-1024, "-1 024"},
        {1023.5, "1 024"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sheetNumber(c.value), QString::fromLatin1(c.text)) << c.value;
}

TEST(SheetFormat, MegabytesAreOf1024000BytesWithTheLocaleSeparator)
{
    const QLocale c = QLocale::c();
    EXPECT_EQ(sheetMegabytes(1024000, c), QString("1.00")); // not 0.98
    EXPECT_EQ(sheetMegabytes(0, c), QString("0.00"));
    EXPECT_EQ(sheetMegabytes(512000, c), QString("0.50"));
    // 1048576 / 1024000 = 1.024, shown as 1.02.
    EXPECT_EQ(sheetMegabytes(1048576, c), QString("1.02"));
    EXPECT_EQ(sheetMegabytes(2048000000.0, c), QString("2 000.00"));
    EXPECT_EQ(sheetMegabytes(-512000, c), QString("-0.50"));
    EXPECT_EQ(sheetMegabytes(1024000, QLocale(QLocale::French, QLocale::France)), QString("1,00"));
}

TEST(SheetFormat, VolumeNumbersHaveEightHexDigits)
{
    EXPECT_EQ(volumeIdText(26), QString("0000001A"));
    EXPECT_EQ(volumeIdText(-1), QString("FFFFFFFF"));
    EXPECT_EQ(volumeIdText(0), QString("00000000"));
    // The smallest 32-bit number has just its top bit set, hence 80000000; negative numbers show
    // their bits as unsigned.
    EXPECT_EQ(volumeIdText(std::numeric_limits<qint32>::min()), QString("80000000"));
}

// Free space is multiplied by 100 and divided by the total. The halves at 2.5 and 3.5 go to 2 and
// 4, which tells rounding to even from rounding up. A total of 0 gives 0 instead of a division,
// even with 4096 bytes free.
TEST(SheetFormat, FreePercentRoundsHalfToEvenAndSurvivesAnEmptyTotal)
{
    EXPECT_EQ(freePercent(50, 100), 50);
    EXPECT_EQ(freePercent(100, 100), 100);
    EXPECT_EQ(freePercent(0, 100), 0);
    EXPECT_EQ(freePercent(25, 1000), 2); // 2.5
    EXPECT_EQ(freePercent(35, 1000), 4); // 3.5
    EXPECT_EQ(freePercent(1, 3), 33);
    EXPECT_EQ(freePercent(0, 0), 0);
    EXPECT_EQ(freePercent(4096, 0), 0);
}
