/*
 * Turns the text of the kernel's mount list into MountEntry records, one for each well-formed
 * line. Reading and parsing are separate steps, so the parser works on any text and keeps no
 * state. A list that cannot be read arrives as empty text and gives an empty result.
 */
#include "platform/drives/MountTable.h"

#include <QFile>

namespace platform {

namespace {

// mountinfo writes space, tab, newline and backslash as \ooo.
QByteArray unescape(const QByteArray &field)
{
    if (!field.contains('\\'))
        return field;
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        const char c = field[i];
        // An escape needs three more bytes: in "a\040" the backslash is at 1 and 1 + 3 < 5 holds.
        // What is not octal below 256 is copied unchanged.
        if (c == '\\' && i + 3 < field.size()) {
            const QByteArray oct = field.mid(i + 1, 3);
            bool ok = false;
            const int v = oct.toInt(&ok, 8);
            if (ok && oct.size() == 3 && v < 256) {
                out += char(v);
                i += 3;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace

QList<MountEntry> parseMountInfo(const QByteArray &text)
{
    QList<MountEntry> list;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
        const int dash = f.indexOf("-", 6);
        // The search starts at 6 because the optional fields may be absent or several. In "29 1
        // 8:2 / / rw shared:1 - ext4 /dev/sda2 rw" the dash is field 7, the type 8, the source 9.
        // No dash gives -1.
        if (dash < 6 || dash + 2 >= f.size())
            continue;
        MountEntry m;
        bool ok1 = false, ok2 = false;
        m.id = f[0].toInt(&ok1);
        m.parentId = f[1].toInt(&ok2);
        const QList<QByteArray> dev = f[2].split(':');
        if (!ok1 || !ok2 || dev.size() != 2)
            continue;
        m.major = dev[0].toUInt();
        m.minor = dev[1].toUInt();
        m.root = unescape(f[3]);
        m.mountPoint = unescape(f[4]);
        m.options = f[5];
        m.fsType = unescape(f[dash + 1]);
        m.source = unescape(f[dash + 2]);
        if (dash + 3 < f.size())
            m.superOptions = f[dash + 3];
        list.append(m);
    }
    return list;
}

QByteArray readMountInfo()
{
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll(); // a proc file: size() is 0, readAll reads to the end
}

} // namespace platform
