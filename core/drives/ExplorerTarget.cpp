/*
 * Rebuilds a recorded backslash path below the drive's root, lets realpath resolve both the result
 * and the root, and returns the folder only if the resolved root contains it. Each refusal returns
 * nullopt and fills *why when the caller passed one.
 */
#include "core/drives/ExplorerTarget.h"

#include "core/common/Texts.h"
#include "core/drives/NameCodec.h"

#include <QFile>
#include <cstdlib>
#include <sys/stat.h>

namespace korvane {

namespace {

std::optional<QByteArray> resolved(const QByteArray &path)
{
    // Given a null buffer, realpath allocates the result itself, so it is copied and then freed
    // here; a missing path gives null.
    char *real = ::realpath(path.constData(), nullptr);
    if (!real)
        return std::nullopt;
    QByteArray out(real);
    std::free(real);
    return out;
}

} // namespace

std::optional<QString> explorerFolder(const QString &root, const QString &recorded, QString *why)
{
    // "c:\a\b\" holds the names after the letter, colon and first backslash.
    const qsizetype start = recorded.indexOf(u'\\');
    // With "c:\a\b\" the loop appends /a/b; with "c:\" nothing is appended and the root itself is
    // wanted.
    const QString rest = start < 0 ? QString() : recorded.mid(start + 1);
    QByteArray wanted = QFile::encodeName(root);
    for (const QString &name : rest.split(u'\\', Qt::SkipEmptyParts))
        wanted += '/' + nameToBytes(name);
    const QString shown = QFile::decodeName(wanted);

    const auto top = resolved(QFile::encodeName(root));
    const auto folder = resolved(wanted);
    struct stat st {};
    if (root.isEmpty() || !top || !folder || ::stat(folder->constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (why)
            *why = LoadText(text::ExplorerNotAFolder).arg(shown);
        return std::nullopt;
    }
    // The added slash keeps root /mnt/cd from accepting /mnt/cdrom; "/" already ends in one.
    const bool inside = *folder == *top || folder->startsWith(*top == "/" ? *top : *top + '/');
    if (!inside) {
        if (why)
            *why = LoadText(text::ExplorerOutsideRoot).arg(QFile::decodeName(*folder), QFile::decodeName(*top));
        return std::nullopt;
    }
    return QFile::decodeName(*folder);
}

} // namespace korvane
