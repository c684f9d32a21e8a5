// SearchTeam: a few threads kept for the parallel parts of a search or of an index build.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace korvane::search {

// Threads started when first needed and kept until the team goes: the volumes of one search
// share them, so a search over many volumes starts them once, not once per volume (a
// thread's start takes 0.3-0.4 ms on some machines). One caller at a time.
class SearchTeam {
public:
    SearchTeam() = default;
    ~SearchTeam();
    SearchTeam(const SearchTeam &) = delete;
    SearchTeam &operator=(const SearchTeam &) = delete;
    // Runs `job` once on each of `helpers` threads (fewer when no more can be started) and
    // returns at once, so that the caller does its own part; wait() returns when all are done.
    void start(unsigned helpers, std::function<void()> job);
    void wait();
    // Calls job(k) once for every k < count, on the calling thread and up to workers - 1 of
    // the team's, and returns when all are done; the first exception a job throws is thrown
    // again then, and the jobs not started yet are left.
    void forEach(unsigned workers, std::size_t count, const std::function<void(std::size_t)> &job);

private:
    void serve(unsigned k);

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::function<void()> m_job;
    unsigned m_wanted = 0, m_busy = 0;
    unsigned long long m_round = 0;
    bool m_quit = false;
};

} // namespace korvane::search
