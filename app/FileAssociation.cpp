/*
 * Registers a file extension for the current user by building a MIME package and a desktop entry
 * as text and handing both to writeIfChanged. Its result decides whether the matching cache tool
 * is started, so a repeated start with the same values launches nothing.
 */
#include "app/FileAssociation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace korvane {

namespace {

// Writes `text` to `path` unless it already holds exactly that; true when it wrote.
bool writeIfChanged(const QString &path, const QByteArray &text)
{
    QFile f(path);
    if (f.open(QIODevice::ReadOnly) && f.readAll() == text)
        return false;
    // The file may still be open for reading, and a QFile that is already open refuses a second
    // open.
    f.close();
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(text) == text.size();
}

// The ampersand must go first: done last, it would turn the "&lt;" made from "<" into "&amp;lt;".
QString xmlEscaped(QString s)
{
    return s.replace(u'&', QStringLiteral("&amp;")).replace(u'<', QStringLiteral("&lt;")).replace(u'>', QStringLiteral("&gt;"));
}

} // namespace

// For /opt/a$b the loop gives /opt/a\$b, the doubling gives /opt/a\\$b, and the result is
// "/opt/a\\$b" %f. One backslash in the path ends up as four. A percent sign is doubled so that it
// is not read as a field code, while the closing %f stays outside the quotes to remain one.
QString desktopExecLine(const QString &program)
{
    // Inside double quotes the desktop entry format wants " ` $ \ escaped with a backslash,
    // and the whole value then has its backslashes doubled once more as a string value.
    QString quoted;
    for (QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'%', QStringLiteral("%%"));
    return u'"' + quoted + QStringLiteral("\" %f");
}

void RegisterFileType(const QString &programPath, const QString &extension, const QString &description,
                      int iconIndex)
{
    (void)iconIndex; // the desktop names icons by theme name, not by index
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || programPath.isEmpty() || extension.isEmpty())
        return;
    const QString type = QStringLiteral("application/x-korvane-") + extension;
    const QString mime = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"%1\">\n"
        "    <comment>%2</comment>\n"
        "    <generic-icon name=\"drive-harddisk\"/>\n"
        "    <glob pattern=\"*.%3\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n").arg(type, xmlEscaped(description), xmlEscaped(extension));
    // The arguments go in with one arg call, which substitutes in a single pass. Chained calls
    // would also replace a "%2" that happened to occur inside the description or the program path.
    const QString entry = QStringLiteral(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Korvane\n"
        "Comment=%1\n"
        "Icon=drive-harddisk\n"
        "Exec=%2\n"
        "MimeType=%3;\n"
        "Terminal=false\n"
        "NoDisplay=false\n"
        "Categories=Utility;FileTools;\n").arg(description, desktopExecLine(programPath), type);

    const QString mimeDir = data + QStringLiteral("/mime");
    const QString appsDir = data + QStringLiteral("/applications");
    // The package goes into the "packages" subfolder, but the tool expects its parent, the mime
    // folder.
    if (writeIfChanged(mimeDir + QStringLiteral("/packages/korvane-") + extension + QStringLiteral(".xml"), mime.toUtf8()))
        QProcess::startDetached(QStringLiteral("update-mime-database"), {mimeDir});
    if (writeIfChanged(appsDir + QStringLiteral("/korvane.desktop"), entry.toUtf8()))
        QProcess::startDetached(QStringLiteral("update-desktop-database"), {appsDir});
}

} // namespace korvane
