// DriveRules: how a mounted file system becomes a drive — whether it gets a letter, its
// type, its serial number and the identity under which its letter is remembered.
//
// The rules are pure functions of a mount entry and the facts known about its device, so
// they can be checked on made-up tables; probeDevice() gathers the facts from sysfs.
#pragma once

#include "platform/drives/MountTable.h"

#include <cstdint>
#include <optional>

namespace platform {

// The drive-type numbers the catalogue stores.
enum DriveType : int {
    DriveUnknown = 0,
    DriveNoRoot = 1, // no root folder; also what a floppy lettered A or B is shown as
    DriveRemovable = 2,
    DriveFixed = 3,
    DriveRemote = 4,
    DriveCdRom = 5,
    DriveRamDisk = 6,
};

// What the kernel says about the block device behind a mount; all false when unknown.
struct DeviceFacts {
    bool removable = false; // the disk's removable flag
    bool usb = false;       // attached through USB
    bool optical = false;
    bool floppy = false;
};

// Kernel and virtual file systems, system tmpfs folders (/run, /dev/shm...) and automount
// placeholders: no letter.
bool isVirtualFileSystem(const MountEntry &m);
bool isNetworkFileSystem(const MountEntry &m);
bool isFloppy(const MountEntry &m, const DeviceFacts &facts);

// The type of a mounted file system; a floppy is 2 here (the drive object makes A and B 1).
int driveTypeOf(const MountEntry &m, const DeviceFacts &facts);

// The serial number Windows would show: for FAT and exFAT ("1234-ABCD") and NTFS (16 hex
// digits; the low 32 bits) the volume serial; otherwise the first 32 bits of the UUID.
// nullopt when the UUID holds no hexadecimal digits.
std::optional<std::uint32_t> serialFromUuid(const QByteArray &fsType, const QByteArray &uuid);

// A stable serial for a file system whose UUID cannot be read: the kernel's file-system id
// (derived from the UUID on ext4, xfs, btrfs) when it has one, else a hash of what names
// the file system.
std::uint32_t fallbackSerial(std::uint64_t fsid, const MountEntry &m);

// The identity a letter is remembered by across runs: "uuid:..." when the UUID is known,
// "net:" + source for shares, "ram:" + mount point for RAM disks, else type, source and
// mount point.
QByteArray identityOf(const MountEntry &m, const QByteArray &uuid);

// Facts about block device major:minor from /sys/dev/block.
DeviceFacts probeDevice(unsigned major, unsigned minor);

// udev writes unsafe bytes of labels in link names as \xNN.
QByteArray decodeUdevName(const QByteArray &name);

} // namespace platform
