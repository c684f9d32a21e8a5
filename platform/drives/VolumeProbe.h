// VolumeProbe: the label and UUID a file system writes about itself, read with libblkid
// (loaded when the first volume is probed; without it, nothing can tell).
//
// The device is read first (the low-level probe of its superblocks); when it cannot be
// opened (no permission) the blkid cache answers with what it last saw of that device.
// nullopt means neither could tell, and the caller falls back on other sources. Nothing
// is written to the device; a label or UUID the file system does not have stays empty.
#pragma once

#include <QByteArray>
#include <optional>

namespace platform {

struct VolumeIds {
    QByteArray label; // as stored, bytes that are not UTF-8 kept
    QByteArray uuid;  // as blkid writes it: "1234-ABCD" for FAT, 16 hex digits for NTFS...
};

// The low-level probe of one device or file-system image file.
std::optional<VolumeIds> probeVolumeAt(const QByteArray &path);

// What the blkid cache holds for the device, without reading it.
std::optional<VolumeIds> cachedVolumeIds(const QByteArray &devicePath);

// The block device major:minor, named by `devicePath` when that is the device node (the
// mount's source), else found from the device number: probed, then looked up in the cache.
std::optional<VolumeIds> probeVolumeIds(const QByteArray &devicePath, unsigned major, unsigned minor);

} // namespace platform
