// FileNameCodec: file names are bytes on Linux; texts (QString) carry them without loss.
//
// Valid UTF-8 is decoded as such. Every byte that is not part of a valid UTF-8 sequence
// becomes the private-use character U+F700 + byte (U+F780..U+F7FF); a name that really
// contains one of those characters has that character's own bytes kept the same way. So
// fileNameToBytes(fileNameFromBytes(b)) == b for every name. The catalogue stores names in
// this form, and Quillon2 takes and gives file names in it, so a name read from one can be
// handed to the other. Qt's own file classes decode names lossily: code that must reach any
// file by its name works on the bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>

namespace platform {

QString fileNameFromBytes(const char *bytes, std::size_t size);
inline QString fileNameFromBytes(const QByteArray &bytes)
{
    return fileNameFromBytes(bytes.constData(), std::size_t(bytes.size()));
}
QByteArray fileNameToBytes(const QString &name);
// True for the characters that stand for a byte that is not UTF-8.
inline bool isEscapedByte(char32_t c) { return c >= 0xF780 && c <= 0xF7FF; }

} // namespace platform
