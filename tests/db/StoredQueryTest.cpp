// Every stored query, run by name on the sample catalogue, in the order the format gives.
#include "tests/support/CatalogueFixture.h"

#include "core/db/Schema.h"

using namespace korvane::db;
using namespace korvane::db::test;

namespace {

// Expected rows: the named column of each row joined by ","; entries joined by "|" are a
// tie (or an unordered query) and may come in any order among themselves.
struct QueryCase {
    const char *name;      // as the program asks for it (case may differ from the stored name)
    const char *parameter; // "" for none; "docs" / "vol10" stand for the fixture's numbers
    const char *column;    // column compared
    // The single word "action" marks a query that changes data and returns no rows. The test then
    // runs it with executeQuery and counts what is left instead of comparing a column.
    const char *expected;
};

// GoogleTest finds this by argument lookup and prints a failing case as name(parameter) instead of
// as raw bytes.
void PrintTo(const QueryCase &c, std::ostream *os) { *os << c.name << '(' << c.parameter << ')'; }

// Keep the rows in the order of storedQueries(): CoversEveryStoredQuery compares the two lists
// position by position. An empty column means the first column of the result.
const QueryCase kCases[] = {
    {"rqRep_GetRepFiles1Asc", "ID=docs", "FicShortName", "sub,Sub2,A.txt,b.txt,é.txt"},
    {"rqRep_GetRepFiles1Desc", "ID=docs", "FicShortName", "é.txt,b.txt,A.txt,Sub2,sub"},
    {"rqRep_GetRepFiles2Asc", "ID=docs", "FicShortName", "sub,Sub2,é.txt,b.txt,A.txt"},
    {"rqRep_GetRepFiles2Desc", "ID=docs", "FicShortName", "A.txt,b.txt,é.txt,Sub2,sub"},
    {"rqRep_GetRepFiles3Asc", "ID=docs", "FicShortName", "sub|Sub2,b.txt,é.txt,A.txt"},
    {"rqRep_GetRepFiles3Desc", "ID=docs", "FicShortName", "A.txt,é.txt,b.txt,sub|Sub2"},
    {"rqRep_GetRepFiles4Asc", "ID=docs", "FicShortName", "Sub2,A.txt,b.txt,é.txt,sub"},
    {"rqRep_GetRepFiles4Desc", "ID=docs", "FicShortName", "sub,é.txt,b.txt,A.txt,Sub2"},
    {"rqRep_GetRepRep", "ParentID=docs", "FicShortName", "sub|Sub2"},
    {"rqRep_GetRootFiles1Asc", "ID=10", "FicShortName", "apps,Docs,alpha.TXT,Éte.doc,zeta.txt"},
    {"rqRep_GetRootFiles1Desc", "ID=10", "FicShortName", "zeta.txt,Éte.doc,alpha.TXT,Docs,apps"},
    {"rqRep_GetRootFiles2Asc", "ID=10", "FicShortName", "Docs,apps,alpha.TXT,zeta.txt,Éte.doc"},
    {"rqRep_GetRootFiles2Desc", "ID=10", "FicShortName", "Éte.doc,zeta.txt,alpha.TXT,apps,Docs"},
    {"rqRep_GetRootFiles3Asc", "ID=10", "FicShortName", "apps|Docs,alpha.TXT,Éte.doc,zeta.txt"},
    {"rqRep_GetRootFiles3Desc", "ID=10", "FicShortName", "zeta.txt,Éte.doc,alpha.TXT,apps|Docs"},
    {"rqRep_GetRootFiles4Asc", "ID=10", "FicShortName", "apps,alpha.TXT,zeta.txt,Docs,Éte.doc"},
    {"rqRep_GetRootFiles4Desc", "ID=10", "FicShortName", "Éte.doc,Docs,zeta.txt,alpha.TXT,apps"},
    {"rqRep_GetNbFiles", "", "", "8"},
    {"rqRep_GetNbReps", "", "", "4"},
    {"rqVol_GetNbType", "VType=3", "", "4"},
    {"rqVol_Delete", "ParamVolID=10", "", "action"},
    {"rqVol_GetListe1Asc", "", "VolID", "30,20,10,40,50,-5"},
    {"rqVol_GetListe1Desc", "", "VolID", "-5,50,40,10,20,30"}, // stored as ...1desc
    {"rqVol_GetListe2Asc", "", "VolID", "50,20,10,-5,40,30"},
    {"rqVol_GetListe2Desc", "", "VolID", "30,40,-5,10,20,50"},
    {"rqVol_GetListe3Asc", "", "VolID", "-5,30,10,50,20,40"},
    {"rqVol_GetListe3Desc", "", "VolID", "40,20,50,10,30,-5"},
    {"rqVol_GetListe4Asc", "", "VolID", "30,10,20,40,-5,50"},
    {"rqVol_GetListe4Desc", "", "VolID", "50,-5,20,40,30,10"},
    {"rqVol_GetListe5Asc", "", "VolID", "-5,30,20,10,40,50"},
    {"rqVol_GetListe5Desc", "", "VolID", "50,10,40,20,30,-5"},
    {"rqVol_GetRootDirectories", "ParamVolID=10", "FicShortName", "apps,Docs"},
    {"rqVol_IsInDatabase", "ParamVolID=10", "CompteDeVolID", "1"},
    {"rqVol_GetNbFiles", "ParamVolID=10", "Nombre", "11"},
};

// Rows as groups: consecutive rows that a "|" group allows in any order are sorted.
QStringList normalise(const QString &expected, QStringList actual)
{
    // Each expected group takes as many actual rows as it has members. For "sub|Sub2,b.txt" and
    // the rows Sub2, sub, b.txt, the first group takes two rows and gives "Sub2|sub", the second
    // gives "b.txt".
    QStringList groups = expected.split(u',');
    QStringList out;
    qsizetype at = 0;
    for (const QString &g : groups) {
        const QStringList members = g.split(u'|');
        // Past the end of the rows this yields a shorter or empty list, so a missing row shows up
        // as a difference and not as an out-of-range access.
        QStringList got = actual.mid(at, members.size());
        at += members.size();
        got.sort();
        out << got.join(u'|');
    }
    // Surplus rows are added one by one, which makes the list longer than the expected one and
    // fails the comparison.
    if (at < actual.size())
        out << actual.mid(at);
    return out;
}

// The expected side needs the same sorting as the rows. The sort is by code unit, so "sub|Sub2"
// becomes "Sub2|sub", capitals first.
QStringList sortedGroups(const QString &expected)
{
    QStringList out;
    for (const QString &g : expected.split(u',')) {
        QStringList members = g.split(u'|');
        members.sort();
        out << members.join(u'|');
    }
    return out;
}

// Every query runs as a test of its own with a freshly filled sample, so the rows rqVol_Delete
// removes are not missed by the other cases.
class StoredQueryRun : public CatalogueTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(StoredQueryRun, GivesTheFormatsOrder)
{
    fillSample();
    const QueryCase &c = GetParam();
    QueryParams params;
    if (*c.parameter) {
        const QStringList kv = QString::fromUtf8(c.parameter).split(u'=');
        // The number behind "docs" is known only after fillSample has run, so the table names it
        // by a word. Other values are parsed as integers, as in ID=10.
        params.append({kv[0], kv[1] == u"docs" ? QVariant(docs) : QVariant(kv[1].toInt())});
    }
    DbError e;
    if (QByteArrayView(c.expected) == "action") {
        ASSERT_TRUE(db->executeQuery(QString::fromUtf8(c.name), params, &e)) << e.message.toStdString();
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Volumes WHERE VolID = 10")), 0);
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Fichiers WHERE VolID = 10")), 0);
        // The sample has 12 rows in Fichiers, 8 files and 4 folders. Volume 10 owns 11 of them, so
        // one must remain.
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Fichiers")), 1); // volume 20's file stays
        return;
    }
    Statement st = db->openQuery(QString::fromUtf8(c.name), params, &e);
    ASSERT_TRUE(st.isValid()) << e.message.toStdString();
    // The index is checked before the loop, so a misspelt column stops the case here with its name
    // in the message.
    const int col = *c.column ? st.columnIndex(QString::fromUtf8(c.column)) : 0;
    ASSERT_GE(col, 0) << c.column;
    QStringList rows;
    while (st.next())
        rows << st.text(col);
    // A loop cut short by an error looks like a short result, so the error is examined before the
    // rows are compared.
    ASSERT_FALSE(st.error()) << st.error().message.toStdString();
    const QString expected = QString::fromUtf8(c.expected);
    EXPECT_EQ(normalise(expected, rows), sortedGroups(expected)) << rows.join(u',').toStdString();
}

// The query name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(AllThirtyFour, StoredQueryRun, ::testing::ValuesIn(kCases),
                         [](const auto &run) { return std::string(run.param.name); });

TEST(StoredQueryTable, CoversEveryStoredQuery)
{
    // The table above must name each of the format's queries once (without regard to case).
    QStringList covered;
    for (const QueryCase &c : kCases)
        covered << QString::fromUtf8(c.name).toLower();
    QStringList stored;
    for (const korvane::db::StoredQuery &q : storedQueries())
        stored << QString::fromLatin1(q.name).toLower();
    // Comparing whole lists catches a missing query, a duplicate and a changed order alike.
    EXPECT_EQ(covered, stored);
}

class QueryParameters : public CatalogueTest {};

TEST_F(QueryParameters, AreCheckedAgainstTheDeclaration)
{
    fillSample();
    struct Bad {
        const char *name;
        QueryParams params;
    };
    // The largest signed 32-bit value is 2147483647. The case one above it is built as a qint64,
    // so the full value reaches the check without being cut down first.
    const Bad cases[] = {
        {"rqRep_GetRepFiles1Asc", {}},                                                  // missing
        {"rqRep_GetRepFiles1Asc", {{"ID", 1}, {"Other", 2}}},                           // not declared
        {"rqRep_GetRepFiles1Asc", {{"ID", "abc"}}},                                     // not a number
        {"rqRep_GetRepFiles1Asc", {{"ID", QVariant::fromValue<qint64>(2147483648LL)}}}, // over 32 bits
        {"rqRep_GetRepFiles1Asc", {{"ID", "1; DROP TABLE Volumes"}}},                   // text is a value, never SQL
        {"rqVol_Delete", {{"ParamVolID", 1}}},                                          // an action, not rows
        {"rqNo_SuchQuery", {}},
    };
    for (const Bad &b : cases) {
        // A new error object for each case keeps the failure of one case from passing for that of
        // the next.
        DbError e;
        EXPECT_FALSE(db->openQuery(QString::fromUtf8(b.name), b.params, &e).isValid()) << b.name;
        EXPECT_TRUE(e) << b.name;
    }
    // All six volumes are still there after the DROP TABLE text and the refused rqVol_Delete.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Volumes")), 6);
    // Parameter names and query names are matched without regard to case; values may be text.
    DbError e;
    Statement st = db->openQuery(u"RQREP_GETREPFILES1ASC", {{QStringLiteral("id"), QString::number(docs)}}, &e);
    ASSERT_TRUE(st.isValid()) << e.message.toStdString();
    int n = 0;
    while (st.next())
        ++n;
    // The five rows are the two folders and three files listed for "docs" in the table above.
    EXPECT_EQ(n, 5);
    // The reverse of the rqVol_Delete case: a query that returns rows is refused by executeQuery,
    // as an action is by openQuery.
    DbError action;
    EXPECT_FALSE(db->executeQuery(u"rqVol_GetListe1Asc", {}, &action));
}

} // namespace
