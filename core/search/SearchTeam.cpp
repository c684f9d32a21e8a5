/*
 * Hands one callable to several waiting threads and lets the caller wait for them. Under m_mutex,
 * start() publishes the job, the number of threads wanted and a new round number; serve() wakes on
 * the new round, runs its copy outside the lock and counts m_busy down until wait() can return.
 * Each start() needs its wait() before the next start(), or m_busy would be overwritten while
 * threads still count it down.
 */
#include "core/search/SearchTeam.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>

namespace korvane::search {

SearchTeam::~SearchTeam()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    for (std::thread &t : m_threads)
        t.join();
}

void SearchTeam::start(unsigned helpers, std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        while (m_threads.size() < helpers) {
            try {
                // The number is taken before the vector grows, so the first thread gets 0 and
                // serve() can compare it with m_wanted.
                m_threads.emplace_back([this, k = unsigned(m_threads.size())] { serve(k); });
            } catch (const std::system_error &) {
                break; // no thread to be had: the work goes to those there are
            }
        }
        m_job = std::move(job);
        m_wanted = m_busy = std::min(helpers, unsigned(m_threads.size()));
        ++m_round;
    }
    m_wake.notify_all();
}

void SearchTeam::wait()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_busy == 0; });
    // The job forEach() passes refers to that call's locals, so it is not kept beyond the round.
    m_job = nullptr;
}

void SearchTeam::serve(unsigned k)
{
    unsigned long long seen = 0;
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            // A new thread has seen 0 while m_round is at least 1, so it joins the round it was
            // made for.
            m_wake.wait(lock, [&] { return m_quit || m_round != seen; });
            if (m_quit)
                return;
            seen = m_round;
            if (k >= m_wanted)
                continue; // not wanted this time; the round does not wait for it
            job = m_job;
        }
        job(); // the job catches what it throws
        std::lock_guard lock(m_mutex);
        if (--m_busy == 0)
            m_idle.notify_all();
    }
}

void SearchTeam::forEach(unsigned workers, std::size_t count, const std::function<void(std::size_t)> &job)
{
    if (count == 0)
        return;
    std::atomic<std::size_t> next{0};
    std::mutex failing;
    std::exception_ptr failed;
    auto work = [&] {
        try {
            for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < count;)
                job(k);
        } catch (...) {
            std::lock_guard lock(failing);
            if (!failed)
                failed = std::current_exception();
            // Later fetches give count or more, so each thread stops after the job it is in.
            next.store(count, std::memory_order_relaxed);
        }
    };
    // With workers 8 and count 3 this asks for 2 helpers, the caller being the third; workers 0
    // counts as 1 and asks for none.
    start(unsigned(std::min<std::size_t>(std::max(workers, 1u), count)) - 1, work);
    work();
    wait();
    if (failed)
        std::rethrow_exception(failed);
}

} // namespace korvane::search
