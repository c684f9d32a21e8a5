// SharedCatalogueTest: a GoogleTest suite whose tests share one catalogue, written once by
// `Fill` into a temporary folder for the suite, and opened for writing before each test
// (`database`). `dir` and `path` stay valid for the whole suite.
#pragma once

#include "core/db/Database.h"
#include "tests/support/CatalogueBuilder.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace korvane::test {

template <bool (*Fill)(CatalogueWriter &)> class SharedCatalogueTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        path = dir->filePath(QStringLiteral("shared.vdb"));
        ASSERT_TRUE(writeCatalogue(path, Fill));
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override
    {
        db::DbError e;
        database = db::Database::open(path, &e);
        ASSERT_TRUE(database) << e.message.toStdString();
    }

    // The FicIDs of volume `vol` whose names match `pattern` by the catalogue's LIKE, in
    // search result order (by folder, then FicID), at most `limit` of them (0: all).
    std::vector<qint32> byLike(qint32 vol, const QString &pattern, std::size_t limit)
    {
        db::Statement st = database->connection().prepare(QStringLiteral(
            "SELECT FicID FROM Fichiers WHERE VolID = :v AND FicShortName LIKE :p ORDER BY FicIDParent, FicID"));
        st.bind(":v", qint64(vol));
        st.bind(":p", pattern);
        std::vector<qint32> out;
        while (st.next() && (!limit || out.size() < limit))
            out.push_back(qint32(st.int64(0)));
        return out;
    }

    static inline QTemporaryDir *dir = nullptr;
    static inline QString path;
    std::unique_ptr<db::Database> database;
};

} // namespace korvane::test
