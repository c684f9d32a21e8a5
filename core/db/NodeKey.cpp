/*
 * Formats catalogue numbers as lettered hexadecimal keys and parses such keys back, rejecting
 * malformed ones with nullopt.
 */
#include "core/db/NodeKey.h"

namespace korvane::db {

// Going through quint32 writes a negative number as its 32-bit pattern, without a minus sign.
QString hexNumber(qint32 number) { return QString::number(quint32(number), 16).toUpper(); }

QString volumeKey(qint32 volId) { return u'V' + hexNumber(volId); }
QString folderKey(qint32 ficId) { return u'D' + hexNumber(ficId); }
QString fileKey(qint32 ficId) { return u'L' + hexNumber(ficId); }
QString entryKey(qint32 ficId, bool directory) { return directory ? folderKey(ficId) : fileKey(ficId); }

std::optional<qint32> keyNumber(QStringView key)
{
    if (key.size() < 2)
        return std::nullopt;
    QStringView digits = key.mid(1);
    // Stops at the last digit, so "V000" still reads as 0, and zeros in front do not count towards
    // the limit of eight.
    while (digits.size() > 1 && digits.front() == u'0')
        digits = digits.mid(1);
    if (digits.size() > 8)
        return std::nullopt;
    quint32 value = 0;
    for (QChar c : digits) {
        const int d = c >= u'0' && c <= u'9'   ? c.unicode() - u'0'
                      : c >= u'A' && c <= u'F' ? c.unicode() - u'A' + 10
                      : c >= u'a' && c <= u'f' ? c.unicode() - u'a' + 10
                                               : -1;
        if (d < 0)
            return std::nullopt;
        // Eight digits fill 32 bits exactly, so the shift loses nothing. "1A" gives 1, then 1 * 16
        // + 10 = 26.
        value = value << 4 | quint32(d);
    }
    return qint32(value);
}

std::optional<NodeKey> parseNodeKey(QStringView key)
{
    // Tested before the letters because "Main" carries no number. The key letters must be upper
    // case, though the digits may be in either case.
    if (key == QLatin1String(MainKey))
        return NodeKey{NodeKind::Main, 0};
    if (key.isEmpty())
        return std::nullopt;
    NodeKind kind;
    switch (key.front().unicode()) {
    case u'V': kind = NodeKind::Volume; break;
    case u'D': kind = NodeKind::Folder; break;
    case u'L': kind = NodeKind::File; break;
    default: return std::nullopt;
    }
    const auto n = keyNumber(key);
    if (!n)
        return std::nullopt;
    return NodeKey{kind, *n};
}

} // namespace korvane::db
