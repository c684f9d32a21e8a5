// Helpers of the commands that question catalogues (search, duplicates, single): the size
// and volume options and the other catalogues of --also.
#pragma once

#include "cli/CliCommand.h"
#include "core/db/Database.h"

#include <QList>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace cli {

// The value of option `name` as bytes ("10MB"); `fallback` when absent; nullopt (after a
// usage message, *code set to 2) when it is no size.
std::optional<qint64> sizeOption(const CliCommand &c, const CliArgs &args, const char *name, qint64 fallback,
                                 int *code);
// Every value of option `name` as a hexadecimal VolID; nullopt (after a usage message) when
// one is not.
std::optional<QList<qint32>> volumeOption(const CliCommand &c, const CliArgs &args, const char *name, int *code);

// The catalogues of --also, opened read-only, beside the one given first (`first`, open).
// One that cannot be opened (held by another program, not a catalogue, the first one
// again) is reported on stderr and left out.
struct OtherCatalogues {
    std::vector<std::unique_ptr<korvane::db::Database>> databases;
    QStringList names; // as given on the command line
};
OtherCatalogues openOtherCatalogues(const QStringList &paths, const korvane::db::Database &first);

} // namespace cli
