// RealisticCatalogue: the generated catalogues the benchmarks measure, shaped like real
// disks: one volume, 10 to 30 entries per folder, folders up to 8 deep, about 8 % of the
// names non-ASCII, dates and sizes spread at random. Rows go in through the data layer in
// the order a scan writes them (a folder's entries together, folders breadth first), so
// the file is laid out as a recorded disk leaves it.
//
// The same size always gives the same tree. A catalogue is written once into the build
// folder's bench cache (KORVANE_BENCH_CACHE), beside the list of its paths (one per line,
// UTF-8, for plocate-build --plaintext), and reused by every later run; a half-written one
// never takes the place of a finished one.
#pragma once

#include <QString>
#include <QtGlobal>

namespace korvane::bench {

struct Generated {
    QString catalogue; // the .vdb file
    QString paths;     // every entry's path, "/" + volume name + "/" + names
    qint64 entries = 0;
    qint64 folders = 0;
    qint32 volId = 0;
    qint32 busiestFolder = 0; // FicID of the first folder below the root that holds a subfolder
};

// The catalogue of about `entries` entries (exactly that many), written on first use.
// An empty catalogue path and *why on failure.
Generated realisticCatalogue(qint64 entries, QString *why = nullptr);

// The sizes a run measures: KORVANE_BENCH_SIZES (comma-separated), else 100000,1000000,3000000.
QList<qint64> benchSizes();

// Where generated files are kept.
QString cacheFolder();

// "100k", "1M", "3M".
QString sizeLabel(qint64 entries);

// A fresh copy of `file` at `copy`, flushed to the disk (for benchmarks that change their catalogue).
bool copyFile(const QString &file, const QString &copy);

} // namespace korvane::bench
