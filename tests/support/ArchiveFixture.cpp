/*
 * Writes an archive straight into memory: libarchive hands each finished block to append, which
 * adds it to the QByteArray that makeArchive returns. Format, filter, options and passphrase must
 * be set before the open, and the members then go in one after another, in the caller's order.
 * Setup, header and close results pass through check, which turns a failure into a
 * std::runtime_error naming the step.
 */
#include "tests/support/ArchiveFixture.h"

#include <archive.h>
#include <archive_entry.h>
#include <stdexcept>
#include <string>

namespace korvane::test {

namespace {

la_ssize_t append(struct archive *, void *out, const void *data, size_t size)
{
    static_cast<QByteArray *>(out)->append(static_cast<const char *>(data), qsizetype(size));
    return la_ssize_t(size);
}

void check(struct archive *a, int rc, const char *what)
{
    // libarchive's codes fall as they get worse: ARCHIVE_WARN is -20, ARCHIVE_FAILED -25,
    // ARCHIVE_FATAL -30. A warning therefore passes, and the two below it throw.
    if (rc < ARCHIVE_WARN) {
        const char *why = archive_error_string(a);
        throw std::runtime_error(std::string(what) + ": " + (why ? why : "?"));
    }
}

} // namespace

QByteArray makeArchive(const char *format, const char *filter, const std::vector<FixtureMember> &members,
                       const char *options, const char *passphrase)
{
    QByteArray out;
    struct archive *a = archive_write_new();
    check(a, archive_write_set_format_by_name(a, format), "format");
    if (filter && *filter)
        check(a, archive_write_add_filter_by_name(a, filter), "filter");
    if (options)
        check(a, archive_write_set_options(a, options), "options");
    if (passphrase)
        check(a, archive_write_set_passphrase(a, passphrase), "passphrase");
    // A last block of 1 byte means no padding, so the output ends where the format's own data
    // ends.
    archive_write_set_bytes_in_last_block(a, 1);
    check(a, archive_write_open2(a, &out, nullptr, append, nullptr, nullptr), "open");
    for (const FixtureMember &m : members) {
        struct archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, m.path.constData());
        archive_entry_set_filetype(e, m.directory ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e, m.directory ? 0755 : 0644);
        archive_entry_set_size(e, m.directory ? 0 : m.content.size());
        archive_entry_set_mtime(e, m.mtime, 0);
        check(a, archive_write_header(a, e), "header");
        if (!m.directory && !m.content.isEmpty())
            archive_write_data(a, m.content.constData(), size_t(m.content.size()));
        archive_entry_free(e);
    }
    // Formats such as zip write their directory only here, so out is not a whole archive before
    // the close.
    check(a, archive_write_close(a), "close");
    archive_write_free(a);
    return out;
}

} // namespace korvane::test
