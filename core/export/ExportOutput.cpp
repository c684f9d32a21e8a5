/*
 * Writes an export so that an existing regular file is replaced whole or not at all. For such a
 * file, or a new one, open() makes a temporary file in the same folder, the caller writes through
 * device(), and finish() flushes, syncs and renames it over the target. Pipes, character devices
 * and standard output are written directly, without that protection. An output destroyed before
 * finish() succeeds discards its temporary file, which also cleans up after a refusal halfway
 * through open(). The descriptor m_fd is closed here and not by the QFile, as it is still needed
 * after the QFile closes.
 */
#include "core/export/ExportOutput.h"

#include "core/common/Texts.h"
#include "core/db/Database.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::exporting {

namespace {

QString systemError(int code) { return qt_error_string(code); }

void say(QString *why, const QString &text)
{
    if (why)
        *why = text;
}

std::unique_ptr<ExportOutput> refuse(QString *why, const QString &text)
{
    say(why, text);
    return nullptr;
}

QString shownName(const QString &path) { return path == u"-" ? LoadText(text::ExportStandardOutput) : path; }

// The program's own message for a file it cannot create, with the system's reason.
QString cannotCreate(const QString &path, const QString &reason)
{
    return LoadText(text::ErrCantCreate) + u' ' + path + LoadText(text::ErrCheckWhatsWrong) + QStringLiteral(" (")
           + reason + u')';
}

// A new file beside `target`, made by us alone (O_EXCL, never through a link). Private while
// it is written when it is to replace a file; the final permissions are given before the rename.
int createBeside(const QString &target, bool replacing, QString *name)
{
    // Same folder as the target, because rename() cannot cross file systems. For list.csv a name
    // looks like .list.csv.export-0a1b2c3d, the random number in eight hex digits.
    const QFileInfo info(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = info.absolutePath() + QStringLiteral("/.") + info.fileName()
                + QStringLiteral(".export-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'));
        const int fd = ::open(QFile::encodeName(*name).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, replacing ? 0600 : 0666);
        // Only a taken name is tried again; on other errors the caller reads errno.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

bool syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

std::unique_ptr<ExportOutput> ExportOutput::open(const QString &path, const db::Database *catalogue, QString *why)
{
    say(why, {});
    if (path.isEmpty())
        return refuse(why, cannotCreate(path, systemError(ENOENT)));
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QByteArray encoded = QFile::encodeName(absolute);
    QString target = absolute;
    struct stat st {};
    const bool exists = ::lstat(encoded.constData(), &st) == 0;
    const int lookError = errno;
    if (!exists && lookError != ENOENT)
        return refuse(why, cannotCreate(path, systemError(lookError)));
    // The file behind the link is to be replaced, not the link itself, which rename() would
    // otherwise overwrite. st is filled again so that the checks and permissions below are those
    // of the real file.
    if (exists && S_ISLNK(st.st_mode)) {
        target = QFileInfo(absolute).canonicalFilePath();
        if (target.isEmpty() || ::stat(QFile::encodeName(target).constData(), &st) != 0)
            return refuse(why, LoadText(text::ExportRefusedDanglingLink).arg(path));
    }
    // Both names are compared before anything is opened or created, so a link to the catalogue is
    // refused too.
    if (catalogue && (db::isCatalogueFile(*catalogue, absolute) || db::isCatalogueFile(*catalogue, target)))
        return refuse(why, LoadText(text::ExportRefusedCatalogue).arg(path));

    // From here each early return destroys out, and its destructor closes and removes what was
    // made so far.
    std::unique_ptr<ExportOutput> out(new ExportOutput);
    out->m_path = path;
    out->m_target = target;
    out->m_file = std::make_unique<QFile>();

    if (exists && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        // Not blocking: a FIFO without a reader gives ENXIO at once instead of waiting.
        const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            const int code = errno;
            if (code == ENXIO && S_ISFIFO(st.st_mode))
                return refuse(why, LoadText(text::ExportRefusedPipeNoReader).arg(path));
            return refuse(why, cannotCreate(path, systemError(code)));
        }
        out->m_fd = fd;
        struct stat opened {};
        // The path may have been replaced since it was looked at: only what was checked is written.
        if (::fstat(fd, &opened) != 0 || !(S_ISCHR(opened.st_mode) || S_ISFIFO(opened.st_mode)))
            return refuse(why, LoadText(text::ExportRefusedKind).arg(path));
        // O_NONBLOCK served only the open; left on, a slow reader would make writes fail with
        // EAGAIN instead of waiting.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            const int code = errno;
            return refuse(why, cannotCreate(path, systemError(code)));
        }
        // With SIGPIPE ignored, a reader that leaves shows as a write error and does not end the
        // process. The setting is process-wide, so the old one is saved for the destructor to put
        // back.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        out->m_ignoringPipe = ::sigaction(SIGPIPE, &ignore, &out->m_savedPipe) == 0;
    } else if (exists && !S_ISREG(st.st_mode)) {
        return refuse(why, LoadText(text::ExportRefusedKind).arg(path));
    } else {
        const int fd = createBeside(target, exists, &out->m_temporary);
        if (fd < 0) {
            const int code = errno;
            out->m_temporary.clear();
            return refuse(why, cannotCreate(path, systemError(code)));
        }
        out->m_fd = fd;
        out->m_replacing = exists;
        // Owner before mode, since a change of owner may clear the set-user-ID and set-group-ID
        // bits. The mask drops the file type: 0100644 gives 0644.
        if (exists) {
            // The new file takes the place of the old one: it keeps its owner (where allowed)
            // and permissions.
            (void)!::fchown(fd, st.st_uid, st.st_gid);
            (void)!::fchmod(fd, st.st_mode & 07777);
        }
    }
    if (!out->m_file->open(out->m_fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
        return refuse(why, cannotCreate(path, out->m_file->errorString()));
    return out;
}

std::unique_ptr<ExportOutput> ExportOutput::standardOutput(QString *why)
{
    say(why, {});
    std::unique_ptr<ExportOutput> out(new ExportOutput);
    out->m_path = QStringLiteral("-");
    out->m_file = std::make_unique<QFile>();
    if (!out->m_file->open(STDOUT_FILENO, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
        return refuse(why, cannotCreate(shownName(out->m_path), out->m_file->errorString()));
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    out->m_ignoringPipe = ::sigaction(SIGPIPE, &ignore, &out->m_savedPipe) == 0;
    return out;
}

ExportOutput::~ExportOutput()
{
    // The discard comes before SIGPIPE is restored: closing the QFile can still push buffered
    // bytes into a broken pipe.
    if (!m_finished)
        discard();
    if (m_ignoringPipe)
        ::sigaction(SIGPIPE, &m_savedPipe, nullptr);
}

QIODevice &ExportOutput::device() { return *m_file; }

QString ExportOutput::writeError() const
{
    if (!m_file || m_file->error() == QFileDevice::NoError)
        return {};
    return failure(m_file->errorString());
}

QString ExportOutput::failure(const QString &reason) const
{
    QString text = LoadText(text::ExportWriteFailed).arg(shownName(m_path), reason);
    // Holds because failures are reported before the rename has succeeded; until then the old file
    // is untouched.
    if (m_replacing)
        text += u' ' + LoadText(text::ExportPreviousKept);
    return text;
}

void ExportOutput::discard()
{
    if (m_file && m_file->isOpen())
        m_file->close();
    // The comparison of device and inode needs m_fd still open, so the descriptor is closed last.
    if (!m_temporary.isEmpty() && m_fd >= 0) {
        // Only the file this output made goes: the name must still lead to it.
        struct stat mine {
        }, named{};
        const QByteArray name = QFile::encodeName(m_temporary);
        if (::fstat(m_fd, &mine) == 0 && ::lstat(name.constData(), &named) == 0 && mine.st_dev == named.st_dev
            && mine.st_ino == named.st_ino)
            ::unlink(name.constData());
    }
    m_temporary.clear();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool ExportOutput::finish(QString *why)
{
    say(why, {});
    // Buffered writes meet a full disk at the flush.
    const bool flushed = m_file->flush() && m_file->error() == QFileDevice::NoError;
    // m_finished stays false on failure, so the destructor removes the temporary file.
    if (!flushed) {
        say(why, failure(m_file->errorString()));
        return false;
    }
    // Closes only the QFile; m_fd stays open for the fsync().
    m_file->close();
    // Nothing to rename: a pipe, a device or standard output ends here, without a sync.
    if (m_temporary.isEmpty()) {
        m_finished = true;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return true;
    }
    // On the disk before it takes the old file's place, so a crash leaves one or the other.
    if (::fsync(m_fd) != 0
        || ::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_target).constData()) != 0) {
        say(why, failure(systemError(errno)));
        return false;
    }
    // The temporary name now leads nowhere, so a later discard() has nothing to unlink.
    m_temporary.clear();
    m_finished = true;
    ::close(m_fd);
    m_fd = -1;
    // Makes the rename itself last through a crash. The result is ignored, as the new file is
    // already in place.
    syncFolder(QFileInfo(m_target).absolutePath());
    return true;
}

} // namespace korvane::exporting
