// ScanSink: where the disk scan writes its records, one per file and folder, in walk order.
//
// The catalogue implements it with inserts into Fichiers inside the caller's transaction;
// tests use an in-memory list. add() returns the FicID given to the record, which the
// records below a folder carry as their parent. A sink that cannot write throws; the scan
// lets the exception through after it has stopped reading the disk. addedFile and walkEnded
// let a sink look inside the files (ContentScan); the default does nothing.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <string>

namespace korvane {

struct ScanRecord {
    // FicShortName: at most 128 characters; bytes that are not UTF-8 are kept as described in
    // drives/NameCodec.h, so the name as listed can be recovered.
    QString shortName;
    bool directory = false;     // FicDirectory
    std::int32_t attribute = 0; // FicAttribute: 1 read-only, 2 hidden, 4 system, 16 folder,
                                // 32 archive, 2048 compressed (FAT: the real byte)
    std::int32_t parentId = 0;  // FicIDParent; 0 in the root folder
    std::int32_t volumeId = 0;  // VolID
    std::int64_t size = 0;      // FicSize: the size in bytes; 0 for folders
    // FicDateTime: last modification, seconds and nanoseconds since 1970 UTC; kNoDate when it
    // could not be read and the folder had no earlier date either.
    std::int64_t mtime = kNoDate;
    std::uint32_t mtimeNsec = 0;

    static constexpr std::int64_t kNoDate = INT64_MIN;

    // FicDateTime in local time; 30 December 1899 00:00 for kNoDate.
    QDateTime localDateTime() const;
};

class Progress;

class ScanSink {
public:
    virtual ~ScanSink() = default;
    virtual std::int32_t add(const ScanRecord &record) = 0;
    // A file (not a folder) was recorded as `id`: `folder` is its folder below the root and
    // `name` its name, both as the disk's bytes. False when cancelled meanwhile.
    virtual bool addedFile(std::int32_t id, const QByteArray &folder, const std::string &name, const ScanRecord &record,
                           Progress &progress)
    {
        (void)id, (void)folder, (void)name, (void)record, (void)progress;
        return true;
    }
    // The walk ran to its end: the work the files started is finished; its warnings go to
    // `log`. False when cancelled meanwhile.
    virtual bool walkEnded(Progress &progress, QString &log)
    {
        (void)progress, (void)log;
        return true;
    }
};

} // namespace korvane
