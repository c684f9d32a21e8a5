// The name index holds each name once, folded, and gives back the name as stored from it:
// byte for byte whatever the name's case, script or bytes (text that is not UTF-8, bytes
// like the end mark, names whose folded form is longer or shorter), whether the index was
// built, read whole or read page by page; and it answers as the catalogue's LIKE does over
// volumes of one entry and over a catalogue with no entry at all.
#include "core/db/Database.h"
#include "core/db/Statement.h"
#include "core/search/FolderPaths.h"
#include "core/search/NameIndex.h"
#include "core/search/NameIndexCache.h"
#include "core/search/NameSearch.h"
#include "tests/support/CatalogueBuilder.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <string>

using namespace korvane;
using namespace korvane::search;

namespace {

// Names as text; the ones given as bytes below are written over some of them.
const char *const kNames[] = {
    "abc",
    "ABC",
    "Abc",
    "aBc",
    "abcdefghiJKLmnopQ",
    "ABCDEFGHIJKLMNOPQRS",
    "a",
    "A",
    "",
    "123",
    "été",
    "Été",
    "ÉTÉ",
    "l'ÉtÉ.txt",
    "Straße",
    "STRASSE",
    "ẞ",
    "\u212A elvin",
    "\u2126hm",
    "İstanbul",
    "ﬁle",
    "ΑΘΗΝΑ.jpg",
    "写真.JPG",
    "x\u0301y",
    "report.TXT",
    "Report.txt",
    "[Draft] A*B?C",
    "trailing SPACE ",
    "MiXeD-CaSe_123.Jpg",
    "x",
};

// Stored bytes that no text gives: not UTF-8, or holding the end mark's byte.
const std::map<std::string, QByteArray> kBytes = {
    {"x", QByteArray("\xFF", 1)},
    {"a", QByteArray("ab\xFF"
                     "cd",
                     5)},
    {"A", QByteArray("AB\xFE\xFF", 4)},
    {"123", QByteArray("caf\xC3", 4)},
    {"abc", QByteArray("\xC3\x28Zz", 4)},
};

class NameIndexNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("n.vdb"));
    }

    void write(bool empty)
    {
        ASSERT_TRUE(test::writeCatalogue(path, [&](test::CatalogueWriter &w) {
            bool ok = w.volume(2, QStringLiteral("Main"), 3, QStringLiteral("D"))
                      && w.volume(5, QStringLiteral("One"), 3, QStringLiteral("E"))
                      && w.volume(9, QStringLiteral("Lone"), 2, QStringLiteral("F"));
            if (empty)
                return ok;
            const qint32 top = w.entry(2, 0, QStringLiteral("Top FOLDER"), true);
            const qint32 sub = w.entry(2, top, QString::fromUtf8("Sous-DOSSIER été"), true);
            ok = ok && top && sub;
            for (int round = 0; round < 3 && ok; ++round) {
                for (const char *n : kNames)
                    ok = w.entry(2, round == 1 ? sub : top, QString::fromUtf8(n), false) != 0;
            }
            // Volumes of one entry: a file, then a folder.
            return ok && w.entry(5, 0, QStringLiteral("Only.TXT"), false) && w.entry(9, 0, QStringLiteral("D"), true);
        }));
        db::DbError e;
        database = db::Database::open(path, &e);
        ASSERT_TRUE(database) << e.message.toStdString();
        for (const auto &[was, bytes] : kBytes) {
            db::Statement st = database->connection().prepare(
                QStringLiteral("UPDATE Fichiers SET FicShortName = CAST(:b AS TEXT) WHERE FicShortName = :n"));
            st.bind(":b", QVariant(bytes));
            st.bind(":n", QString::fromUtf8(was.c_str()));
            ASSERT_TRUE(st.exec()) << st.error().message.toStdString();
        }
        // A session that changed the catalogue writes no companion: a new one.
        database.reset();
        database = db::Database::open(path, &e);
        ASSERT_TRUE(database) << e.message.toStdString();
    }

    // FicID -> the stored bytes of its name.
    std::map<qint32, QByteArray> stored()
    {
        std::map<qint32, QByteArray> out;
        db::Statement st = database->connection().prepare(QStringLiteral("SELECT FicID, FicShortName FROM Fichiers"));
        while (st.next())
            out[qint32(st.int64(0))] = st.textBytes(1).toByteArray();
        return out;
    }

    std::vector<qint32> byLike(qint32 volId, const QString &pattern)
    {
        db::Statement st = database->connection().prepare(QStringLiteral(
            "SELECT FicID FROM Fichiers WHERE VolID = :v AND FicShortName LIKE :p ORDER BY FicIDParent, FicID"));
        st.bind(":v", qint64(volId));
        st.bind(":p", pattern);
        std::vector<qint32> ids;
        while (st.next())
            ids.push_back(qint32(st.int64(0)));
        return ids;
    }

    // The index as built, as read whole from its companion, and as read by pages.
    std::vector<std::pair<const char *, std::shared_ptr<const NameIndex>>> indexes()
    {
        std::vector<std::pair<const char *, std::shared_ptr<const NameIndex>>> out;
        NameIndexCache built;
        built.setUseCompanion(false);
        out.emplace_back("built", built.indexFor(*database));
        NameIndexCache writer;
        EXPECT_TRUE(writer.indexFor(*database));
        const QString companion = NameIndex::companionPath(path);
        bool journaled = false;
        const auto stamp = readStamp(*database, &journaled);
        EXPECT_TRUE(stamp);
        NameIndex::Companion state = NameIndex::Companion::Missing;
        out.emplace_back("read whole", NameIndex::load(companion, *stamp, &state));
        EXPECT_EQ(int(state), int(NameIndex::Companion::Loaded));
        out.emplace_back("read by pages", NameIndex::open(companion, *stamp, nullptr, 0));
        return out;
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<db::Database> database;
};

TEST_F(NameIndexNames, EveryStoredNameComesBackByteForByte)
{
    write(false);
    const auto names = stored();
    ASSERT_EQ(names.size(), 3 * std::size(kNames) + 4);
    for (const auto &[what, index] : indexes()) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(index);
        ASSERT_EQ(index->size(), names.size());
        std::string buffer;
        // In entry order, then backwards: a walk resumed from an earlier entry or started
        // afresh from a sample gives the same names.
        for (int pass = 0; pass < 2; ++pass) {
            for (quint32 k = 0; k < index->size(); ++k) {
                const quint32 e = pass == 0 ? k : index->size() - 1 - k;
                const std::string_view n = index->name(e, buffer);
                const auto it = names.find(index->ficId(e));
                ASSERT_NE(it, names.end());
                EXPECT_EQ(QByteArray(n.data(), qsizetype(n.size())), it->second) << "entry " << e;
                EXPECT_EQ(index->nameText(e), QString::fromUtf8(it->second)) << "entry " << e;
                EXPECT_EQ(std::string(index->folded(e)), foldUtf8(std::string(n))) << "entry " << e;
                EXPECT_EQ(index->find(index->ficId(e)), e);
            }
        }
    }
}

TEST_F(NameIndexNames, PatternsAnswerAsLikeOverOddNamesAndOneEntryVolumes)
{
    write(false);
    const char *const patterns[] = {
        "*",   "abc",   "a*",     "ab*",  "?b*",   "*b*", "*ÉTÉ*",          "strasse", "ß*",   "*elvin", "k*",
        "*ﬁ*", "*.jpg", "[a-c]*", "?x#*", "only*", "d",   "*\xEF\xBF\xBD*", "#*",      "caf*", "?*"};
    for (const auto &[what, index] : indexes()) {
        ASSERT_TRUE(index) << what;
        for (const char *p : patterns) {
            const auto s = NameSearch::compile(QString::fromUtf8(p));
            ASSERT_TRUE(s) << p;
            for (qint32 vol : {2, 5, 9, 4}) {
                for (size_t limit : {size_t(0), size_t(1), size_t(7)}) {
                    std::vector<qint32> like = byLike(vol, QString::fromUtf8(p));
                    if (limit && like.size() > limit)
                        like.resize(limit);
                    std::vector<qint32> ids;
                    for (quint32 e : s->inVolume(*index, vol, limit))
                        ids.push_back(index->ficId(e));
                    EXPECT_EQ(ids, like) << what << ", pattern " << p << ", volume " << vol << ", limit " << limit;
                }
            }
        }
        // The folder of an entry two levels down, and of the one-entry volumes.
        FolderPaths paths(*index, {{2, QStringLiteral("D")}, {5, QStringLiteral("E")}, {9, QStringLiteral("F")}});
        const auto *main = index->volume(2);
        ASSERT_TRUE(main);
        EXPECT_EQ(paths.folderOf(main->end - 1, 2), QString::fromUtf8("d:\\top folder\\sous-dossier été")) << what;
        EXPECT_EQ(paths.folderOf(index->volume(5)->begin, 5), QStringLiteral("e:\\")) << what;
        EXPECT_EQ(paths.folderOf(index->volume(9)->begin, 9), QStringLiteral("f:\\")) << what;
    }
}

TEST_F(NameIndexNames, AnEmptyCatalogueGivesAnIndexThatFindsNothing)
{
    write(true);
    for (const auto &[what, index] : indexes()) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(index);
        EXPECT_EQ(index->size(), 0u);
        EXPECT_TRUE(index->volumes().empty());
        EXPECT_EQ(index->find(1), NameIndex::npos);
        EXPECT_EQ(index->findFolder(std::numeric_limits<qint32>::max()), NameIndex::npos);
        for (const char *p : {"*", "a*", "*abc*", "?x#*", "[a]"}) {
            const auto s = NameSearch::compile(QString::fromUtf8(p));
            ASSERT_TRUE(s);
            EXPECT_TRUE(s->inVolume(*index, 2).empty()) << p;
        }
    }
}

} // namespace
