// Small archives made in memory through libarchive's writer, for the tests of archive
// listing: zip, tar with a filter, ISO 9660, 7z. Nothing is read from outside the test.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace korvane::test {

struct FixtureMember {
    QByteArray path;
    QByteArray content;
    bool directory = false;
    std::int64_t mtime = 1600000000;
};

// format: a libarchive writer name ("zip", "pax", "iso9660", "7zip"); filter: "" or a filter
// name ("gzip", "xz"); options: writer options ("zip:encryption=zipcrypt") or nullptr.
QByteArray makeArchive(const char *format, const char *filter, const std::vector<FixtureMember> &members,
                       const char *options = nullptr, const char *passphrase = nullptr);

} // namespace korvane::test
