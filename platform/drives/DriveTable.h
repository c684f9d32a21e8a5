// DriveTable: the drive letters of this machine, on top of the mount table.
//
// A: and B: are floppy drives, C: the root file system; every other real file system
// (disks, sticks, optical discs, shares, the user's RAM disks) gets a letter from D: on,
// new ones in the order of their mount points. A letter handed out is remembered in the
// settings (key <letter>Device = the file system's identity), so it names the same disk on
// the next run; when all letters are taken, the lowest letter of an absent disk is reused. The user's own mappings (key
// <letter> = a folder) win over automatic letters, and the keys <letter>Label, <letter>Serial (8 hex digits),
// <letter>Type (0-6) and <letter>FileSystem say what the system cannot.
//
// Labels and UUIDs come from the device itself (VolumeProbe), else from the /dev/disk/by-label
// and by-uuid links, else there is no label and the serial is derived (DriveRules).
//
// Every call reads the mount table again: a value is always that of what is mounted now.
// The table borrows its settings for its whole life. Not thread-safe; one per thread.
#pragma once

#include "platform/drives/DriveRules.h"
#include "platform/drives/DriveSettings.h"
#include "platform/drives/VolumeProbe.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace platform {

struct DriveInfo {
    char letter = 0; // 'A'..'Z'
    QByteArray root; // the folder that is the drive's root
    bool rootExists = false;
    QString device;     // the mount source; for a mapping the folder it names
    QString fileSystem; // as the mount reports it
    QString label;
    std::uint32_t serial = 0;
    int type = DriveUnknown;
    bool mapped = false;
};

// Sizes in the cluster model: cluster = sectors per cluster x bytes per sector. Counts are
// kept below 2^31 by growing the cluster, so the product stays the file system's size.
struct VolumeSpace {
    std::int32_t sectorsPerCluster = 0;
    std::int32_t bytesPerSector = 0;
    std::int32_t freeClusters = 0; // free to this user
    std::int32_t totalClusters = 0;
};

class DriveTable {
public:
    using MountSource = std::function<QByteArray()>;
    using DeviceProbe = std::function<DeviceFacts(unsigned major, unsigned minor)>;
    // The mount's source and device number -> label and UUID; nullopt when unreadable.
    using VolumeIdProbe =
        std::function<std::optional<VolumeIds>(const QByteArray &source, unsigned major, unsigned minor)>;

    explicit DriveTable(DriveSettings &settings, MountSource mounts = readMountInfo, DeviceProbe probe = probeDevice,
                        VolumeIdProbe volumeIds = probeVolumeIds);

    // The letters that name a drive now, A to Z.
    QList<char> letters();
    // What is behind `letter` (either case) now; nullopt when nothing is.
    std::optional<DriveInfo> drive(char letter);
    // Stores a label for the letter in the settings (the disk itself is not written).
    void setLabel(char letter, const QString &label);
    // Maps a folder as the user's own mappings are: the letter of a mapping of that same
    // folder when one exists, else the first letter from D: that names nothing and that the
    // settings say nothing about (else one that names nothing now), and is then given the
    // folder, its name as label and a serial derived from the
    // folder's file system and inode (the same folder always gets the same serial).
    // nullopt when `folder` is no folder or no letter is free.
    std::optional<char> mapFolder(const QString &folder);
    // The serial a mapping of `folder` gets from mapFolder; 0 when it is no folder.
    std::uint32_t folderSerial(const QByteArray &folder);

    static std::optional<VolumeSpace> space(const QByteArray &root);
    // The root can be opened and its listing read.
    static bool isReady(const QByteArray &root);

private:
    struct Candidate {
        MountEntry mount;
        DeviceFacts facts;
        QByteArray uuid, label, identity;
    };
    QList<Candidate> candidates();
    QList<std::pair<char, Candidate>> assign();
    std::optional<QString> key(char letter, const char *suffix) const;
    void applyOverrides(DriveInfo &info) const;
    DriveInfo describe(char letter, const Candidate &c, bool overrides = true) const;
    std::optional<Candidate> holderOf(const QByteArray &root);
    DriveInfo describeMapping(char letter, const QString &folder);

    DriveSettings &m_settings;
    MountSource m_mounts;
    DeviceProbe m_probe;
    VolumeIdProbe m_volumeIds;
};

} // namespace platform
