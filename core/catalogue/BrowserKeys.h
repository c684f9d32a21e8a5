// BrowserKeys: the texts that name tree nodes and list rows.
//
// "Main" for the root, then a letter ('V' volume, 'D' folder, 'L' file) and the ID in
// upper-case hexadecimal, negative IDs as their eight-digit two's complement.
#pragma once

#include <QString>
#include <QtGlobal>

namespace korvane {

inline const QString kRootKey = QStringLiteral("Main");

QString makeKey(QChar letter, qint32 id);
// The ID after the first letter; 0 when the text is not hexadecimal.
qint32 keyId(const QString &key);
// 'M', 'V', 'D', 'L', or a null QChar for "".
QChar keyKind(const QString &key);

} // namespace korvane
