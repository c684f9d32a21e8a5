// DeviceNodes: character devices for tests that write into one (null: takes everything; full:
// every write fails with ENOSPC).
//
// Run as root, a test gets a node of its own made in `dir`, so a faulty build that replaces
// its output path can only damage the test's copy, never the system's /dev/null. Otherwise
// (or when no node can be made) it gets the system's own, which a user cannot replace.
#pragma once

#include <QFile>
#include <QString>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace korvane::test {

inline QString deviceNode(const QString &dir, const char *name, unsigned minor)
{
    const QString own = dir + u'/' + QLatin1String(name);
    if (::geteuid() == 0 && ::mknod(QFile::encodeName(own).constData(), S_IFCHR | 0666, makedev(1, minor)) == 0)
        return own;
    return QStringLiteral("/dev/") + QLatin1String(name);
}

inline QString nullDevice(const QString &dir) { return deviceNode(dir, "null", 3); }
inline QString fullDevice(const QString &dir) { return deviceNode(dir, "full", 7); }

} // namespace korvane::test
