// ContentHasher: the XXH3-128 of a file's content, read through a descriptor.
//
// The file is untrusted: it is opened without following a link and without blocking on a
// FIFO or a device, and only a regular file is read. Reading stops between two blocks when
// `stop` becomes true. Nothing is written anywhere.
#pragma once

#include "core/db/ContentTables.h"

#include <QByteArray>
#include <atomic>
#include <optional>

namespace korvane {

struct HashResult {
    enum Outcome { Hashed, NotRegular, Unreadable, Stopped };
    Outcome outcome = Unreadable;
    db::ContentHash hash{};
    std::int64_t bytes = 0; // read
    int error = 0;          // errno for Unreadable
};

// `path` is a path on disk; the last component is never followed when it is a link.
HashResult HashFile(const QByteArray &path, const std::atomic<bool> *stop = nullptr);
// The same for bytes in memory (tests, and `korvane-cli verify` of nothing).
db::ContentHash HashBytes(const QByteArray &bytes);

} // namespace korvane
