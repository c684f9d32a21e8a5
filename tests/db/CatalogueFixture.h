// Test catalogues: a fresh file in a private folder, and a small set of volumes and files
// whose orderings tell a case-blind, accent-aware, folders-first sort from a plain one.
#pragma once

#include "core/db/Database.h"
#include "core/db/FileInserter.h"
#include "core/db/Transaction.h"
#include "core/db/VolumeRecord.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Readable QString values in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace korvane::db::test {

// An unreadable file gives the same empty array as an empty one, so a caller that needs contents
// should check the size first.
inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The label goes to VolReelName and the name to VolName. The insertion date is fixed, so rows are
// the same on each run; fields not set here keep the defaults of VolumeRecord.
inline VolumeRecord volume(qint32 id, const QString &name, int type, double total = 1000, double free = 10,
                           const QString &letter = QStringLiteral("C"), const QString &fs = QStringLiteral("NTFS"),
                           const QString &label = QStringLiteral("LABEL"))
{
    VolumeRecord v;
    v.VolID = id;
    v.VolName = name;
    v.VolReelName = label;
    v.VolDateInsertion = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9));
    v.VolType = type;
    v.VolTotalSize = total;
    v.VolFreeSize = free;
    v.VolLetterDrive = letter;
    v.VolFileSystemName = fs;
    return v;
}

// Nothing ties dir to attr, so the caller must keep them in step: fillSample gives its folders 16,
// 17 or 18. A parent of 0 means the root of the volume.
inline FileRecord entry(const QString &name, bool dir, qint32 attr, qint32 parent, qint32 vol, qint32 size, const QDateTime &when)
{
    FileRecord f;
    f.FicShortName = name;
    f.FicDirectory = dir;
    f.FicAttribute = attr;
    f.FicIDParent = parent;
    f.VolID = vol;
    f.FicSize = size;
    f.FicDateTime = when;
    return f;
}

inline QDateTime day(int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(12, 0)); }

class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("test.vdb"));
        DbError e;
        ASSERT_TRUE(CreateDatabaseFile(path, &e)) << e.message.toStdString();
        db = Database::open(path, &e);
        ASSERT_TRUE(db) << e.message.toStdString();
    }

    // A failed ASSERT here leaves only this helper; the calling test goes on.
    void addVolume(const VolumeRecord &v)
    {
        DbError e;
        ASSERT_TRUE(InsertVolumeRow(*db, v, &e)) << e.message.toStdString();
    }

    // Commits one entry in a transaction of its own and returns its id, usable as the parent of
    // later entries; 0 means the insert failed.
    qint32 addFile(const FileRecord &f)
    {
        DbError e;
        Transaction tx(db->connection(), &e);
        FileInserter ins(tx, FileInserter::Indexes::Maintain, &e);
        const qint32 id = ins.insert(f, &e);
        EXPECT_NE(id, 0) << e.message.toStdString();
        EXPECT_TRUE(tx.commit(&e)) << e.message.toStdString();
        return id;
    }

    // First column of the first row, or -999 when no row comes back, so a query that can yield
    // -999 itself needs another check.
    qint64 scalar(const QString &sql)
    {
        Statement st = db->connection().prepare(sql);
        return st.next() ? st.int64(0) : -999;
    }

    // Volumes 10, 20, 30, -5, 40, 50 and, on volume 10, a root and a folder "Docs" whose
    // entries differ in case, accents, attributes, sizes and dates.
    void fillSample()
    {
        addVolume(volume(10, QStringLiteral("Beta"), 3, 500, 100, QStringLiteral("C"), QStringLiteral("NTFS")));
        // Byte order would put Beta and Zeta before alpha; a case-blind sort puts alpha first.
        addVolume(volume(20, QStringLiteral("alpha"), 3, 300, 200, QStringLiteral("D"), QStringLiteral("fat32")));
        addVolume(volume(30, QStringLiteral("gamma"), 2, 1000, 50, QStringLiteral("C"), QStringLiteral("ext4")));
        // A negative id and no free space. Éclair goes in before Écho, so insertion order differs
        // from name order, where h precedes l.
        addVolume(volume(-5, QStringLiteral("Éclair"), 5, 700, 0, QStringLiteral("E"), QStringLiteral("CDFS")));
        addVolume(volume(40, QStringLiteral("Écho"), 3, 900, 400, QStringLiteral("D"), QStringLiteral("ntfs")));
        addVolume(volume(50, QStringLiteral("Zeta"), 3, 200, 150, QStringLiteral("F"), QStringLiteral("UDF")));
        DbError e;
        Transaction tx(db->connection(), &e);
        FileInserter ins(tx, FileInserter::Indexes::Maintain, &e);
        ins.insert(entry(QStringLiteral("zeta.txt"), false, 32, 0, 10, 100, day(2020, 1, 5)));
        // The ids of Docs and apps are kept because the entries inside them name these as parent,
        // so the folders must be inserted first.
        docs = ins.insert(entry(QStringLiteral("Docs"), true, 16, 0, 10, 0, day(2021, 3, 1)));
        ins.insert(entry(QStringLiteral("alpha.TXT"), false, 1, 0, 10, -5, day(2019, 7, 7)));
        apps = ins.insert(entry(QStringLiteral("apps"), true, 18, 0, 10, 0, day(2018, 1, 1)));
        ins.insert(entry(QStringLiteral("Éte.doc"), false, 33, 0, 10, 50, day(2022, 2, 2)));
        // By name the three files of Docs run A, b, é, but by size b (10), é (20), A (30), so a
        // sort on the wrong column shows.
        ins.insert(entry(QStringLiteral("b.txt"), false, 32, docs, 10, 10, day(2020, 5, 5)));
        ins.insert(entry(QStringLiteral("A.txt"), false, 34, docs, 10, 30, day(2017, 1, 1)));
        ins.insert(entry(QStringLiteral("sub"), true, 16, docs, 10, 0, day(2023, 1, 1)));
        // By name sub precedes Sub2, but by date Sub2 (2016) precedes sub (2023).
        ins.insert(entry(QStringLiteral("Sub2"), true, 17, docs, 10, 0, day(2016, 6, 6)));
        ins.insert(entry(QStringLiteral("é.txt"), false, 1, docs, 10, 20, day(2021, 1, 1)));
        ins.insert(entry(QStringLiteral("x"), false, 32, apps, 10, 1, day(2015, 1, 1)));
        // Also has parent 0, but on volume 20: a root listing must filter on the volume as well as
        // the parent.
        ins.insert(entry(QStringLiteral("other"), false, 32, 0, 20, 1, day(2015, 1, 1)));
        ASSERT_TRUE(tx.commit(&e)) << e.message.toStdString();
    }

    QTemporaryDir dir;
    QString path;
    // Declared after dir, so it is destroyed first and the database closes before its folder is
    // removed.
    std::unique_ptr<Database> db;
    // Both stay 0 until fillSample runs, and 0 as a parent means the root, so using them earlier
    // would put entries there.
    qint32 docs = 0, apps = 0;
};

} // namespace korvane::db::test
