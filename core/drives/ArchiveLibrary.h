// ArchiveLibrary: libarchive, loaded the first time an archive is listed rather than when the
// program starts, so that the commands and windows that list no archive do not pay for it and
// its seven dependencies at every start.
//
// The library is loaded by its Debian soname, once per process; the table holds every
// function ArchiveLister calls, under the functions' own names. When the library or one of
// the functions cannot be had, there is no table and `why` says which and why; a later call
// tries no more.
#pragma once

#include <QString>
#include <archive.h>
#include <archive_entry.h>
#include <memory>

#define KORVANE_ARCHIVE_FUNCTIONS(X)                                                                                   \
    X(archive_entry_filetype)                                                                                          \
    X(archive_entry_mtime)                                                                                             \
    X(archive_entry_mtime_is_set)                                                                                      \
    X(archive_entry_pathname)                                                                                          \
    X(archive_entry_pathname_utf8)                                                                                     \
    X(archive_entry_size)                                                                                              \
    X(archive_entry_size_is_set)                                                                                       \
    X(archive_error_string)                                                                                            \
    X(archive_read_data_skip)                                                                                          \
    X(archive_read_free)                                                                                               \
    X(archive_read_new)                                                                                                \
    X(archive_read_next_header)                                                                                        \
    X(archive_read_open1)                                                                                              \
    X(archive_read_set_callback_data)                                                                                  \
    X(archive_read_set_read_callback)                                                                                  \
    X(archive_read_set_seek_callback)                                                                                  \
    X(archive_read_set_skip_callback)                                                                                  \
    X(archive_read_support_filter_bzip2)                                                                               \
    X(archive_read_support_filter_gzip)                                                                                \
    X(archive_read_support_filter_lzma)                                                                                \
    X(archive_read_support_filter_xz)                                                                                  \
    X(archive_read_support_filter_zstd)                                                                                \
    X(archive_read_support_format_7zip)                                                                                \
    X(archive_read_support_format_gnutar)                                                                              \
    X(archive_read_support_format_iso9660)                                                                             \
    X(archive_read_support_format_rar)                                                                                 \
    X(archive_read_support_format_rar5)                                                                                \
    X(archive_read_support_format_tar)                                                                                 \
    X(archive_read_support_format_zip)                                                                                 \
    X(archive_set_error)

namespace korvane {

// The soname of the libarchive the program is built against (Debian's libarchive13).
inline constexpr const char kArchiveLibrary[] = "libarchive.so.13";

struct ArchiveApi {
#define KORVANE_ARCHIVE_MEMBER(name) decltype(&::name) name = nullptr;
    KORVANE_ARCHIVE_FUNCTIONS(KORVANE_ARCHIVE_MEMBER)
#undef KORVANE_ARCHIVE_MEMBER
};

// The process's table, loading `kArchiveLibrary` on the first call; null when it cannot be
// loaded, with the reason in `why`.
const ArchiveApi *archiveApi(QString *why);

// Loads the library `soname` into a table of its own (the library stays loaded), for a
// caller that must know how a given file loads; null with the reason in `why`.
std::unique_ptr<ArchiveApi> loadArchiveApi(const char *soname, QString *why);

} // namespace korvane
