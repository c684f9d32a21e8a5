/*
 * Computes the XXH3-128 of a file block by block, or of a byte array in one call, and returns both
 * in the same canonical byte order. HashFile() opens, checks the file type through the descriptor,
 * then feeds a streaming state until the end of the file; owning types release the descriptor and
 * the state on every return.
 */
#include "core/drives/ContentHasher.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <xxhash.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace {

// 1 MiB per read, and so the most that is read between two looks at `stop`.
constexpr std::size_t kBlock = 1 << 20;

// The canonical form makes stored hashes comparable between machines of different byte order.
db::ContentHash canonical(XXH128_hash_t h)
{
    XXH128_canonical_t c;
    XXH128_canonicalFromHash(&c, h); // high 64 bits first, each big-endian
    db::ContentHash out;
    std::memcpy(out.data(), c.digest, out.size());
    return out;
}

// The state comes from xxHash's own aligned allocation, so it has to go back through its own free
// function.
struct StateDeleter {
    void operator()(XXH3_state_t *s) const { XXH3_freeState(s); }
};

struct Fd {
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

// The outcome starts as Unreadable, so the failure paths below need to set only the error.
HashResult HashFile(const QByteArray &path, const std::atomic<bool> *stop)
{
    HashResult r;
    Fd f{::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (f.fd < 0) {
        r.error = errno;
        r.outcome = r.error == ELOOP ? HashResult::NotRegular : HashResult::Unreadable;
        return r;
    }
    struct stat st;
    if (::fstat(f.fd, &st) != 0) {
        r.error = errno;
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.outcome = HashResult::NotRegular;
        return r;
    }
    ::posix_fadvise(f.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::unique_ptr<XXH3_state_t, StateDeleter> state(XXH3_createState());
    if (!state || XXH3_128bits_reset(state.get()) == XXH_ERROR) {
        r.error = ENOMEM;
        return r;
    }
    // One buffer per thread, kept from file to file to spare an allocation for each.
    thread_local std::unique_ptr<char[]> buffer(new char[kBlock]);
    for (;;) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            r.outcome = HashResult::Stopped;
            return r;
        }
        const ssize_t n = ::read(f.fd, buffer.get(), kBlock);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            r.error = errno;
            return r;
        }
        if (n == 0)
            break;
        XXH3_128bits_update(state.get(), buffer.get(), std::size_t(n));
        r.bytes += n;
    }
    // An empty file gets here with no update made and has a valid hash, with bytes 0.
    r.hash = canonical(XXH3_128bits_digest(state.get()));
    r.outcome = HashResult::Hashed;
    return r;
}

db::ContentHash HashBytes(const QByteArray &bytes)
{
    return canonical(XXH3_128bits(bytes.constData(), std::size_t(bytes.size())));
}

} // namespace korvane
