/*
 * Offers helpers for file names as static functions, each also registered as an automation method.
 * exist() and getTempFileName() ask the file system; the others work on the text of a path alone.
 * Names are QString here and pass through the FileNameCodec functions on the way to and from
 * system calls.
 */
#include "quillon2/File.h"

#include "platform/FileNameCodec.h"
#include "platform/component/AutomationError.h"

#include <QDir>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform::com;

namespace quillon2 {

namespace {

// Compares the pattern from pi with the name from ni. After a star it tries each remaining tail of
// the name, the empty one included: "a*c" against "abc" tries "bc", then "c", which fits.
bool matchAt(const QString &p, int pi, const QString &n, int ni)
{
    while (pi < p.size()) {
        const QChar c = p[pi];
        if (c == u'*') {
            // A run of stars means the same as one; skipping it avoids a useless level of
            // recursion for each.
            while (pi < p.size() && p[pi] == u'*')
                ++pi;
            if (pi == p.size())
                return true;
            for (int k = ni; k <= n.size(); ++k)
                if (matchAt(p, pi, n, k))
                    return true;
            return false;
        }
        if (ni >= n.size() || (c != u'?' && c != n[ni]))
            return false;
        ++pi;
        ++ni;
    }
    return ni == n.size();
}

bool ordinaryFile(const QByteArray &path)
{
    struct stat st;
    // stat() follows symbolic links, so a link to an ordinary file counts as one.
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

bool wildcardMatch(const QString &pattern, const QString &name)
{
    if (matchAt(pattern, 0, name, 0))
        return true;
    // A trailing ".*" also matches names without an extension ("*.*" matches everything).
    return pattern.endsWith(QLatin1String(".*")) && !name.contains(u'.') && matchAt(pattern, 0, name + u'.', 0);
}

File::File() : ServerObject(ClassKind::File)
{
    method("Exist", 1, 1, [](Args &a) { return Variant::boolean(exist(a[0].toText())); });
    method("GetTempFileName", 0, 0, [](Args &) { return Variant(getTempFileName()); });
    method("MakeFullName", 2, 2, [](Args &a) { return Variant(makeFullName(a[0].toText(), a[1].toText())); });
    method("ExtractName", 1, 1, [](Args &a) { return Variant(extractName(a[0].toText())); });
    method("ExtractPath", 1, 1, [](Args &a) { return Variant(extractPath(a[0].toText())); });
}

bool File::exist(const QString &name)
{
    // A zero character would end the path early in the system call, and a different name would be
    // tested.
    if (name.isEmpty() || name.contains(QChar(0)))
        return false;
    const int slash = name.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QStringLiteral(".") : (slash == 0 ? QStringLiteral("/") : name.left(slash));
    const QString pattern = name.mid(slash + 1);
    if (pattern.isEmpty() || pattern.startsWith(u'.')) // hidden files are never found
        return false;
    // Wildcards are honoured only after the last slash; in a folder they mean "not found".
    if (folder.contains(u'*') || folder.contains(u'?'))
        return false;
    // A plain name needs a single stat() and no right to list the folder.
    if (!pattern.contains(u'*') && !pattern.contains(u'?'))
        return ordinaryFile(platform::fileNameToBytes(name));

    const QByteArray folderBytes = platform::fileNameToBytes(folder);
    DIR *d = ::opendir(folderBytes.constData());
    if (!d)
        return false;
    bool found = false;
    while (dirent *e = ::readdir(d)) {
        const QString n = platform::fileNameFromBytes(e->d_name, std::strlen(e->d_name));
        if (n.startsWith(u'.') || !wildcardMatch(pattern, n))
            continue;
        // The path is built from the raw bytes of the entry, so it does not depend on decoding the
        // name and encoding it again.
        if (ordinaryFile(folderBytes + '/' + e->d_name)) {
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

QString File::getTempFileName()
{
    QByteArray folder = qgetenv("TMPDIR");
    if (folder.isEmpty())
        folder = "/tmp";
    // Trailing slashes go so that the path gets just one before the file name, but a lone "/"
    // stays as the root folder.
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    QByteArray name = folder + (folder.endsWith('/') ? "" : "/") + "tmpXXXXXX";
    // Replaces the six X in place and creates the file in the same step, so no other process can
    // take the name in between. The file stays on disk for the caller to delete.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return QString();
    ::close(fd);
    return platform::fileNameFromBytes(name);
}

QString File::makeFullName(const QString &directory, const QString &file)
{
    return directory.endsWith(u'/') ? directory + file : directory + u'/' + file;
}

// One character (a code point) in upper or lower case; a letter whose case form is more than
// one character (ß -> SS, ﬁ -> FI, İ -> i̇) keeps its own, so the name keeps its length.
static QString caseOfOne(const QString &character, bool upper)
{
    // A surrogate pair is two QChars but one code point, so low surrogates are not counted.
    const QString changed = upper ? character.toUpper() : character.toLower();
    const auto points = changed.size()
                        - std::count_if(changed.cbegin(), changed.cend(), [](QChar c) { return c.isLowSurrogate(); });
    return points == 1 ? changed : character;
}

QString File::extractName(const QString &path)
{
    // Without a slash lastIndexOf() gives -1, and the whole text is the name.
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    if (name.isEmpty())
        throw AutomationError::standard(err::InvalidArgument);
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size();) {
        // Steps over a surrogate pair as one character. Only the first one is put in upper case:
        // "/a/REPORT.TXT" gives "Report.txt".
        const qsizetype n = name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate() ? 2 : 1;
        out += caseOfOne(name.mid(i, n), i == 0);
        i += n;
    }
    return out;
}

// Keeps the final slash: "/a/b.txt" gives "/a/", and a name without a slash gives an empty text.
QString File::extractPath(const QString &path) { return path.left(path.lastIndexOf(u'/') + 1); }

} // namespace quillon2
