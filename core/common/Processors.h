// Processors: how many processors this process may run on. A CPU mask (taskset, a
// container's cpuset) counts, unlike the machine's processor count; at least 1.
#pragma once

namespace korvane {

unsigned usableProcessors();

} // namespace korvane
