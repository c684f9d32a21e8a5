// ExportGolden: the export texts an export must match byte for byte, and the dates of the
// records they were written from. The test program defines KORVANE_EXPORT_GOLDEN, the folder
// of the files.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>

namespace korvane::test {

// The insertion date of the golden volume and its folders, and the date of its files.
inline const QDateTime kWhen(QDate(2026, 3, 7), QTime(9, 5, 4));
inline const QDateTime kFileWhen(QDate(1999, 1, 2), QTime(23, 59, 58));

// The golden file `name`; a text that matches no export when it is missing.
inline QByteArray golden(const char *name)
{
    QFile f(QStringLiteral(KORVANE_EXPORT_GOLDEN "/%1").arg(QString::fromUtf8(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing golden file");
}

} // namespace korvane::test
