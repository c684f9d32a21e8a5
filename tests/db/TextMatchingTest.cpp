// The catalogue's text order and its LIKE dialect, and text as a statement reads it.
#include "tests/support/CatalogueFixture.h"

#include "core/db/LikePattern.h"
#include "core/db/TextCollation.h"

#include <sqlite3.h>

using namespace korvane::db;
using namespace korvane::db::test;

namespace {

// Accents decide only between texts whose base letters are equal. "ecole" comes before "école",
// yet "école" comes before "ecolf", because e against f in the last place outweighs the accent in
// the first.
TEST(TextCollation, IgnoresCaseForEveryLetterAndSortsAccentsBesideTheirBase)
{
    struct Case {
        const char *a, *b;
        int sign;
    };
    // Ignoring case does not expand letters: "straße" and "STRASSE" stay different, with the ß
    // form sorting later.
    const Case cases[] = {
        {"abc", "ABC", 0},      {"école", "ÉCOLE", 0},  {"straße", "STRASSE", 1}, {"Ωμέγα", "ΩΜΈΓΑ", 0},
        {"ecole", "école", -1}, {"école", "ecolf", -1}, {"Zeta", "éte", 1},       {"a", "B", -1},
        {"", "a", -1},          {"ab", "a", 1},         {"été", "ETE", 1},        {"Ünïcödé", "ünïcödé", 0},
    };
    for (const Case &c : cases) {
        const QString a = QString::fromUtf8(c.a), b = QString::fromUtf8(c.b);
        const int got = compareText(a, b);
        // Only the sign of the result is compared, so the function may return any positive or
        // negative number.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
        const QByteArray ua = a.toUtf8(), ub = b.toUtf8();
        // The lengths are in bytes. The UTF-8 form must agree with the UTF-16 form on every pair,
        // since both are held to the same expected sign.
        const int got8 = compareTextUtf8(ua.constData(), int(ua.size()), ub.constData(), int(ub.size()));
        EXPECT_EQ((got8 > 0) - (got8 < 0), c.sign) << c.a << " vs " << c.b << " (UTF-8)";
    }
}

struct LikeCase {
    const char *pattern, *name;
    bool match;
};

// A "!" or "-" is literal where it cannot act as an operator, as in "[!]" or "[z-]", and an empty
// "[]" matches no character at all, so "a[]b" fits "ab".
const LikeCase kLike[] = {
    {"*", "", true},
    {"*", "anything.txt", true},
    {"*.txt", "notes.TXT", true},
    {"*.txt", "notes.txt.bak", false},
    {"note*", "Notebook", true},
    {"note", "notes", false}, // whole name
    {"?at", "cat", true},
    {"?at", "at", false},
    {"?", "é", true}, // one character, not one byte
    {"?", "😀", true},
    {"file#", "file7", true},
    {"file#", "filex", false},
    {"##", "٣٣", false}, // digits 0-9 only
    {"[abc]x", "Bx", true},
    {"[a-f]1", "e1", true},
    {"[a-f]1", "g1", false},
    {"[a-f]1", "é1", true}, // ranges follow the text order
    {"[!a-f]1", "g1", true},
    {"[!a-f]1", "C1", false},
    {"[-z]", "-", true},
    {"[z-]", "-", true},
    {"[*]", "*", true},
    {"[?]x", "ax", false},
    {"a[]b", "ab", true},
    {"[!]", "!", true},
    {"ÉTÉ*", "été 2020", true},
    {"ete*", "été", false},   // accents count
    {"l'été", "L'ÉTÉ", true}, // apostrophe is a character
    {"*a*b*c", "xxaxxbxxc", true},
    {"*a*b*c", "xxaxxcxxb", false},
    {"a**b", "ab", true},
};

TEST(LikePattern, Wildcards)
{
    for (const LikeCase &c : kLike) {
        DbError e;
        const auto lp = LikePattern::compile(QString::fromUtf8(c.pattern), &e);
        ASSERT_TRUE(lp) << c.pattern << ": " << e.message.toStdString();
        EXPECT_EQ(lp->matches(QString::fromUtf8(c.name)), c.match) << c.pattern << " ~ " << c.name;
        // strlen counts bytes, so "é" arrives as two and the emoji as four, and "?" must still
        // take each as one character. In the UTF-16 call above, the emoji is two code units.
        EXPECT_EQ(lp->matchesUtf8(c.name, int(strlen(c.name))), c.match) << c.pattern << " ~ " << c.name << " (UTF-8)";
    }
}

TEST(LikePattern, RejectsMalformedPatterns)
{
    // These are brackets left open and a range that runs backwards. "[!" fails although "[!]" is
    // accepted above, because the closing bracket is missing.
    for (const char *p : {"[abc", "abc[", "[!", "[z-a]", "x[a-"}) {
        DbError e;
        EXPECT_FALSE(LikePattern::compile(QString::fromUtf8(p), &e)) << p;
        EXPECT_EQ(e.code, DbError::InvalidArgument) << p;
    }
}

TEST(LikePattern, PathologicalPatternEndsQuickly)
{
    const auto lp = LikePattern::compile(u"*a*a*a*a*a*a*a*a*a*a*b");
    ASSERT_TRUE(lp);
    // The name has no b, so the match can fail only at the last letter of the pattern. Trying
    // every way to spread the earlier a's over 20000 places would take practically forever.
    const QString name(20000, u'a');
    EXPECT_FALSE(lp->matches(name)); // a backtracking matcher would not come back
}

class LikeInSql : public CatalogueTest {};

TEST_F(LikeInSql, BoundPatternsUseTheDialectAndBadOnesFail)
{
    fillSample();
    // Runs the pattern as a bound LIKE operand and returns the matching names in FicID order, not
    // in name order. The error is read after the loop, because a bad pattern surfaces only when
    // the statement runs.
    auto names = [&](const QString &pattern, DbError *e) {
        QStringList out;
        Statement st = db->connection().prepare(
            QStringLiteral("SELECT FicShortName FROM Fichiers WHERE FicShortName LIKE :p ORDER BY FicID"));
        st.bind(":p", pattern);
        while (st.next())
            out << st.text(0);
        if (e)
            *e = st.error();
        return out;
    };
    DbError e;
    EXPECT_EQ(names(QStringLiteral("*.txt"), &e), QStringList({"zeta.txt", "alpha.TXT", "b.txt", "A.txt", "é.txt"}));
    // In this dialect "%" is an ordinary character, and no name in the sample consists of just
    // that.
    EXPECT_EQ(names(QStringLiteral("%"), &e), QStringList()); // not SQL's wildcard
    EXPECT_EQ(names(QStringLiteral("[ÉE]*"), &e), QStringList({"Éte.doc", "é.txt"}));
    names(QStringLiteral("[oops"), &e);
    // LikePattern::compile reports InvalidArgument when called directly. Through a statement the
    // same mistake arrives as an engine error, with the message still showing the bracket.
    EXPECT_EQ(e.code, DbError::Engine);
    EXPECT_TRUE(e.message.contains(u"[")) << e.message.toStdString();
    // The program's collation sorts in SQL too.
    Statement st = db->connection().prepare(
        QStringLiteral("SELECT VolName FROM Volumes ORDER BY VolName COLLATE KORVANE_NOCASE"));
    QStringList order;
    while (st.next())
        order << st.text(0);
    // "Écho" and "Éclair" stand between "Beta" and "gamma". A plain byte order would put them
    // after "Zeta".
    EXPECT_EQ(order, QStringList({"alpha", "Beta", "Écho", "Éclair", "gamma", "Zeta"}));
}

TEST(StatementText, ReadsEveryStoredTextAsTheEngineConvertsIt)
{
    // Stored bytes, ASCII or not, valid UTF-8 or not; what the engine's own UTF-16 reading
    // gives is the reference.
    const char *const stored[] = {"''",
                                  "'abc'",
                                  "x'610062'",     // a NUL inside
                                  "x'c3a974c3a9'", // "été"
                                  "x'ff41'",       // not UTF-8
                                  "x'41e282'",     // cut inside a character
                                  "'IMG_0001.JPG 2020-01-01 12:00:00'",
                                  "x'7f'",
                                  "x'80'",
                                  "12",
                                  "1.5"};
    Connection c;
    ASSERT_TRUE(c.open(QStringLiteral(":memory:"), Connection::Mode::CreateOrOpen, nullptr, Connection::Guard::Off));
    for (const char *value : stored) {
        SCOPED_TRACE(value);
        // The value is selected twice because sqlite3_column_text16 may convert a column in place.
        // The engine's reading uses column 1, which leaves column 0 untouched for st.text. Both %1
        // markers are filled by the one arg call.
        const QString sql = QStringLiteral("SELECT CAST(%1 AS TEXT), CAST(%1 AS TEXT)").arg(QLatin1String(value));
        Statement st = c.prepare(sql);
        ASSERT_TRUE(st.next());
        const auto *p = static_cast<const char16_t *>(sqlite3_column_text16(st.handle(), 1));
        // The byte count is halved to get code units. Passing the length explicitly keeps the text
        // after an embedded NUL, as in x'610062'.
        const QString engine(reinterpret_cast<const QChar *>(p), sqlite3_column_bytes16(st.handle(), 1) / 2);
        EXPECT_EQ(st.text(0), engine);
        // An empty stored text must come back as an empty string and not as a null one, which the
        // comparison above would not tell apart.
        EXPECT_FALSE(st.text(0).isNull());
    }
}

} // namespace
