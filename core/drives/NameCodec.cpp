/*
 * Converts names through the platform codec and, for display, swaps escaped bytes in a copy.
 */
#include "core/drives/NameCodec.h"

#include "platform/FileNameCodec.h"

namespace korvane {

QString nameFromBytes(const char *bytes, std::size_t size) { return platform::fileNameFromBytes(bytes, size); }

QByteArray nameToBytes(const QString &name) { return platform::fileNameToBytes(name); }

QString displayName(const QString &name)
{
    QString out = name;
    // One character for one, so the length is kept but nameToBytes() cannot undo it.
    for (QChar &c : out)
        if (platform::isEscapedByte(c.unicode()))
            c = QChar::ReplacementCharacter;
    return out;
}

} // namespace korvane
