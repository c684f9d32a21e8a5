/*
 * Packs a letter and a 32-bit id into one string key and splits it again: D and 26 give D1A.
 */
#include "browser/BrowserKeys.h"

namespace korvane {

QString makeKey(QChar letter, qint32 id)
{
    return letter + QString::number(static_cast<quint32>(id), 16).toUpper();
}

qint32 keyId(const QString &key)
{
    bool ok = false;
    // An empty key or bad hex yields 0, just like a real id of 0.
    const quint32 v = key.mid(1).toUInt(&ok, 16);
    return ok ? static_cast<qint32>(v) : 0;
}

QChar keyKind(const QString &key)
{
    return key.isEmpty() ? QChar() : key.front();
}

} // namespace korvane
