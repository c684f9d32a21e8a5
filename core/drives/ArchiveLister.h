// ArchiveLister: the member list of an archive file, from its headers, through libarchive
// (loaded on the first listing, see ArchiveLibrary.h).
//
// Formats: zip, 7z, tar (plain, gzip, bzip2, xz, zstd), ISO 9660 and rar. Nothing is
// extracted and no path is ever made on disk from a member's name: names are data, kept in
// the name codec's text with '/' separators, without a leading "./" or '/'. The archive is
// untrusted: it is opened like any scanned file (no link followed, no FIFO waited on), at
// most `maxMembers` are listed, and the listing stops at `deadline` (checked before every
// read of the file, so a slow or hostile file cannot keep it longer than one read). An
// archive whose contents are encrypted is listed as far as its headers can be read.
#pragma once

#include "core/db/ContentTables.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <vector>

namespace korvane {

struct ArchiveListing {
    enum Outcome {
        Listed,      // every member
        NotArchive,  // not a regular file
        Damaged,     // no format recognised, or the listing broke off (`members` holds what came before)
        TooMany,     // stopped at the member cap
        TooSlow,     // stopped at the deadline
        Stopped,     // `stop` was set
        Unavailable, // libarchive could not be loaded (`error` says why); nothing was read
    };
    Outcome outcome = NotArchive;
    QString error;                          // libarchive's or the system's words for Damaged and Unavailable
    std::vector<db::ArchiveMember> members; // ficId left 0
};

struct ArchiveLimits {
    std::size_t maxMembers = 100000;
    std::chrono::steady_clock::duration time = std::chrono::seconds(30);
    std::size_t maxPath = 4096; // characters; a longer name is cut
};

ArchiveListing ListArchive(const QByteArray &path, const ArchiveLimits &limits = {},
                           const std::atomic<bool> *stop = nullptr);
// The same for an archive in memory (the fuzz test reads thousands of mutants this way).
ArchiveListing ListArchiveBytes(const QByteArray &bytes, const ArchiveLimits &limits = {},
                                const std::atomic<bool> *stop = nullptr);

// Whether a file of this name is worth opening as an archive (by its extension).
bool LooksLikeArchive(const QString &name);

} // namespace korvane
