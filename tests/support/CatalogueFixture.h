// CatalogueTest: the GoogleTest fixture of the catalogue tests, a fresh file in a private
// folder built with the test catalogue builder, and a small set of volumes and files whose
// orderings tell a case-blind, accent-aware, folders-first sort from a plain one.
#pragma once

#include "tests/support/CatalogueBuilder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Readable QString values in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace korvane::db::test {

// An empty result stands both for an empty file and for one that cannot be opened.
inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using korvane::test::day;
using korvane::test::entry;
using korvane::test::volume;

// GoogleTest makes a new object for each test, so the folder, the file and the open database are
// never shared between tests. SetUp leaves the catalogue empty; a test adds rows with addVolume
// and addFile, or calls fillSample for the whole set.
class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("test.vdb"));
        DbError e;
        db = korvane::test::createCatalogue(path, &e);
        ASSERT_TRUE(db) << e.message.toStdString();
    }

    void addVolume(const VolumeRecord &v)
    {
        DbError e;
        ASSERT_TRUE(InsertVolumeRow(*db, v, &e)) << e.message.toStdString();
    }

    qint32 addFile(const FileRecord &f)
    {
        DbError e;
        qint32 id = 0;
        // The lambda keeps the new FicID and also decides the commit: an id of 0 makes it return
        // false. Each call is a transaction of its own, so the row is committed before the next
        // one is added. EXPECT is used because ASSERT cannot return from a function that has a
        // value to give.
        EXPECT_TRUE(korvane::test::fillCatalogue(
            *db, [&](korvane::test::CatalogueWriter &w) { return (id = w.entry(f)) != 0; },
            FileInserter::Indexes::Maintain, &e))
            << e.message.toStdString();
        return id;
    }

    qint64 scalar(const QString &sql)
    {
        Statement st = db->connection().prepare(sql);
        // Reads the first column of the first row only; -999 means that the query gave no row.
        return st.next() ? st.int64(0) : -999;
    }

    // Volumes 10, 20, 30, -5, 40, 50 and, on volume 10, a root and a folder "Docs" whose
    // entries differ in case, accents, attributes, sizes and dates.
    void fillSample()
    {
        DbError e;
        const bool filled = korvane::test::fillCatalogue(
            *db,
            [this](korvane::test::CatalogueWriter &w) {
                // By plain code points these names sort Beta, Zeta, alpha, gamma, Écho, Éclair;
                // blind to case and aware of accents they sort alpha, Beta, Écho, Éclair, gamma,
                // Zeta.
                for (const VolumeRecord &v :
                     {volume(10, QStringLiteral("Beta"), 3, 500, 100, QStringLiteral("C"), QStringLiteral("NTFS")),
                      volume(20, QStringLiteral("alpha"), 3, 300, 200, QStringLiteral("D"), QStringLiteral("fat32")),
                      volume(30, QStringLiteral("gamma"), 2, 1000, 50, QStringLiteral("C"), QStringLiteral("ext4")),
                      volume(-5, QStringLiteral("Éclair"), 5, 700, 0, QStringLiteral("E"), QStringLiteral("CDFS")),
                      volume(40, QStringLiteral("Écho"), 3, 900, 400, QStringLiteral("D"), QStringLiteral("ntfs")),
                      volume(50, QStringLiteral("Zeta"), 3, 200, 150, QStringLiteral("F"), QStringLiteral("UDF"))})
                    if (!w.volume(v))
                        return false;
                w.entry(entry(QStringLiteral("zeta.txt"), false, 32, 0, 10, 100, day(2020, 1, 5)));
                // The id is kept because the rows below use it as their parent, so the folder has
                // to be inserted before them.
                docs = w.entry(entry(QStringLiteral("Docs"), true, 16, 0, 10, 0, day(2021, 3, 1)));
                // The size of -5 sorts below the 0 of the folders.
                w.entry(entry(QStringLiteral("alpha.TXT"), false, 1, 0, 10, -5, day(2019, 7, 7)));
                apps = w.entry(entry(QStringLiteral("apps"), true, 18, 0, 10, 0, day(2018, 1, 1)));
                w.entry(entry(QStringLiteral("Éte.doc"), false, 33, 0, 10, 50, day(2022, 2, 2)));
                // Folders first and blind to case, the entries of Docs read sub, Sub2, A.txt,
                // b.txt, é.txt; by plain code points, A.txt, Sub2, b.txt, sub, é.txt.
                w.entry(entry(QStringLiteral("b.txt"), false, 32, docs, 10, 10, day(2020, 5, 5)));
                w.entry(entry(QStringLiteral("A.txt"), false, 34, docs, 10, 30, day(2017, 1, 1)));
                w.entry(entry(QStringLiteral("sub"), true, 16, docs, 10, 0, day(2023, 1, 1)));
                w.entry(entry(QStringLiteral("Sub2"), true, 17, docs, 10, 0, day(2016, 6, 6)));
                w.entry(entry(QStringLiteral("é.txt"), false, 1, docs, 10, 20, day(2021, 1, 1)));
                w.entry(entry(QStringLiteral("x"), false, 32, apps, 10, 1, day(2015, 1, 1)));
                // This one is on volume 20 with parent 0, like the root entries of volume 10, so a
                // root listing has to select by volume as well as by parent.
                w.entry(entry(QStringLiteral("other"), false, 32, 0, 20, 1, day(2015, 1, 1)));
                return true;
            },
            FileInserter::Indexes::Maintain, &e);
        ASSERT_TRUE(filled) << e.message.toStdString();
    }

    // Declared before db so that it is destroyed after it: the database goes first, then the
    // folder holding its file is removed.
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<Database> db;
    // Both stay 0, the parent value of root entries, until fillSample has run.
    qint32 docs = 0, apps = 0;
};

} // namespace korvane::db::test
