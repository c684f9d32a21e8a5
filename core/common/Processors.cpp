/*
 * Counts the processors in the calling thread's affinity mask, or the machine's when that call
 * fails.
 */
#include "core/common/Processors.h"

#include <sched.h>
#include <thread>

namespace korvane {

unsigned usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    int n = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    if (n <= 0)
        n = int(std::thread::hardware_concurrency());
    // hardware_concurrency may return 0 when it cannot tell.
    return n > 0 ? unsigned(n) : 1u;
}

} // namespace korvane
