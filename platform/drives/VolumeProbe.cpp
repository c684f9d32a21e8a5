#include "platform/drives/VolumeProbe.h"

#include <blkid/blkid.h>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {

std::optional<VolumeIds> probeVolumeAt(const QByteArray &path)
{
    if (path.isEmpty())
        return std::nullopt;
    blkid_probe pr = blkid_new_probe_from_filename(path.constData());
    if (!pr)
        return std::nullopt; // cannot be opened: no permission, or gone
    blkid_probe_enable_superblocks(pr, 1);
    blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
    // Partition tables are not file systems: a whole disk holding partitions has no label.
    blkid_probe_enable_partitions(pr, 0);
    std::optional<VolumeIds> out;
    const int rc = blkid_do_safeprobe(pr);
    if (rc == 0 || rc == 1) {
        // 1: read, and no file system found; ambiguous results (-2) and errors tell nothing.
        VolumeIds ids;
        const char *value = nullptr;
        size_t length = 0;
        if (rc == 0 && blkid_probe_lookup_value(pr, "LABEL", &value, &length) == 0 && value)
            ids.label = QByteArray(value, qsizetype(::strnlen(value, length)));
        if (rc == 0 && blkid_probe_lookup_value(pr, "UUID", &value, &length) == 0 && value)
            ids.uuid = QByteArray(value, qsizetype(::strnlen(value, length)));
        out = ids;
    }
    blkid_free_probe(pr);
    return out;
}

std::optional<VolumeIds> cachedVolumeIds(const QByteArray &devicePath)
{
    if (devicePath.isEmpty())
        return std::nullopt;
    blkid_cache cache = nullptr;
    if (blkid_get_cache(&cache, nullptr) != 0 || !cache)
        return std::nullopt;
    std::optional<VolumeIds> out;
    // Look-up only: an entry is never made, so the device is not read again here.
    if (blkid_dev dev = blkid_get_dev(cache, devicePath.constData(), BLKID_DEV_FIND)) {
        VolumeIds ids;
        bool any = false;
        blkid_tag_iterate it = blkid_tag_iterate_begin(dev);
        const char *type = nullptr, *value = nullptr;
        while (it && blkid_tag_next(it, &type, &value) == 0) {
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
        blkid_tag_iterate_end(it);
        if (any)
            out = ids;
    }
    blkid_put_cache(cache);
    return out;
}

std::optional<VolumeIds> probeVolumeIds(const QByteArray &devicePath, unsigned major, unsigned minor)
{
    const dev_t devno = makedev(major, minor);
    QByteArray node;
    struct stat st;
    if (devicePath.startsWith("/dev/") && ::stat(devicePath.constData(), &st) == 0 && S_ISBLK(st.st_mode)
        && (major == 0 || st.st_rdev == devno))
        node = devicePath;
    else if (major != 0) {
        if (char *name = blkid_devno_to_devname(devno)) {
            node = name;
            std::free(name);
        }
    }
    if (node.isEmpty())
        return std::nullopt;
    if (auto ids = probeVolumeAt(node))
        return ids;
    return cachedVolumeIds(node);
}

} // namespace platform
