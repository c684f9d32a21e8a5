/*
 * Reads an archive's headers through libarchive and turns them into member records, leaving the
 * contents packed. ListArchive() and ListArchiveBytes() fill a Source and give it to list(), which
 * picks format readers by name, hooks three callbacks to the Source and loops over the headers.
 * libarchive pulls its bytes through those callbacks, so the deadline and the stop flag are tested
 * there, and the marks they leave in the Source tell list() whether a failed call was a halt or
 * real damage. The Source has to outlive the archive handle that points to it.
 */
#include "core/drives/ArchiveLister.h"

#include "core/drives/ArchiveLibrary.h"
#include "core/drives/NameCodec.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace {

using Clock = std::chrono::steady_clock;
// The most one read callback hands over; the deadline and the stop flag are looked at once per
// such read.
constexpr std::size_t kBlock = 64 * 1024;

// Where the bytes come from: a descriptor or memory, with the deadline checked on every read.
struct Source {
    const ArchiveApi *api = nullptr;
    int fd = -1;
    // When not null, memory is the source and fd is unused: the callbacks choose by this pointer.
    const char *data = nullptr;
    // size and pos serve memory only, with pos kept within 0..size; a descriptor has its offset in
    // the kernel.
    std::int64_t size = 0;
    std::int64_t pos = 0;
    // Stays at the clock's epoch until list() sets it, which is how a first try is told from a
    // retry.
    Clock::time_point deadline;
    const std::atomic<bool> *stop = nullptr;
    bool timedOut = false;
    bool stopped = false;
    char buffer[kBlock];

    // A raised mark is never lowered, so list() can still read the cause after libarchive has
    // returned an error of its own. The stop flag is tested first and wins when the time is up as
    // well.
    bool halted()
    {
        if (stop && stop->load(std::memory_order_relaxed))
            stopped = true;
        else if (Clock::now() > deadline)
            timedOut = true;
        return stopped || timedOut;
    }
};

// Hands libarchive a pointer and a length: 0 at the end of the data, -1 after an error has been
// set. Memory is given out in place, without a copy: a size of 150000 goes out as 65536, 65536,
// 18928 and then 0.
la_ssize_t readSource(struct archive *a, void *p, const void **out)
{
    auto *s = static_cast<Source *>(p);
    if (s->halted()) {
        s->api->archive_set_error(a, ECANCELED, "stopped");
        return -1;
    }
    if (s->data) {
        const std::int64_t n = std::min<std::int64_t>(std::int64_t(kBlock), s->size - s->pos);
        *out = s->data + s->pos;
        s->pos += n;
        return la_ssize_t(n);
    }
    for (;;) {
        const ssize_t n = ::read(s->fd, s->buffer, kBlock);
        if (n >= 0) {
            *out = s->buffer;
            return n;
        }
        // A signal merely interrupts the read, so it is tried again and not reported as damage.
        if (errno != EINTR) {
            s->api->archive_set_error(a, errno, "%s", std::strerror(errno));
            return -1;
        }
    }
}

la_int64_t seekSource(struct archive *, void *p, la_int64_t offset, int whence)
{
    auto *s = static_cast<Source *>(p);
    if (s->data) {
        // With size 1000, an offset of -22 from the end gives 978. A target outside 0..size is
        // refused and pos stays put, so the length computed in readSource() cannot become
        // negative.
        std::int64_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? s->pos + offset : s->size + offset;
        if (to < 0 || to > s->size)
            return ARCHIVE_FATAL;
        s->pos = to;
        return to;
    }
    const off_t r = ::lseek(s->fd, off_t(offset), whence);
    return r < 0 ? ARCHIVE_FATAL : la_int64_t(r);
}

// Reports how far the position moved. On 0 libarchive reads through the bytes itself, so a failed
// seek costs time but does not end the listing.
la_int64_t skipSource(struct archive *a, void *p, la_int64_t request)
{
    const la_int64_t here = seekSource(a, p, 0, SEEK_CUR);
    if (here < 0)
        return 0;
    const la_int64_t to = seekSource(a, p, request, SEEK_CUR);
    return to < 0 ? 0 : to - here;
}

struct ArchiveDeleter {
    const ArchiveApi *api;
    void operator()(struct archive *a) const { api->archive_read_free(a); }
};

// Gives the member's path in the form the records use, or an empty string when nothing is left of
// it. Backslashes are turned first so that the prefix tests see them: ".\docs\a\" becomes
// "./docs/a/" and then "docs/a". The limit counts UTF-16 units and is applied last, to the
// finished path.
QString memberPath(const ArchiveApi *api, struct archive_entry *e, std::size_t maxPath)
{
    // Null when the name cannot be given as UTF-8; the stored bytes are used then.
    const char *raw = api->archive_entry_pathname_utf8(e);
    if (!raw)
        raw = api->archive_entry_pathname(e);
    if (!raw)
        return {};
    // Without the MBCS conversion the bytes reach the name codec as the archive holds them.
    QString path = nameFromBytes(raw, std::strlen(raw));
    path.replace(u'\\', u'/');
    while (path.startsWith(QLatin1String("./")))
        path.remove(0, 2);
    while (path.startsWith(u'/'))
        path.remove(0, 1);
    while (path.endsWith(u'/'))
        path.chop(1);
    if (path == u'.')
        return {}; // the root folder of an ISO image
    if (std::size_t(path.size()) > maxPath)
        path.truncate(qsizetype(maxPath));
    return path;
}

// The formats a name promises; every one for a name that promises none. Setting up a reader
// for all of them costs more than listing a small archive.
enum class Family { Zip, SevenZip, Tar, Iso, Rar, Any };

// Looks at the last path component only, in lower case: "/x.zip/Backup.TAR.GZ" is Tar, while a
// plain "notes.gz" is Any.
Family familyOf(const QByteArray &path)
{
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1).toLower();
    if (name.endsWith(".zip"))
        return Family::Zip;
    if (name.endsWith(".7z"))
        return Family::SevenZip;
    if (name.endsWith(".iso"))
        return Family::Iso;
    if (name.endsWith(".rar"))
        return Family::Rar;
    for (const char *end :
         {".tar", ".tgz", ".tar.gz", ".tbz", ".tbz2", ".tar.bz2", ".txz", ".tar.xz", ".tzst", ".tar.zst"})
        if (name.endsWith(end))
            return Family::Tar;
    return Family::Any;
}

void supportFormats(const ArchiveApi *api, struct archive *a, Family f)
{
    // Only tar gets the compression filters, since the other formats compress inside their own
    // structure.
    if (f == Family::Tar || f == Family::Any) {
        api->archive_read_support_filter_gzip(a);
        api->archive_read_support_filter_bzip2(a);
        api->archive_read_support_filter_xz(a);
        api->archive_read_support_filter_lzma(a);
        api->archive_read_support_filter_zstd(a);
        api->archive_read_support_format_tar(a);
        api->archive_read_support_format_gnutar(a);
    }
    if (f == Family::Zip || f == Family::Any)
        api->archive_read_support_format_zip(a);
    if (f == Family::SevenZip || f == Family::Any)
        api->archive_read_support_format_7zip(a);
    if (f == Family::Iso || f == Family::Any)
        api->archive_read_support_format_iso9660(a);
    if (f == Family::Rar || f == Family::Any) {
        api->archive_read_support_format_rar(a);
        api->archive_read_support_format_rar5(a);
    }
}

// Runs one listing to its outcome. Members gathered before a failure, a cap or a halt stay in the
// result, so callers must look at the outcome to know whether the list is complete.
ArchiveListing list(Source &src, const ArchiveLimits &limits, Family family)
{
    ArchiveListing out;
    const ArchiveApi *api = src.api;
    std::unique_ptr<struct archive, ArchiveDeleter> a(api->archive_read_new(), ArchiveDeleter{api});
    if (!a) {
        out.outcome = ArchiveListing::Damaged;
        out.error = QStringLiteral("out of memory");
        return out;
    }
    supportFormats(api, a.get(), family);
    api->archive_read_set_callback_data(a.get(), &src);
    api->archive_read_set_read_callback(a.get(), readSource);
    api->archive_read_set_seek_callback(a.get(), seekSource);
    api->archive_read_set_skip_callback(a.get(), skipSource);
    if (src.deadline == Clock::time_point{}) // a retry keeps the first try's deadline
        src.deadline = Clock::now() + limits.time;

    // Turns the marks left by readSource() into an outcome. It is asked before a failure is called
    // Damaged, because a halted read also reaches this function as a libarchive error.
    auto halted = [&] {
        if (src.stopped)
            out.outcome = ArchiveListing::Stopped;
        else if (src.timedOut)
            out.outcome = ArchiveListing::TooSlow;
        return src.stopped || src.timedOut;
    };
    if (api->archive_read_open1(a.get()) != ARCHIVE_OK) {
        // The second try needs the source back at its start, since the first has consumed bytes.
        // It passes Any, which fails this test, so there is at most one retry.
        if (family != Family::Any && !halted() && seekSource(nullptr, &src, 0, SEEK_SET) == 0) {
            a.reset();
            return list(src, limits, Family::Any); // misnamed: any format may take it
        }
        // Named as an archive but no format takes it: as good as damaged.
        if (!halted()) {
            out.outcome = ArchiveListing::Damaged;
            const char *why = api->archive_error_string(a.get());
            out.error = why ? QString::fromUtf8(why) : QString();
        }
        return out;
    }
    for (;;) {
        struct archive_entry *e = nullptr;
        const int rc = api->archive_read_next_header(a.get(), &e);
        if (rc == ARCHIVE_EOF)
            break;
        // libarchive's codes fall with severity: a warning still delivers a usable entry, and only
        // what lies below it ends the listing.
        if (rc < ARCHIVE_WARN || !e) {
            if (!halted()) {
                out.outcome = ArchiveListing::Damaged;
                const char *why = api->archive_error_string(a.get());
                out.error = why ? QString::fromUtf8(why) : QString();
            }
            return out;
        }
        // Tested after a header has arrived, so an archive with exactly maxMembers members reaches
        // its end and counts as Listed; one more makes it TooMany.
        if (out.members.size() >= limits.maxMembers) {
            out.outcome = ArchiveListing::TooMany;
            return out;
        }
        db::ArchiveMember m;
        m.path = memberPath(api, e, limits.maxPath);
        m.directory = api->archive_entry_filetype(e) == AE_IFDIR;
        // -1 stands for a size the header does not give, which keeps it apart from an empty file's
        // 0.
        m.size = api->archive_entry_size_is_set(e) && !m.directory ? api->archive_entry_size(e)
                                                                   : (m.directory ? 0 : -1);
        // An instant, made local time only where it is stored: a local QDateTime looks the
        // zone up for every member, under a lock of the C library that the listing threads share.
        if (api->archive_entry_mtime_is_set(e))
            m.dateTime = QDateTime::fromSecsSinceEpoch(api->archive_entry_mtime(e), Qt::UTC);
        // A member whose path came out empty is left out and does not count towards the cap.
        if (!m.path.isEmpty())
            out.members.push_back(std::move(m));
        // Headers only: the data is passed over (read through only where the format needs it).
        if (api->archive_read_data_skip(a.get()) < ARCHIVE_WARN) {
            if (!halted()) {
                out.outcome = ArchiveListing::Damaged;
                const char *why = api->archive_error_string(a.get());
                out.error = why ? QString::fromUtf8(why) : QString();
            }
            return out;
        }
    }
    out.outcome = ArchiveListing::Listed;
    return out;
}

} // namespace

// The checks run from cheap to costly: open, file type, then loading the library. The descriptor
// is closed on every path after a successful open.
ArchiveListing ListArchive(const QByteArray &path, const ArchiveLimits &limits, const std::atomic<bool> *stop)
{
    ArchiveListing out;
    // O_NONBLOCK keeps the open from waiting for a writer on a FIFO, and O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // ELOOP is what O_NOFOLLOW gives for a link; the outcome then stays at its default,
        // NotArchive, without an error text.
        if (errno != ELOOP) {
            out.outcome = ArchiveListing::Damaged;
            out.error = QString::fromLocal8Bit(std::strerror(errno));
        }
        return out;
    }
    struct stat st;
    // Asks the open descriptor, not the path, so the file examined is the one that will be read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return out;
    }
    const ArchiveApi *api = archiveApi(&out.error);
    if (!api) {
        ::close(fd);
        out.outcome = ArchiveListing::Unavailable;
        return out;
    }
    // On the heap because the Source holds a 64 KiB buffer, which is much for a thread's stack.
    auto src = std::make_unique<Source>();
    src->api = api;
    src->fd = fd;
    src->stop = stop;
    out = list(*src, limits, familyOf(path));
    ::close(fd);
    return out;
}

// There is no name to go by, so all formats are tried from the start. The bytes are not copied and
// must stay unchanged until this returns.
ArchiveListing ListArchiveBytes(const QByteArray &bytes, const ArchiveLimits &limits, const std::atomic<bool> *stop)
{
    ArchiveListing out;
    const ArchiveApi *api = archiveApi(&out.error);
    if (!api) {
        out.outcome = ArchiveListing::Unavailable;
        return out;
    }
    auto src = std::make_unique<Source>();
    src->api = api;
    // QByteArray gives a non-null pointer even when empty, so empty input is still read as memory
    // and not from descriptor -1.
    src->data = bytes.constData();
    src->size = bytes.size();
    src->stop = stop;
    return list(*src, limits, Family::Any);
}

// Keep these endings in step with familyOf(): one added only here is opened with all readers, and
// one added only there is not picked up by a scan.
bool LooksLikeArchive(const QString &name)
{
    static const char *const kEndings[] = {".zip",     ".7z",  ".tar",    ".tgz",  ".tar.gz",  ".tbz", ".tbz2",
                                           ".tar.bz2", ".txz", ".tar.xz", ".tzst", ".tar.zst", ".iso", ".rar"};
    for (const char *end : kEndings) {
        if (name.endsWith(QLatin1String(end), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace korvane
