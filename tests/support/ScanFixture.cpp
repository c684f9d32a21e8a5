// The fixture trees of the scan tests: see ScanFixture.h.
#include "tests/support/ScanFixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::test {

// The names are left unsorted, just as readdir gives them. A folder that cannot be opened gives an
// empty list.
std::vector<std::string> listingOrder(const QByteArray &folder)
{
    std::vector<std::string> names;
    if (DIR *d = ::opendir(folder.constData())) {
        while (dirent *e = ::readdir(d))
            names.emplace_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

void writeFile(const QByteArray &path, const QByteArray &content, std::int64_t mtime)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path.toStdString());
    if (::write(fd, content.constData(), size_t(content.size())) != content.size())
        throw std::runtime_error("cannot write " + path.toStdString());
    // An mtime of 0 leaves the time the write gave the file; any other value, in whole seconds, is
    // set as both access and modification time.
    if (mtime) {
        struct timespec t[2] = {{mtime, 0}, {mtime, 0}};
        ::futimens(fd, t);
    }
    ::close(fd);
}

void makeFolder(const QByteArray &path)
{
    // A path that already exists is accepted, so repeated calls are fine; the parent must exist.
    if (::mkdir(path.constData(), 0755) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot make " + path.toStdString());
}

namespace {
void removeAt(int parent, const char *name)
{
    // O_NOFOLLOW makes the open fail on a symbolic link, which then takes the else branch and is
    // unlinked itself, its target untouched. Opening relative to the parent keeps every path one
    // name long.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        ::fchmod(fd, 0755);
        // The names are collected first, so that nothing is deleted while the folder is being
        // read.
        std::vector<std::string> names;
        // closedir also closes the descriptor it was given, so it gets a duplicate; fd is still
        // needed to remove the children.
        if (DIR *d = ::fdopendir(::dup(fd))) {
            while (dirent *e = ::readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.emplace_back(e->d_name);
            ::closedir(d);
        }
        for (const auto &n : names)
            removeAt(fd, n.c_str());
        ::close(fd);
        ::unlinkat(parent, name, AT_REMOVEDIR);
    } else {
        ::unlinkat(parent, name, 0);
    }
}
} // namespace

void removeTree(const QByteArray &path) { removeAt(AT_FDCWD, path.constData()); }

} // namespace korvane::test
