/*
 * Finds the running executable through the /proc/self/exe link and cuts its folder from that path.
 */
#include "platform/ProgramFolder.h"

#include <climits>
#include <unistd.h>

namespace platform {

std::string programPath()
{
    char buf[PATH_MAX + 1];
    const ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0)
        return {};
    // readlink() writes no terminating zero, so the length must come from n.
    return std::string(buf, static_cast<size_t>(n));
}

std::string programFolder()
{
    std::string path = programPath();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    // A program directly under the root, such as "/korvane", gives "/" rather than an empty text,
    // which would mean unknown.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace platform
