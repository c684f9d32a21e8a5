#include "core/drives/DiskScanner.h"

#include "core/common/Processors.h"
#include "core/common/Texts.h"
#include "core/drives/LogicalDrive.h"
#include "core/drives/NameCodec.h"

#include <QTimeZone>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

// The record getdents64 fills (the C library declares no type for it).
struct linux_dirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

namespace korvane {

QDateTime ScanRecord::localDateTime() const
{
    if (mtime == kNoDate)
        return QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::LocalTime);
    return QDateTime::fromMSecsSinceEpoch(mtime * 1000 + mtimeNsec / 1000000, Qt::LocalTime);
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxName = 128;
constexpr std::size_t kBatch = 256;
constexpr std::size_t kMaxBatches = 256; // bounds the memory the reader may run ahead by (some 8 MB)
constexpr auto kFlushAfter = std::chrono::milliseconds(30);
constexpr auto kWaitSlice = std::chrono::milliseconds(50);
constexpr auto kJoinGrace = std::chrono::milliseconds(250);

// What the reader tells the writer, in walk order.
struct Item {
    // Unexamined: the folder in hand lists names the system will not let us look at.
    enum Kind : std::uint8_t { Entry, Enter, EnterFailed, Unexamined, Leave, Failed, Done };
    Kind kind = Entry;
    bool directory = false;
    bool skip = false; // ".", "..", or gone before it could be examined
    bool hasDate = false;
    std::int32_t attribute = 0;
    std::int64_t size = 0;
    std::int64_t mtime = 0;
    std::uint32_t nsec = 0;
    int error = 0;
    std::string name;
};

struct Channel {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::vector<Item>> batches;
    bool readerDone = false;
    std::atomic<bool> stop{false};
};

// Errors that mean the disk itself is failing or gone, not one unreadable entry.
bool diskFailure(int e)
{
    switch (e) {
    case EIO:
    case ENODEV:
    case ENXIO:
    case ENOTCONN:
    case ESTALE:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ETIMEDOUT:
    case ECONNABORTED:
    case ECONNRESET:
    case ENETDOWN:
    case ENETUNREACH:
    case ESHUTDOWN:
    case ENOMEDIUM: return true;
    default: return false;
    }
}

// A folder of the walk: where it stands in walk order, how to open it, and once a worker has
// read it, its entries in listing order.
struct Folder;

// A folder's descriptor, shared by the sub-folders that still have to be opened from it.
struct Fd {
    Fd(int f, std::atomic<int> &count) : fd(f), open(count) { open.fetch_add(1, std::memory_order_relaxed); }
    ~Fd()
    {
        ::close(fd);
        open.fetch_sub(1, std::memory_order_relaxed);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int fd;
    std::atomic<int> &open;
};

struct Read {
    Item item;
    int unexamined = 0;          // an Unexamined item goes right before this entry
    std::unique_ptr<Folder> sub; // walked right after this entry
};

struct Folder {
    std::vector<std::uint32_t> place; // entry indexes from the root down: walk order is their order
    std::shared_ptr<Fd> parent;       // until this folder is opened
    std::shared_ptr<Fd> self;         // the root only: opened before the walk
    std::string name;
    ino_t ino = 0;
    dev_t dev = 0;
    QByteArray path; // below the root, for the entry hook
    // Written by the worker that reads it, then read by the sequencer once `ready`.
    bool ready = false;
    int openError = 0;
    int failError = 0; // the disk failed after `entries`
    std::vector<Read> entries;
};

struct EarlierFirst {
    bool operator()(const Folder *a, const Folder *b) const { return a->place > b->place; }
};

// Workers read folders nearest to where the walk stands first, and at most kAheadEntries
// entries or the descriptor budget ahead of it; the folder the walk waits for is always taken.
constexpr std::size_t kAheadEntries = 128 * 1024;
constexpr unsigned kMaxReaders = 9; // the walk's own thread and eight workers

struct Pool {
    std::mutex mu;
    std::condition_variable work;  // workers
    std::condition_variable ready; // the sequencer
    std::vector<Folder *> queue;   // a heap, EarlierFirst on top
    const Folder *need = nullptr;
    std::size_t ahead = 0; // entries read and not yet sent on
    int idle = 0;
    bool starved = false; // a worker waits for the walk to catch up
    std::atomic<bool> stop{false};
    std::atomic<int> open{0};
};

class Reader {
public:
    Reader(std::shared_ptr<Channel> ch, QByteArray root, DiskScanner::EntryHook hook, unsigned workers)
        : m_ch(std::move(ch)), m_root(std::move(root)), m_hook(std::move(hook)), m_workers(workers)
    {
        m_items.reserve(kBatch);
    }

    void operator()()
    {
        ::pthread_setname_np(::pthread_self(), "scan-order");
        try {
            readAll();
        } catch (...) {
            Item f;
            f.kind = Item::Failed;
            f.error = ENOMEM;
            push(std::move(f));
        }
        Item done;
        done.kind = Item::Done;
        push(std::move(done));
        flush();
        std::lock_guard lock(m_ch->mu);
        m_ch->readerDone = true;
        m_ch->cv.notify_all();
    }

private:
    bool stopped() const { return m_ch->stop.load(std::memory_order_relaxed); }
    bool halted() const { return stopped() || m_pool->stop.load(std::memory_order_relaxed); }

    void push(Item &&item)
    {
        if (m_items.empty())
            m_batchStart = Clock::now();
        m_items.push_back(std::move(item));
        if (m_items.size() >= kBatch || Clock::now() - m_batchStart > kFlushAfter)
            flush();
    }

    void flush()
    {
        if (m_items.empty())
            return;
        std::unique_lock lock(m_ch->mu);
        m_ch->cv.wait(lock, [&] { return m_ch->batches.size() < kMaxBatches || stopped(); });
        if (!stopped())
            m_ch->batches.push_back(std::move(m_items));
        m_items = {};
        m_items.reserve(kBatch);
        m_ch->cv.notify_all();
    }

    void fail(int error)
    {
        Item f;
        f.kind = Item::Failed;
        f.error = error;
        push(std::move(f));
    }

    // Stops the workers and waits for them before the folders they point into go away.
    struct Crew {
        Pool &pool;
        std::vector<std::thread> threads;
        ~Crew()
        {
            {
                std::lock_guard lock(pool.mu);
                pool.stop = true;
                pool.work.notify_all();
            }
            for (auto &t : threads)
                t.join();
        }
    };

    void readAll()
    {
        const int fd = ::open(m_root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            Item e;
            e.kind = Item::EnterFailed;
            e.error = errno;
            push(std::move(e));
            return;
        }
        auto pool = std::make_unique<Pool>();
        m_pool = pool.get();
        auto root = std::make_unique<Folder>();
        root->self = std::make_shared<Fd>(fd, pool->open);
        struct statx sx;
        if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_MNT_ID, &sx) == 0) {
            m_rootDev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
            m_haveMnt = sx.stx_mask & STATX_MNT_ID;
            m_rootMnt = sx.stx_mnt_id;
        }
        struct statfs sf;
        m_fat = ::fstatfs(fd, &sf) == 0 && sf.f_type == MSDOS_SUPER_MAGIC;
        struct rlimit rl;
        if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
            m_fdBudget = int(std::clamp<rlim_t>(rl.rlim_cur / 2, 8, 4096));
        pool->queue.push_back(root.get());
        Crew crew{*pool, {}};
        for (unsigned i = 0; i < m_workers; ++i)
            crew.threads.emplace_back([this] { work(); });
        Item enter;
        enter.kind = Item::Enter;
        push(std::move(enter));
        if (!send(*root))
            return;
        Item leave;
        leave.kind = Item::Leave;
        push(std::move(leave));
    }

    // ---- the workers ----

    void work()
    {
        ::pthread_setname_np(::pthread_self(), "scan-read");
        std::vector<char> dents(64 * 1024);
        Pool &pool = *m_pool;
        std::unique_lock lock(pool.mu);
        while (!pool.stop) {
            if (pool.queue.empty()
                || (pool.queue.front() != pool.need
                    && (pool.ahead >= kAheadEntries || pool.open.load(std::memory_order_relaxed) >= m_fdBudget))) {
                pool.starved = pool.starved || !pool.queue.empty();
                ++pool.idle;
                pool.work.wait(lock);
                --pool.idle;
                continue;
            }
            take(lock, dents);
        }
    }

    // Reads the folder on top of the queue; `lock` is held on entry and on return.
    void take(std::unique_lock<std::mutex> &lock, std::vector<char> &dents)
    {
        Pool &pool = *m_pool;
        std::pop_heap(pool.queue.begin(), pool.queue.end(), EarlierFirst());
        Folder &f = *pool.queue.back();
        pool.queue.pop_back();
        lock.unlock();
        try {
            read(f, dents);
        } catch (...) {
            f.entries.clear();
            f.failError = ENOMEM;
        }
        lock.lock();
        f.ready = true;
        pool.ahead += f.entries.size();
        int added = 0;
        for (Read &r : f.entries)
            if (r.sub) {
                pool.queue.push_back(r.sub.get());
                std::push_heap(pool.queue.begin(), pool.queue.end(), EarlierFirst());
                ++added;
            }
        for (int i = 0; i < std::min(added, pool.idle); ++i)
            pool.work.notify_one();
        if (pool.need == &f)
            pool.ready.notify_one();
    }

    // getdents64 straight on the folder's own descriptor, which nothing else reads: no
    // duplicate descriptor and none of the checks a directory stream makes. False when the
    // disk failed; an unreadable listing keeps what it gave.
    static bool list(int fd, std::vector<char> &dents, std::vector<std::pair<std::string, unsigned char>> &names,
                     int &error)
    {
        for (;;) {
            const long n = ::syscall(SYS_getdents64, fd, dents.data(), dents.size());
            if (n == 0)
                return true;
            if (n < 0) {
                error = errno;
                if (error == EINTR)
                    continue;
                return !diskFailure(error);
            }
            for (long at = 0; at < n;) {
                const auto *e = reinterpret_cast<const struct linux_dirent64 *>(dents.data() + at);
                names.emplace_back(e->d_name, e->d_type);
                at += e->d_reclen;
            }
        }
    }

    void read(Folder &f, std::vector<char> &dents)
    {
        std::shared_ptr<Fd> own = std::move(f.self);
        if (!own) {
            const int sub = ::openat(f.parent->fd, f.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            f.parent.reset();
            int error = sub < 0 ? errno : 0;
            if (sub >= 0) {
                own = std::make_shared<Fd>(sub, m_pool->open);
                // The folder may have been swapped between the look and the open.
                struct stat st;
                if (::fstat(sub, &st) != 0 || st.st_ino != f.ino || st.st_dev != f.dev)
                    error = ENOENT;
            }
            if (error) {
                f.openError = error;
                return;
            }
        }
        const int fd = own->fd;
        std::vector<std::pair<std::string, unsigned char>> names;
        int error = 0;
        if (!list(fd, dents, names, error)) {
            f.failError = error;
            return;
        }
        f.entries.reserve(names.size());
        bool logged = false;
        for (std::uint32_t i = 0; i < names.size(); ++i) {
            if (halted())
                return;
            auto &[name, type] = names[i];
            if (m_hook)
                m_hook(f.path, QByteArray::fromStdString(name));
            Read &r = f.entries.emplace_back();
            Item &e = r.item;
            e.kind = Item::Entry;
            e.name = std::move(name);
            if (e.name == "." || e.name == "..") {
                e.skip = true;
                continue;
            }
            struct statx sx;
            if (::statx(fd, e.name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_MNT_ID,
                        &sx)
                != 0) {
                error = errno;
                if (diskFailure(error)) {
                    f.entries.pop_back();
                    f.failError = error;
                    return;
                }
                if (error == EACCES || error == EPERM) {
                    // Listed but not searchable (a folder without x): keep the names, say so once.
                    if (!logged) {
                        r.unexamined = error;
                        logged = true;
                    }
                    fromListing(e, type);
                    continue;
                }
                e.skip = true; // vanished between the listing and now
                continue;
            }
            e.directory = S_ISDIR(sx.stx_mode);
            e.attribute = attributesOf(fd, e.name.c_str(), sx);
            e.size = e.directory ? 0 : std::int64_t(sx.stx_size);
            e.hasDate = sx.stx_mask & STATX_MTIME;
            e.mtime = sx.stx_mtime.tv_sec;
            e.nsec = sx.stx_mtime.tv_nsec;
            if (!e.directory || !sameFileSystem(sx))
                continue;
            r.sub = std::make_unique<Folder>();
            Folder &s = *r.sub;
            s.place.reserve(f.place.size() + 1);
            s.place = f.place;
            s.place.push_back(i);
            s.parent = own;
            s.name = e.name;
            s.ino = sx.stx_ino;
            s.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
            if (m_hook)
                s.path = f.path.isEmpty() ? QByteArray::fromStdString(e.name)
                                          : f.path + '/' + QByteArray::fromStdString(e.name);
        }
    }

    std::int32_t attributesOf(int dirFd, const char *name, const struct statx &sx) const
    {
        const mode_t mode = sx.stx_mode;
        std::int32_t a = 0;
        if (S_ISDIR(mode))
            a |= 16;
        if (!(mode & S_IWUSR))
            a |= 1;
        if (name[0] == '.')
            a |= 2;
        if (S_ISCHR(mode) || S_ISBLK(mode) || S_ISSOCK(mode) || S_ISFIFO(mode))
            a |= 4;
        if (S_ISREG(mode))
            a |= 32;
        if ((sx.stx_attributes_mask & STATX_ATTR_COMPRESSED) && (sx.stx_attributes & STATX_ATTR_COMPRESSED))
            a |= 2048;
        if (m_fat) {
            // FAT keeps the real attribute byte; the kernel hands it out through an ioctl.
            const int f = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (f >= 0) {
                __u32 fat = 0;
                if (::ioctl(f, FAT_IOCTL_GET_ATTRIBUTES, &fat) == 0)
                    a = std::int32_t(fat & 0xFF);
                ::close(f);
            }
        }
        return a;
    }

    bool sameFileSystem(const struct statx &sx) const
    {
        if (makedev(sx.stx_dev_major, sx.stx_dev_minor) != m_rootDev)
            return false;
        // Bind mounts share the device; the mount id tells them apart.
        return !(m_haveMnt && (sx.stx_mask & STATX_MNT_ID)) || sx.stx_mnt_id == m_rootMnt;
    }

    // What the listing alone tells of an entry that cannot be looked at.
    static void fromListing(Item &e, unsigned char type)
    {
        e.directory = type == DT_DIR;
        e.attribute = (e.directory ? 16 : 0) | (type == DT_REG ? 32 : 0) | (e.name[0] == '.' ? 2 : 0)
                      | (type == DT_CHR || type == DT_BLK || type == DT_SOCK || type == DT_FIFO ? 4 : 0);
    }

    // ---- the sequencer: sends what the workers read, in walk order ----

    bool waitFor(Folder &f)
    {
        std::unique_lock lock(m_pool->mu);
        if (f.ready)
            return true;
        // No worker has started on it: read it here rather than wait to be woken. Nothing
        // earlier in the walk is left to read, so it is the top of the queue.
        if (!m_pool->queue.empty() && m_pool->queue.front() == &f) {
            take(lock, m_dents);
            return true;
        }
        m_pool->need = &f;
        m_pool->work.notify_one();
        bool flushed = false;
        while (!f.ready) {
            if (stopped())
                return false;
            if (m_pool->ready.wait_for(lock, kFlushAfter) == std::cv_status::timeout && !flushed) {
                // A slow folder: let the writer have what came before it meanwhile.
                lock.unlock();
                flush();
                flushed = true;
                lock.lock();
            }
        }
        m_pool->need = nullptr;
        return true;
    }

    // Done with a folder's entries: frees them and lets the workers run ahead again.
    void release(Folder &f)
    {
        {
            std::lock_guard lock(m_pool->mu);
            m_pool->ahead -= f.entries.size();
            if (m_pool->starved && m_pool->ahead < kAheadEntries * 3 / 4) {
                m_pool->starved = false;
                m_pool->work.notify_all();
            }
        }
        std::vector<Read>().swap(f.entries);
    }

    // Sends `top`'s entries and everything below them; false when the walk ends early.
    bool send(Folder &top)
    {
        struct Frame {
            Folder *folder;
            std::size_t next;
        };
        std::vector<Frame> stack;
        if (!waitFor(top))
            return false;
        stack.push_back({&top, 0});
        while (!stack.empty()) {
            Frame &frame = stack.back();
            Folder &f = *frame.folder;
            if (frame.next == f.entries.size()) {
                const int failed = f.failError;
                release(f);
                if (failed) {
                    fail(failed);
                    return false;
                }
                stack.pop_back();
                if (stopped())
                    return false;
                if (!stack.empty()) {
                    Item leave;
                    leave.kind = Item::Leave;
                    push(std::move(leave));
                }
                continue;
            }
            if (stopped())
                return false;
            Read &r = f.entries[frame.next++];
            if (r.unexamined) {
                Item w;
                w.kind = Item::Unexamined;
                w.error = r.unexamined;
                push(std::move(w));
            }
            push(std::move(r.item));
            if (!r.sub)
                continue;
            Folder &sub = *r.sub;
            if (!waitFor(sub))
                return false;
            if (sub.openError) {
                if (diskFailure(sub.openError)) {
                    fail(sub.openError);
                    return false;
                }
                Item failed;
                failed.kind = Item::EnterFailed;
                failed.error = sub.openError;
                push(std::move(failed));
                continue;
            }
            Item enter;
            enter.kind = Item::Enter;
            push(std::move(enter));
            stack.push_back({&sub, 0});
        }
        return true;
    }

    std::shared_ptr<Channel> m_ch;
    QByteArray m_root;
    DiskScanner::EntryHook m_hook;
    unsigned m_workers;
    Pool *m_pool = nullptr;
    int m_fdBudget = 4096;
    std::vector<Item> m_items;
    std::vector<char> m_dents = std::vector<char>(64 * 1024);
    Clock::time_point m_batchStart;
    dev_t m_rootDev = 0;
    bool m_haveMnt = false;
    std::uint64_t m_rootMnt = 0;
    bool m_fat = false;
};

// Folders read ahead hold descriptors.
void raiseDescriptorLimit()
{
    struct rlimit rl;
    if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &rl);
    }
}

// Stops the reader when run() leaves by any path; waits a little for it, then lets it go.
class ReaderGuard {
public:
    ReaderGuard(std::shared_ptr<Channel> ch, std::thread t) : m_ch(std::move(ch)), m_thread(std::move(t)) {}
    ~ReaderGuard()
    {
        {
            std::unique_lock lock(m_ch->mu);
            m_ch->stop = true;
            m_ch->batches.clear();
            m_ch->cv.notify_all();
            m_ch->cv.wait_for(lock, kJoinGrace, [&] { return m_ch->readerDone; });
            if (!m_ch->readerDone) {
                lock.unlock();
                m_thread.detach(); // stuck in a system call on a slow disk; it owns what it uses
                return;
            }
        }
        m_thread.join();
    }

private:
    std::shared_ptr<Channel> m_ch;
    std::thread m_thread;
};

QString errorText(int error) { return QString::fromLocal8Bit(::strerror(error)); }

// Where `name` is cut to `max` characters, counted as the catalogue counts them (a surrogate
// pair is one character); -1 when it has no more than that.
qsizetype cutPoint(const QString &name, int max)
{
    if (name.size() <= max)
        return -1;
    qsizetype i = 0;
    for (int n = 0; i < name.size(); ++n) {
        if (n == max)
            return i;
        i += name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate() ? 2 : 1;
    }
    return -1;
}

} // namespace

DiskScanner::DiskScanner(ScanSink &sink, Progress &progress) : m_sink(sink), m_progress(progress) {}

bool DiskScanner::scanDrive(LogicalDrive &drive, std::int32_t volumeId)
{
    const double used = drive.TotalSpace() - drive.FreeSpace() + 1;
    return run(drive.RootFolder(), volumeId, used);
}

bool DiskScanner::run(const QByteArray &rootPath, std::int32_t volumeId, double usedBytes)
{
    m_log.clear();
    m_percentage = 0;
    m_counter = 0;
    double progressBytes = 0;
    if (!(usedBytes >= 1))
        usedBytes = 1;
    const double scale = 100.0 / usedBytes;
    raiseDescriptorLimit();

    auto ch = std::make_shared<Channel>();
    // On up to four processors the writer and the walk keep them busy: more readers only
    // contend with them (measured: slower on two, no faster on four).
    const unsigned cores = usableProcessors();
    const unsigned readers = m_readers    ? std::min(m_readers, kMaxReaders * 4)
                             : cores <= 4 ? 1
                                          : std::min(cores, kMaxReaders);
    ReaderGuard guard(ch, std::thread(Reader(ch, rootPath, m_hook, readers - 1)));

    struct Level {
        std::int32_t id;
        QString path;
        QString name; // as the log names it
        std::int64_t lastDate = ScanRecord::kNoDate;
        std::uint32_t lastNsec = 0;
        QByteArray disk; // below the root, as the disk's bytes
    };
    std::vector<Level> levels;
    std::int32_t lastFolderId = 0;
    QString lastFolderName;
    QByteArray lastFolderBytes;
    const QString rootText = displayName(nameFromBytes(rootPath));
    const QString warning = LoadText(text::Warning) + QStringLiteral(" : ");
    bool cancelled = false;
    bool done = false;
    ScanRecord rec;
    rec.volumeId = volumeId;

    while (!done && !cancelled) {
        std::vector<Item> batch;
        {
            std::unique_lock lock(ch->mu);
            if (!ch->cv.wait_for(lock, kWaitSlice, [&] { return !ch->batches.empty(); })) {
                lock.unlock();
                m_progress.yield(); // the disk is slow: keep the window alive meanwhile
                cancelled = m_progress.cancelled();
                continue;
            }
            batch = std::move(ch->batches.front());
            ch->batches.pop_front();
            ch->cv.notify_all();
        }
        for (Item &it : batch) {
            switch (it.kind) {
            case Item::Enter:
                levels.push_back({levels.empty() ? 0 : lastFolderId,
                                  levels.empty() ? rootText : levels.back().path + u'/' + lastFolderName,
                                  levels.empty() ? rootText : lastFolderName, ScanRecord::kNoDate, 0,
                                  levels.size() < 2 ? lastFolderBytes : levels.back().disk + '/' + lastFolderBytes});
                m_progress.status(levels.back().path);
                break;
            case Item::EnterFailed:
                m_log += warning + errorText(it.error) + QStringLiteral("\n\t")
                         + (levels.empty() ? rootText : lastFolderName) + QStringLiteral("\n\n");
                break;
            case Item::Unexamined:
                m_log += warning + errorText(it.error) + QStringLiteral("\n\t") + levels.back().name
                         + QStringLiteral("\n\n");
                break;
            case Item::Leave:
                levels.pop_back();
                if (!levels.empty())
                    m_progress.status(levels.back().path);
                break;
            case Item::Failed: throw ScanError(errorText(it.error).toStdString());
            case Item::Done: done = true; break;
            case Item::Entry: {
                if (m_progress.cancelled()) {
                    cancelled = true;
                    break;
                }
                // Every entry counts its size and 1024 bytes more against the used bytes.
                progressBytes += double(it.size) + 1024;
                const int pct = int(std::clamp(std::nearbyint(progressBytes * scale), 0.0, 100.0));
                if (pct != m_percentage) {
                    m_percentage = pct;
                    m_progress.percent(pct);
                }
                if (m_counter % 15 == 0) {
                    m_progress.entries(m_counter);
                    m_progress.yield();
                }
                ++m_counter;
                if (it.skip || it.name.empty())
                    break;
                Level &level = levels.back();
                if (it.hasDate) {
                    level.lastDate = it.mtime;
                    level.lastNsec = it.nsec;
                }
                QString name = nameFromBytes(it.name.data(), it.name.size());
                const QString full = name;
                if (const qsizetype cut = cutPoint(name, kMaxName); cut >= 0) {
                    m_log += warning + LoadText(text::WarnNameTruncated) + QStringLiteral("\t\n") + displayName(full)
                             + QStringLiteral("\n\n");
                    name.truncate(cut);
                }
                rec.shortName = name;
                rec.directory = it.directory;
                rec.attribute = it.attribute;
                rec.parentId = level.id;
                rec.size = it.directory ? 0 : it.size;
                rec.mtime = level.lastDate;
                rec.mtimeNsec = level.lastNsec;
                const std::int32_t id = m_sink.add(rec);
                if (it.directory) {
                    lastFolderId = id;
                    lastFolderName = displayName(full);
                    lastFolderBytes = QByteArray::fromStdString(it.name);
                } else if (!m_sink.addedFile(id, level.disk, it.name, rec, m_progress)) {
                    cancelled = true;
                }
                break;
            }
            }
            if (cancelled || done)
                break;
        }
    }
    if (!cancelled && !m_sink.walkEnded(m_progress, m_log))
        cancelled = true;
    if (!cancelled) {
        m_percentage = 100;
        m_progress.percent(100);
    }
    return !cancelled;
}

} // namespace korvane
