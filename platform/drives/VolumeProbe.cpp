/*
 * Finds the label and UUID of a file system through libblkid, which is loaded at run time. A
 * mount's source and device number are first turned into a device node; that node is probed
 * directly, and the blkid cache is asked only when the probe gives no answer. Each entry point
 * fetches the shared function table first and returns nullopt when it is missing. Texts handed out
 * by the library are copied before the probe or cache that owns them is released.
 */
#include "platform/drives/VolumeProbe.h"

#include <blkid/blkid.h>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {

namespace {

// libblkid, loaded by its soname the first time a volume is probed rather than at every
// start of the programs, most of whose runs probe none. Without it nothing can tell.
#define KORVANE_BLKID_FUNCTIONS(X)                                                                                     \
    X(blkid_devno_to_devname)                                                                                          \
    X(blkid_do_safeprobe)                                                                                              \
    X(blkid_free_probe)                                                                                                \
    X(blkid_get_cache)                                                                                                 \
    X(blkid_get_dev)                                                                                                   \
    X(blkid_new_probe_from_filename)                                                                                   \
    X(blkid_probe_enable_partitions)                                                                                   \
    X(blkid_probe_enable_superblocks)                                                                                  \
    X(blkid_probe_lookup_value)                                                                                        \
    X(blkid_probe_set_superblocks_flags)                                                                               \
    X(blkid_put_cache)                                                                                                 \
    X(blkid_tag_iterate_begin)                                                                                         \
    X(blkid_tag_iterate_end)                                                                                           \
    X(blkid_tag_next)

struct Blkid {
// One pointer per listed function, typed from the header's declaration. decltype does not evaluate
// its operand, so no link-time reference to the library arises.
#define KORVANE_BLKID_MEMBER(name) decltype(&::name) name = nullptr;
    KORVANE_BLKID_FUNCTIONS(KORVANE_BLKID_MEMBER)
#undef KORVANE_BLKID_MEMBER
};

const Blkid *blkid()
{
    // The static runs the loader once, even with several threads calling, and a failure is
    // remembered too, so there is no second attempt.
    static const Blkid *const loaded = []() -> const Blkid * {
        void *handle = ::dlopen("libblkid.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return nullptr;
        static Blkid api;
// One unresolved name gives up the whole table. Callers therefore test only the table pointer and
// may then call every member.
#define KORVANE_BLKID_RESOLVE(name)                                                                                    \
    if (!(api.name = reinterpret_cast<decltype(api.name)>(::dlsym(handle, #name))))                                    \
        return nullptr;
        KORVANE_BLKID_FUNCTIONS(KORVANE_BLKID_RESOLVE)
#undef KORVANE_BLKID_RESOLVE
        return &api;
    }();
    return loaded;
}

} // namespace

std::optional<VolumeIds> probeVolumeAt(const QByteArray &path)
{
    const Blkid *lib = blkid();
    if (path.isEmpty() || !lib)
        return std::nullopt;
    blkid_probe pr = lib->blkid_new_probe_from_filename(path.constData());
    if (!pr)
        return std::nullopt; // cannot be opened: no permission, or gone
    lib->blkid_probe_enable_superblocks(pr, 1);
    lib->blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
    // Partition tables are not file systems: a whole disk holding partitions has no label.
    lib->blkid_probe_enable_partitions(pr, 0);
    std::optional<VolumeIds> out;
    const int rc = lib->blkid_do_safeprobe(pr);
    if (rc == 0 || rc == 1) {
        // 1: read, and no file system found; ambiguous results (-2) and errors tell nothing.
        VolumeIds ids;
        const char *value = nullptr;
        size_t length = 0;
        // The reported length may count the closing zero byte, so strnlen cuts the text there. The
        // copy is needed because the value belongs to the probe freed below.
        if (rc == 0 && lib->blkid_probe_lookup_value(pr, "LABEL", &value, &length) == 0 && value)
            ids.label = QByteArray(value, qsizetype(::strnlen(value, length)));
        if (rc == 0 && lib->blkid_probe_lookup_value(pr, "UUID", &value, &length) == 0 && value)
            ids.uuid = QByteArray(value, qsizetype(::strnlen(value, length)));
        // A device that was read but holds no known file system still gives a result, with both
        // fields empty. That differs from nullopt and keeps probeVolumeIds from asking the cache,
        // which could hold an outdated answer.
        out = ids;
    }
    lib->blkid_free_probe(pr);
    return out;
}

std::optional<VolumeIds> cachedVolumeIds(const QByteArray &devicePath)
{
    const Blkid *lib = blkid();
    if (devicePath.isEmpty() || !lib)
        return std::nullopt;
    blkid_cache cache = nullptr;
    if (lib->blkid_get_cache(&cache, nullptr) != 0 || !cache)
        return std::nullopt;
    std::optional<VolumeIds> out;
    // Look-up only: an entry is never made, so the device is not read again here.
    if (blkid_dev dev = lib->blkid_get_dev(cache, devicePath.constData(), BLKID_DEV_FIND)) {
        VolumeIds ids;
        // Tags of other kinds do not count: an entry with neither LABEL nor UUID leaves the result
        // nullopt, so the caller can turn to its other sources.
        bool any = false;
        blkid_tag_iterate it = lib->blkid_tag_iterate_begin(dev);
        const char *type = nullptr, *value = nullptr;
        while (it && lib->blkid_tag_next(it, &type, &value) == 0) {
            if (!type || !value)
                continue;
            if (std::strcmp(type, "LABEL") == 0) {
                ids.label = value;
                any = true;
            } else if (std::strcmp(type, "UUID") == 0) {
                ids.uuid = value;
                any = true;
            }
        }
        lib->blkid_tag_iterate_end(it);
        if (any)
            out = ids;
    }
    lib->blkid_put_cache(cache);
    return out;
}

std::optional<VolumeIds> probeVolumeIds(const QByteArray &devicePath, unsigned major, unsigned minor)
{
    const Blkid *lib = blkid();
    if (!lib)
        return std::nullopt;
    const dev_t devno = makedev(major, minor);
    QByteArray node;
    struct stat st;
    // The source is used only if it is a block device with the mount's own number, since a path
    // may by now name another device. Major 0 is exempt: file systems such as btrfs report an
    // anonymous number there that never equals the node's.
    if (devicePath.startsWith("/dev/") && ::stat(devicePath.constData(), &st) == 0 && S_ISBLK(st.st_mode)
        && (major == 0 || st.st_rdev == devno))
        node = devicePath;
    else if (major != 0) {
        // The name is allocated for the caller, who has to free it after copying.
        if (char *name = lib->blkid_devno_to_devname(devno)) {
            node = name;
            std::free(name);
        }
    }
    // Reached for a network share or tmpfs, for instance: major 0 and a source that is no block
    // device leave nothing to probe.
    if (node.isEmpty())
        return std::nullopt;
    if (auto ids = probeVolumeAt(node))
        return ids;
    return cachedVolumeIds(node);
}

} // namespace platform
