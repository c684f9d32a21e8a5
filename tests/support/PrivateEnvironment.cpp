// Linked into every test program: before main, points the per-user folders at a fresh
// temporary folder of this process, so tests that run in parallel never share a settings
// file, a registry or a catalogue, and nothing reaches the folders of the person running
// them. The folder is removed at exit.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct PrivateEnvironment {
    std::string root;

    PrivateEnvironment()
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/korvane-test-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return; // keep what ctest set
        root = pattern;
        for (const char *name : {"config", "data", "cache", "runtime"})
            ::mkdir((root + '/' + name).c_str(), 0700);
        ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    }

    ~PrivateEnvironment()
    {
        // Only the process that made it; a forked child leaves it to its parent.
        if (!root.empty() && ::getpid() == owner) {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        }
    }

    pid_t owner = ::getpid();
};

PrivateEnvironment g_environment;

} // namespace
