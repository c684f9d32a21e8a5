// Small looks at files for tests: their bytes, writing a few, and what kind of file a path
// names without following a link. Each reports a failure in its result, never throws.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <sys/stat.h>

namespace korvane::test {

// The file's bytes, or "<unreadable>" so a comparison with expected contents fails.
inline QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

inline bool put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// S_IFREG, S_IFLNK, S_IFIFO... of the path itself; 0 when nothing is there.
inline mode_t kindOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

} // namespace korvane::test
