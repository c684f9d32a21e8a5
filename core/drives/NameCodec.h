// NameCodec: file names are bytes on Linux, the catalogue stores text (platform/FileNameCodec.h
// holds the mapping, shared with Quillon2).
//
// Valid UTF-8 is decoded as such. Every byte that is not part of a valid UTF-8 sequence is
// stored as the private-use character U+F700 + byte (U+F780..U+F7FF); a name that really
// contains one of those characters has that character's own bytes stored the same way. So
// nameToBytes(nameFromBytes(b)) == b for every name, and the real bytes of a recorded name
// can be recovered from FicShortName alone. displayName() shows the escaped bytes as
// U+FFFD, the replacement character.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>

namespace korvane {

QString nameFromBytes(const char *bytes, std::size_t size);
inline QString nameFromBytes(const QByteArray &bytes)
{
    return nameFromBytes(bytes.constData(), std::size_t(bytes.size()));
}
QByteArray nameToBytes(const QString &name);
QString displayName(const QString &name);

} // namespace korvane
