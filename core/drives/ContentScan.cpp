/*
 * Hashes files and lists archives on worker threads, keeping the results in memory until they are
 * written in one go. add() queues a job, a worker's run() takes it and process() stores hashes,
 * members and warnings in the shared Pool; wait() returns once the queue is empty and no worker is
 * busy. The mutex guards the queue, the counters and the results, while `stop` and `bytes` are
 * atomic so that they can be used without it. The order is add(), wait(), write(); database work
 * happens only in write(), on the caller's thread.
 */
#include "core/drives/ContentScan.h"

#include "core/common/Progress.h"
#include "core/common/Texts.h"
#include "core/db/Connection.h"
#include "core/drives/ContentHasher.h"
#include "core/drives/NameCodec.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace korvane {

namespace {

// Bounds the memory the walk can fill with paths while the workers are behind.
constexpr std::size_t kMaxQueued = 4096;
// The longest a waiting caller goes without yielding to the Progress and looking for a cancel.
constexpr auto kWaitSlice = std::chrono::milliseconds(50);

struct Job {
    std::int32_t ficId;
    QByteArray path; // on disk
    bool hash;
    bool list;
};

} // namespace

// Workers hold a plain pointer to this, so it may be destroyed only after they are joined.
struct ContentScan::Pool {
    std::mutex mu;
    // `work` wakes workers. `room` wakes callers, both add() waiting for space and wait() waiting
    // for the end, so it is signalled when a job is taken and again when it is finished.
    std::condition_variable work, room;
    std::deque<Job> queue;
    // Jobs taken from the queue and not yet finished.
    std::size_t busy = 0;
    bool closing = false;
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> bytes{0};
    std::vector<std::thread> threads;

    // Results, under mu.
    std::vector<std::pair<std::int32_t, db::ContentHash>> hashes;
    std::vector<db::ArchiveMember> members;
    std::map<std::int32_t, QString> warnings; // by FicID, so the log reads in walk order

    ArchiveLimits limits;
    QByteArray root;

    // A worker's loop. `closing` alone lets the queue drain first; `stop` leaves the remaining
    // jobs where they are.
    void run()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mu);
                work.wait(lock, [&] { return closing || !queue.empty(); });
                if (queue.empty() || stop)
                    return;
                job = std::move(queue.front());
                queue.pop_front();
                // Raised under the same lock as the pop; otherwise wait() could see an empty queue
                // and no busy worker while this file is still in hand.
                ++busy;
                room.notify_all();
            }
            process(job);
            std::lock_guard lock(mu);
            --busy;
            room.notify_all();
        }
    }

    // Builds the text before taking the lock. Appending matters: one file can give a warning from
    // hashing and a second from listing.
    void warn(std::int32_t ficId, const QByteArray &path, const QString &what)
    {
        const QString entry = LoadText(text::Warning) + QStringLiteral(" : ") + what + QStringLiteral("\n\t")
                              + displayName(nameFromBytes(path)) + QStringLiteral("\n\n");
        std::lock_guard lock(mu);
        warnings[ficId] += entry;
    }

    // Does the slow reading without the lock and takes it only to store results. Hashing and
    // listing each open the file for themselves, so a failure of the first does not prevent the
    // second.
    void process(const Job &job)
    {
        if (job.hash) {
            const HashResult h = HashFile(job.path, &stop);
            // Counts what was read even when the hash was stopped or failed.
            bytes += h.bytes;
            if (h.outcome == HashResult::Hashed) {
                std::lock_guard lock(mu);
                hashes.emplace_back(job.ficId, h.hash);
            } else if (h.outcome == HashResult::Unreadable) {
                warn(job.ficId, job.path,
                     LoadText(text::WarnNotHashed) + QStringLiteral(" (")
                         + QString::fromLocal8Bit(std::strerror(h.error)) + u')');
            }
        }
        if (job.list && !stop) {
            ArchiveListing l = ListArchive(job.path, limits, &stop);
            switch (l.outcome) {
            case ArchiveListing::Listed:
            case ArchiveListing::NotArchive:
            case ArchiveListing::Stopped: break;
            case ArchiveListing::Damaged:
                warn(job.ficId, job.path,
                     LoadText(text::WarnArchiveDamaged)
                         + (l.error.isEmpty() ? QString() : QStringLiteral(" (") + l.error + u')'));
                break;
            case ArchiveListing::TooMany: warn(job.ficId, job.path, LoadText(text::WarnArchiveTooMany)); break;
            case ArchiveListing::TooSlow: warn(job.ficId, job.path, LoadText(text::WarnArchiveTooSlow)); break;
            case ArchiveListing::Unavailable:
                warn(job.ficId, job.path, LoadText(text::WarnArchiveNoLibrary) + QStringLiteral(" (") + l.error + u')');
                break;
            }
            // A stopped listing is dropped, but a damaged, capped or slow one still adds the
            // members it found, beside its warning.
            if (l.outcome == ArchiveListing::Stopped)
                return;
            for (db::ArchiveMember &m : l.members)
                m.ficId = job.ficId;
            std::lock_guard lock(mu);
            // Added in one step under the lock, so members of different archives do not mix and
            // their listed order is kept.
            members.insert(members.end(), std::make_move_iterator(l.members.begin()),
                           std::make_move_iterator(l.members.end()));
        }
    }

    // Joins without holding the lock, since workers need it to finish their last job.
    void shutDown()
    {
        {
            std::lock_guard lock(mu);
            closing = true;
            work.notify_all();
        }
        for (std::thread &t : threads)
            t.join();
        threads.clear();
    }
};

ContentScan::ContentScan(const ContentOptions &options, QByteArray root)
    : m_options(options), m_root(std::move(root)), m_pool(std::make_unique<Pool>())
{
    if (!m_options.any())
        return;
    // Set before the threads start, because workers read it without the lock.
    m_pool->limits = m_options.archiveLimits;
    int n = m_options.threads;
    // hardware_concurrency() may return 0 when it cannot tell; the clamp makes that 1, and 16
    // becomes 8. A count given in the options is used as it is.
    if (n <= 0)
        n = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    for (int i = 0; i < n; ++i)
        m_pool->threads.emplace_back([p = m_pool.get()] { p->run(); });
}

ContentScan::~ContentScan()
{
    // Set before the join, so a worker in the middle of a large file leaves at its next check and
    // not at the end.
    m_pool->stop = true;
    m_pool->shutDown();
}

bool ContentScan::add(std::int32_t ficId, const QByteArray &relative, const QString &name, Progress &progress)
{
    const bool list = m_options.archiveContents && LooksLikeArchive(name);
    if (!m_options.checksums && !list)
        return true;
    // The root may be "/" itself: "/" and "a" give "/a", while "/mnt/d" and "a" give "/mnt/d/a".
    Job job{ficId, m_root.endsWith('/') ? m_root + relative : m_root + '/' + relative, m_options.checksums, list};
    std::unique_lock lock(m_pool->mu);
    while (m_pool->queue.size() >= kMaxQueued) {
        if (m_pool->room.wait_for(lock, kWaitSlice, [&] { return m_pool->queue.size() < kMaxQueued; }))
            break;
        // Released during the yield, so that workers can take jobs and store results while the
        // caller's code runs.
        lock.unlock();
        progress.yield();
        if (progress.cancelled()) {
            m_pool->stop = true;
            return false;
        }
        lock.lock();
    }
    m_pool->queue.push_back(std::move(job));
    m_pool->work.notify_one();
    return true;
}

// Returns with every queued file finished, or false on a cancel, including one that add() met
// earlier.
bool ContentScan::wait(Progress &progress)
{
    if (!m_options.any())
        return true;
    std::unique_lock lock(m_pool->mu);
    while (!m_pool->queue.empty() || m_pool->busy > 0) {
        if (m_pool->room.wait_for(lock, kWaitSlice, [&] { return m_pool->queue.empty() && m_pool->busy == 0; }))
            break;
        lock.unlock();
        progress.yield();
        if (progress.cancelled()) {
            m_pool->stop = true;
            return false;
        }
        lock.lock();
    }
    return !m_pool->stop;
}

// Call it after wait(), or results still being worked out are missing. It neither commits nor
// rolls back: after false, rows already written are the caller's to undo.
bool ContentScan::write(db::Connection &c, db::DbError *error)
{
    if (!m_options.any())
        return true;
    std::lock_guard lock(m_pool->mu);
    if (m_options.checksums && !db::EnsureChecksumTable(c, error))
        return false;
    if (m_options.archiveContents && !db::EnsureArchiveMemberTable(c, error))
        return false;
    // Walk order, so members of one archive stay together and in their listed order.
    std::sort(m_pool->hashes.begin(), m_pool->hashes.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    // Workers finish in no fixed order. Only a stable sort keeps the order within one archive, as
    // its members share one ficId.
    std::stable_sort(m_pool->members.begin(), m_pool->members.end(),
                     [](const db::ArchiveMember &a, const db::ArchiveMember &b) { return a.ficId < b.ficId; });
    db::ContentWriter w(c);
    for (const auto &[id, hash] : m_pool->hashes) {
        if (!w.checksum(id, hash, error))
            return false;
    }
    return w.members(m_pool->members.data(), m_pool->members.size(), error);
}

QString ContentScan::log() const
{
    std::lock_guard lock(m_pool->mu);
    QString out;
    for (const auto &[id, text] : m_pool->warnings)
        out += text;
    return out;
}

std::int64_t ContentScan::bytesHashed() const { return m_pool->bytes.load(); }

// A copy, since workers may still be adding. Until write() has sorted them, the entries are in the
// order the workers finished.
std::vector<std::pair<std::int32_t, db::ContentHash>> ContentScan::hashes() const
{
    std::lock_guard lock(m_pool->mu);
    return m_pool->hashes;
}

} // namespace korvane
