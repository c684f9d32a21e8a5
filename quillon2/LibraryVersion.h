// LibraryVersion: the library's version as Application.Version writes it.
#pragma once

#include <QString>

namespace quillon2 {

// major "." minor with at least two digits "." revision with at least four: 2.0.0.15 -> "2.00.0015".
inline QString versionText(int major, int minor, int revision)
{
    return QStringLiteral("%1.%2.%3")
        .arg(major)
        .arg(minor, 2, 10, QLatin1Char('0'))
        .arg(revision, 4, 10, QLatin1Char('0'));
}

} // namespace quillon2
