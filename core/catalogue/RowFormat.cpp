/*
 * Makes the shown texts of a contents row from its stored attribute bits, size and date, with the
 * folder word and the date pattern taken from the string table.
 */
#include "core/catalogue/RowFormat.h"

#include "core/common/Texts.h"
#include "core/db/FileRecord.h"

namespace korvane {

QString attributeLetters(qint32 attribute)
{
    // The array's order, not the bits' values, sets the order of the letters: 33 (32 + 1) gives
    // "RA".
    static constexpr struct {
        qint32 bit;
        char16_t letter;
    } order[] = {{2048, u'C'}, {4, u'S'}, {2, u'H'}, {1, u'R'}, {32, u'A'}};
    QString out;
    for (const auto &o : order)
        if (attribute & o.bit)
            out += QChar(o.letter);
    return out;
}

QString digitGroups(qint64 value)
{
    // The sign is set aside so that it does not count as a digit: -123 gets no space after the
    // minus.
    const bool negative = value < 0;
    QString digits = QString::number(negative ? -value : value);
    // Going from right to left keeps the places still to come unmoved: 1234567 gets a space at 4,
    // then at 1.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, u' ');
    return negative ? u'-' + digits : digits;
}

QString sizeColumnText(qint32 attribute, qint64 size)
{
    if (attribute & 16)
        return LoadText(text::Folder);
    return digitGroups(db::FicSizeBytes(size));
}

QString dateColumnText(const QDateTime &when) { return FormatDate(when, LoadText(text::DatePattern)); }

} // namespace korvane
