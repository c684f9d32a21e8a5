/*
 * Keeps the current file, the working directory and the window caption in step, and formats the
 * version.
 */
#include "core/app/AppState.h"

#include <QDir>
#include <QFileInfo>

namespace korvane {

QString captionFor(const QString &appName, const QString &path)
{
    if (path.isEmpty())
        return appName;
    // "/data/DISKS.VDB" gives "Disks.vdb".
    QString name = QFileInfo(path).fileName().toLower();
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return appName + QStringLiteral(" - ") + name;
}

QString SetCurrentFile(AppState &st, const QString &path)
{
    st.CurrentFile = path;
    // An empty path, meaning no file, leaves the current directory alone.
    if (!path.isEmpty())
        QDir::setCurrent(QFileInfo(path).absolutePath()); // failure is not reported
    return captionFor(st.AppName, path);
}

QString versionLabel()
{
    // The revision is padded with zeros to four digits, so 12 becomes 0012.
    return QStringLiteral("%1.%2.%3")
        .arg(KORVANE_VERSION_MAJOR)
        .arg(KORVANE_VERSION_MINOR)
        .arg(KORVANE_VERSION_REVISION, 4, 10, QChar(u'0'));
}

} // namespace korvane
