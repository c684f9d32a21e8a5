/*
 * Turns stored texts into forms a terminal, a line-based reader or a JSON parser can take. There
 * are two separate escapers, escaped() for plain lines and JsonLine::quoted() for JSON, and they
 * share the character tests and hex() but not their escape forms. JsonLine grows one object in
 * m_body: its typed setters turn their value into JSON text and hand it to raw(), which returns
 * the object so that calls can be chained.
 */
#include "cli/Output.h"

#include "core/drives/NameCodec.h"

#include <cmath>

namespace cli {

namespace {

bool isNameByte(char16_t c) { return c >= 0xF780 && c <= 0xF7FF; }

// Pads with zeros up to `digits` but does not cut longer values: hex(0x1b, 2) gives "1b" and
// hex(0x85, 4) gives "0085".
QString hex(unsigned value, int digits) { return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')); }

// A surrogate without its partner at `i`.
bool loneSurrogate(const QString &s, qsizetype i)
{
    const QChar c = s[i];
    if (c.isHighSurrogate())
        return i + 1 >= s.size() || !s[i + 1].isLowSurrogate();
    if (c.isLowSurrogate())
        return i == 0 || !s[i - 1].isHighSurrogate();
    return false;
}

} // namespace

QString escaped(const QString &text)
{
    // Most texts need nothing: handed back shared, without a copy.
    qsizetype first = 0;
    // This test is wider than the escaping below: a valid surrogate pair also stops it, and the
    // second loop then copies that pair unchanged.
    for (; first < text.size(); ++first) {
        const char16_t c = text[first].unicode();
        if (c < 0x20 || c == u'\\' || (c >= 0x7F && c <= 0x9F) || isNameByte(c) || QChar::isSurrogate(c))
            break;
    }
    if (first == text.size())
        return text;
    QString out;
    out.reserve(text.size() + 8);
    out.append(QStringView(text).first(first));
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Here `continue` moves on to the next character, while `break` only leaves the switch for
        // the range tests. The backslash is doubled so that a name holding a real backslash and an
        // n differs from one holding a line feed.
        switch (c) {
        case u'\\': out += QLatin1String("\\\\"); continue;
        case u'\t': out += QLatin1String("\\t"); continue;
        case u'\n': out += QLatin1String("\\n"); continue;
        case u'\r': out += QLatin1String("\\r"); continue;
        default: break;
        }
        if (c < 0x20 || c == 0x7F)
            out += QLatin1String("\\x") + hex(c, 2);
        else if (isNameByte(c))
            out += QLatin1String("\\x") + hex(c - 0xF700u, 2);
        else if ((c >= 0x80 && c <= 0x9F) || loneSurrogate(text, i))
            out += QLatin1String("\\u") + hex(c, 4);
        else
            out += QChar(c);
    }
    return out;
}

QByteArray rawBytes(const QString &text) { return korvane::nameToBytes(text); }

QString JsonLine::quoted(const QString &value)
{
    QString out = QStringLiteral("\"");
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        switch (c) {
        case u'"': out += QLatin1String("\\\""); continue;
        case u'\\': out += QLatin1String("\\\\"); continue;
        case u'\b': out += QLatin1String("\\b"); continue;
        case u'\f': out += QLatin1String("\\f"); continue;
        case u'\n': out += QLatin1String("\\n"); continue;
        case u'\r': out += QLatin1String("\\r"); continue;
        case u'\t': out += QLatin1String("\\t"); continue;
        default: break;
        }
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || isNameByte(c) || loneSurrogate(value, i))
            out += QLatin1String("\\u") + hex(c, 4);
        else
            out += QChar(c);
    }
    return out + u'"';
}

// `json` goes in as it is, so it must already be valid JSON; only the key is quoted here. The
// first call opens the brace and later ones add a comma: id 5, then ok true, leaves
// {"id":5,"ok":true in m_body, and toString() closes it on a copy.
JsonLine &JsonLine::raw(const QString &key, const QString &json)
{
    m_body += m_body.isEmpty() ? QStringLiteral("{") : QStringLiteral(",");
    m_body += quoted(key) + u':' + json;
    return *this;
}

JsonLine &JsonLine::text(const char *key, const QString &value) { return raw(QString::fromUtf8(key), quoted(value)); }

JsonLine &JsonLine::number(const char *key, qint64 value)
{
    return raw(QString::fromUtf8(key), QString::number(value));
}

JsonLine &JsonLine::number(const char *key, double value)
{
    // JSON has no form for NaN or infinity.
    if (!std::isfinite(value))
        return null(key);
    // 17 significant digits are enough to read the same double back: 0.1 is written
    // 0.10000000000000001, and 3.0 is written 3.
    return raw(QString::fromUtf8(key), value == std::floor(value) && std::fabs(value) < 1e17
                                           ? QString::number(value, 'f', 0)
                                           : QString::number(value, 'g', 17));
}

JsonLine &JsonLine::boolean(const char *key, bool value)
{
    return raw(QString::fromUtf8(key), value ? QStringLiteral("true") : QStringLiteral("false"));
}

JsonLine &JsonLine::null(const char *key) { return raw(QString::fromUtf8(key), QStringLiteral("null")); }

} // namespace cli
