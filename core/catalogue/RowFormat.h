// RowFormat: the texts of the browser list's contents rows.
#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

namespace korvane {

// "C", "S", "H", "R", "A" in that order for the compressed, system, hidden, read-only and
// archive bits.
QString attributeLetters(qint32 attribute);

// Decimal digits grouped by three from the right with one space: 0, 512, 1 234 567.
QString digitGroups(qint64 value);

// The size column: text 107 for a folder (attribute bit 16), else the size in digit
// groups. Sizes are stored as their low 32 bits; they are shown unsigned, so a file of
// 3 GiB reads 3 221 225 472 rather than a negative number.
QString sizeColumnText(qint32 attribute, qint32 size);

// The date column in the pattern of text 102.
QString dateColumnText(const QDateTime &when);

} // namespace korvane
