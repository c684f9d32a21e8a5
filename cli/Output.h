// Output: how korvane-cli writes stored texts, so that no name or description can move the
// cursor, recolour or retitle a terminal, split a line or lose a byte.
//
// escaped() is the one form of every tab-separated and plain line: backslash, tab, line feed
// and carriage return as \\ \t \n \r; every other control character U+0000-U+001F and U+007F
// as \xHH; U+0080-U+009F and a lone surrogate as \uHHHH; a name byte that is not UTF-8
// (stored as U+F780-U+F7FF, see NameCodec.h) as \xHH of that byte (80 to ff). Any other text,
// so every ordinary name, is written as it is.
//
// JsonLine makes one object of a JSON Lines output. Its strings escape what JSON requires and
// also U+007F-U+009F; a name byte that is not UTF-8 stays the character U+F700 + byte and is
// written \uf7HH, so a reader recovers the exact bytes and never sees U+FFFD.
#pragma once

#include <QByteArray>
#include <QString>

namespace cli {

QString escaped(const QString &text);

// The stored text back as the bytes it came from (names keep their undecoded bytes).
QByteArray rawBytes(const QString &text);

class JsonLine {
public:
    JsonLine &text(const char *key, const QString &value);
    JsonLine &number(const char *key, qint64 value);
    JsonLine &number(const char *key, double value); // integral values without a fraction
    JsonLine &boolean(const char *key, bool value);
    JsonLine &null(const char *key);
    // `{...}` without the line end.
    QString toString() const { return m_body.isEmpty() ? QStringLiteral("{}") : m_body + u'}'; }

    static QString quoted(const QString &value);

private:
    JsonLine &raw(const QString &key, const QString &json);
    QString m_body;
};

} // namespace cli
