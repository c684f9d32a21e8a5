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

// The size column: text 107 for a folder (attribute bit 16), else the stored size in digit
// groups, read through FicSizeBytes (a leftover of an older catalogue is not negative).
QString sizeColumnText(qint32 attribute, qint64 size);

// The date column in the pattern of text 102.
QString dateColumnText(const QDateTime &when);

} // namespace korvane
