// MountTable: the kernel's list of mounted file systems (/proc/self/mountinfo), parsed.
//
// Pure data; reading the table touches no mounted file system, so it never blocks on a
// slow network share. Paths are bytes as the kernel gives them (octal escapes undone).
#pragma once

#include <QByteArray>
#include <QList>

namespace platform {

struct MountEntry {
    int id = 0; // mount id, as statx(STATX_MNT_ID) reports it
    int parentId = 0;
    unsigned major = 0, minor = 0; // st_dev of files on this mount
    QByteArray root;               // the folder of the file system mounted here ("/" for the whole)
    QByteArray mountPoint;
    QByteArray fsType;  // "ext4", "fuse.sshfs"...
    QByteArray source;  // "/dev/sdb1", "server:/export", "tmpfs"
    QByteArray options; // per-mount options, comma separated
    QByteArray superOptions;
};

// Parses mountinfo text; malformed lines are skipped.
QList<MountEntry> parseMountInfo(const QByteArray &text);

// The text of /proc/self/mountinfo, "" when it cannot be read.
QByteArray readMountInfo();

} // namespace platform
