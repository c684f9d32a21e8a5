// LogicalDrive: one drive letter and what the system says about the disk in it now.
//
// Callers point the object at a letter with init() and read properties; every read of a
// volume property asks the drive table and the file system again, so a value is that of the
// disk in the drive at the moment of reading. The object borrows its drive table for its
// whole life (the application context's, or a test's own). No call raises an error or
// shows anything: a drive that cannot be queried reads as "" and 0.
#pragma once

#include "platform/drives/DriveTable.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace korvane {

class LogicalDrive {
public:
    explicit LogicalDrive(platform::DriveTable &table);

    void init(const QString &Letter); // stored as given, case kept
    std::int32_t BytesPerSector();
    QString DeviceName(); // the mount source, or a mapping's folder
    QString FileSystemName();
    double FreeSpace(); // bytes free to this user
    QString Letter() const;
    void setLetter(const QString &value); // stored upper-case
    std::int32_t NumberOfFreeClusters();
    std::int32_t SectorsPerCluster();
    std::int32_t TotalNumberOfClusters();
    double TotalSpace();
    std::int32_t TypeDrive(); // 0-6; a removable drive lettered exactly A or B is 1
    QString VolumeName();
    void setVolumeName(const QString &value); // kept in the settings; the disk is not written
    // The serial number, bit for bit as a signed number. When the query fails the value of
    // this object's previous successful query stays (0 for a new object).
    std::int32_t VolumeSerialNumber();
    bool IsReady(); // the root can be opened and listed
    // The letter is the user's mapping of a folder: its file system's sizes are not the drive's.
    bool IsMapping();

    // The folder that is the drive's root, "" when the letter names nothing. It stands for
    // the letter + ":\" of systems with drive letters.
    QByteArray RootFolder();

private:
    void RefreshInfo();
    static QString StripNul(const QString &text);
    std::optional<platform::DriveInfo> lookup() const;

    platform::DriveTable *m_table;
    QString m_letter;
    QString m_volumeName, m_fileSystemName;
    std::int32_t m_serial = 0;
    std::int32_t m_sectorsPerCluster = 0, m_bytesPerSector = 0;
    std::int32_t m_freeClusters = 0, m_totalClusters = 0;
};

using pvLogicalDrive = LogicalDrive;

// The letters that name a drive now, from A to Z.
QStringList LogicalDriveLetters(platform::DriveTable &table);

} // namespace korvane
