/*
 * Converts file names between raw bytes and QString so that the bytes come back unchanged.
 * Decoding copies ASCII, checks each other sequence with validSequence() and escapes what fails;
 * encoding turns escapes back into single bytes and the text between them into UTF-8. Both
 * directions rely on kEscapeBase and isEscapedByte() agreeing on the range.
 */
#include "platform/FileNameCodec.h"

namespace platform {

namespace {

constexpr char16_t kEscapeBase = 0xF700;

// Callers pass only bytes from 0x80 up, which keeps the results inside the range isEscapedByte()
// accepts: 0xE9 becomes U+F7E9.
void escapeBytes(QString &out, const unsigned char *b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out += QChar(char16_t(kEscapeBase + b[i]));
}

// Length of the valid UTF-8 sequence at b, 0 when it is not one.
std::size_t validSequence(const unsigned char *b, std::size_t left, char32_t &cp)
{
    const unsigned char c = b[0];
    std::size_t len;
    // Only the second byte has narrower limits: they shut out overlong forms after E0 and F0, and
    // values above U+10FFFF after F4.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (left < len)
        return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const unsigned char k = b[i];
        if (k < (i == 1 ? lo : 0x80) || k > (i == 1 ? hi : 0xBF))
            return 0;
        cp = (cp << 6) | (k & 0x3F);
    }
    return len;
}

} // namespace

QString fileNameFromBytes(const char *bytes, std::size_t size)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes);
    std::size_t i = 0;
    while (i < size && b[i] < 0x80)
        ++i;
    if (i == size)
        return QString::fromLatin1(bytes, qsizetype(size));
    QString out = QString::fromLatin1(bytes, qsizetype(i));
    while (i < size) {
        if (b[i] < 0x80) {
            out += QChar(char16_t(b[i++]));
            continue;
        }
        char32_t cp = 0;
        const std::size_t len = validSequence(b + i, size - i, cp);
        if (len == 0 || isEscapedByte(cp)) {
            // A bad sequence gives up one byte only, so decoding can pick up again at the next. A
            // genuine U+F7E9 (EF 9F A9) is escaped whole, as three characters; otherwise encoding
            // would shrink it to the byte E9.
            escapeBytes(out, b + i, len == 0 ? 1 : len);
            i += len == 0 ? 1 : len;
            continue;
        }
        if (cp > 0xFFFF) {
            out += QChar(QChar::highSurrogate(cp));
            out += QChar(QChar::lowSurrogate(cp));
        } else {
            out += QChar(char16_t(cp));
        }
        i += len;
    }
    return out;
}

QByteArray fileNameToBytes(const QString &name)
{
    QByteArray out;
    out.reserve(name.size());
    QString run; // text between escapes, encoded in one go
    auto flush = [&] {
        if (!run.isEmpty()) {
            out += run.toUtf8();
            run.clear();
        }
    };
    for (QChar c : name) {
        if (isEscapedByte(c.unicode())) {
            // The pending text must go out first to keep the bytes in order. Collecting it in a
            // run also keeps surrogate pairs together for toUtf8().
            flush();
            out += char(c.unicode() - kEscapeBase);
        } else {
            run += c;
        }
    }
    flush();
    return out;
}

} // namespace platform
