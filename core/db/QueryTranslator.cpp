/*
 * Rewrites the text of a catalogue query into SQL that SQLite accepts. The text is cut into
 * tokens, an optional PARAMETERS header is read off the front, and one pass over the rest copies,
 * replaces or drops tokens while it tracks which clause it is in. Working on tokens keeps the
 * contents of strings and bracketed names from being taken for keywords. A syntax problem found on
 * the way ends the translation with InvalidArgument.
 */
#include "core/db/QueryTranslator.h"

#include "core/db/Schema.h"
#include "core/db/TextCollation.h"

namespace korvane::db {

namespace {

struct Token {
    enum Kind { Space, Ident, Number, String, Bracket, Punct } kind;
    QString text; // Ident/Number/Punct/Space: as written; String: the value; Bracket: inside
};

bool isIdentStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isIdentPart(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Spaces become tokens too, because the translation joins the tokens again without adding
// separators of its own.
std::optional<QList<Token>> tokenize(QStringView s, DbError *error)
{
    QList<Token> out;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        const QChar c = s[i];
        const qsizetype start = i;
        if (c.isSpace()) {
            while (i < n && s[i].isSpace())
                ++i;
            out.append({Token::Space, s.mid(start, i - start).toString()});
        } else if (isIdentStart(c)) {
            while (i < n && isIdentPart(s[i]))
                ++i;
            out.append({Token::Ident, s.mid(start, i - start).toString()});
        } else if (c.isDigit()) {
            while (i < n && (s[i].isDigit() || s[i] == u'.'))
                ++i;
            out.append({Token::Number, s.mid(start, i - start).toString()});
        } else if (c == u'"' || c == u'\'') {
            // Either quote character may delimit a string, and doubling it inside stands for one:
            // 'it''s' yields the value it's. The other quote character needs no doubling.
            QString value;
            ++i;
            for (;;) {
                if (i >= n) {
                    fail(error, DbError::InvalidArgument, QStringLiteral("unterminated string in query"));
                    return std::nullopt;
                }
                if (s[i] == c) {
                    if (i + 1 < n && s[i + 1] == c) {
                        value += c;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += s[i++];
            }
            out.append({Token::String, value});
        } else if (c == u'[') {
            // The name runs to the first "]", whatever lies between, so spaces and keywords may be
            // part of it.
            const qsizetype close = s.indexOf(u']', i);
            if (close < 0) {
                fail(error, DbError::InvalidArgument, QStringLiteral("unclosed \"[\" in query"));
                return std::nullopt;
            }
            out.append({Token::Bracket, s.mid(i + 1, close - i - 1).toString()});
            i = close + 1;
        } else {
            ++i;
            // Keeps "<>", "<=" and ">=" as single tokens; other punctuation goes one character at
            // a time.
            if (i < n && ((c == u'<' && (s[i] == u'>' || s[i] == u'=')) || (c == u'>' && s[i] == u'=')))
                ++i;
            out.append({Token::Punct, s.mid(start, i - start).toString()});
        }
    }
    return out;
}

// Accepts identifiers only, so a name written as [From] is never mistaken for the keyword.
bool is(const Token &t, const char *word)
{
    return t.kind == Token::Ident && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}
bool isPunct(const Token &t, const char *p) { return t.kind == Token::Punct && t.text == QLatin1String(p); }

QString quoteIdent(const QString &name)
{
    QString q = name;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

// Strings leave in single quotes whichever quotes they came in, because in SQLite double quotes
// mark an identifier. Inner apostrophes are doubled again, since the token holds the bare value.
QString quoteString(const QString &value)
{
    QString q = value;
    q.replace(u'\'', QStringLiteral("''"));
    return u'\'' + q + u'\'';
}

} // namespace

std::optional<TranslatedQuery> translateQuery(QStringView text, DbError *error)
{
    clear(error);
    auto tokens = tokenize(text, error);
    if (!tokens)
        return std::nullopt;
    QList<Token> &t = *tokens;
    TranslatedQuery out;
    auto bad = [&](const QString &why) {
        fail(error, DbError::InvalidArgument, why);
        return std::nullopt;
    };

    // Significant (non-space) token positions.
    auto nextSig = [&](qsizetype from) {
        // Returns t.size() or more when nothing significant is left, so callers test the bound
        // before they index.
        while (from < t.size() && t[from].kind == Token::Space)
            ++from;
        return from;
    };
    // Gives -1 when only spaces, or nothing, come before the position.
    auto prevSig = [&](qsizetype from) {
        --from;
        while (from >= 0 && t[from].kind == Token::Space)
            --from;
        return from;
    };

    qsizetype i = nextSig(0);
    // The header is consumed here and does not reach the SQL. "PARAMETERS pVol Long, pName Text
    // (50); SELECT ..." records pVol as Long and pName as Text, and leaves i on SELECT.
    if (i < t.size() && is(t[i], "PARAMETERS")) {
        i = nextSig(i + 1);
        for (;;) {
            if (i >= t.size() || (t[i].kind != Token::Ident && t[i].kind != Token::Bracket))
                return bad(QStringLiteral("PARAMETERS clause without a name"));
            QueryParameter p{t[i].text, {}};
            i = nextSig(i + 1);
            if (i >= t.size() || t[i].kind != Token::Ident)
                return bad(QStringLiteral("parameter %1 without a type").arg(p.name));
            p.type = t[i].text;
            i = nextSig(i + 1);
            if (i < t.size() && isPunct(t[i], "(")) { // Text (50)
                // The size in parentheses is skipped, not stored. If the ")" is absent, i runs off
                // the end and the missing ";" is reported below.
                while (i < t.size() && !isPunct(t[i], ")"))
                    ++i;
                i = nextSig(i + 1);
            }
            out.parameters << p;
            if (i < t.size() && isPunct(t[i], ",")) {
                i = nextSig(i + 1);
                continue;
            }
            if (i < t.size() && isPunct(t[i], ";")) {
                i = nextSig(i + 1);
                break;
            }
            return bad(QStringLiteral("PARAMETERS clause not ended by \";\""));
        }
    }
    if (i >= t.size())
        return bad(QStringLiteral("empty query"));
    out.returnsRows = is(t[i], "SELECT");
    const bool isDelete = is(t[i], "DELETE");

    // Returns the name as it was declared, whatever case the body uses. SQLite parameter names are
    // case-sensitive, so one spelling lets a single bind reach all the uses.
    auto paramName = [&](const QString &name) -> QString {
        for (const QueryParameter &p : out.parameters) {
            if (p.name.compare(name, Qt::CaseInsensitive) == 0)
                return p.name;
        }
        return {};
    };

    enum class Clause { Other, Filter }; // Filter: WHERE, ORDER BY, GROUP BY, HAVING, ON
    Clause clause = Clause::Other;
    QString sql;
    bool deleteHead = isDelete; // between DELETE and FROM
    for (; i < t.size(); ++i) {
        const Token &tok = t[i];
        if (isPunct(tok, ";")) {
            // One closing ";" is allowed, with nothing but spaces after it, and it is not copied
            // to the SQL.
            if (nextSig(i + 1) < t.size())
                return bad(QStringLiteral("more than one statement in a query"));
            break;
        }
        switch (tok.kind) {
        case Token::Space: sql += tok.text; continue;
        // Emitted without further tests, so a word inside a string is never replaced by a
        // parameter or a constant.
        case Token::String: sql += quoteString(tok.text); continue;
        case Token::Number: sql += tok.text; continue;
        case Token::Punct:
            if (deleteHead && (tok.text == u"*" || tok.text == u"."))
                continue; // DELETE * FROM, DELETE Table.* FROM
            // "&" joins texts in the source dialect; in SQLite it is a bitwise operator, and "||"
            // does the joining.
            sql += tok.text == u"&" ? QStringLiteral("||") : tok.text;
            continue;
        case Token::Bracket:
        case Token::Ident: break;
        }
        // The neighbours are looked up in the token list, not in the SQL built so far, so dropped
        // or rewritten tokens and spaces around a "." do not change how a name is classed.
        const qsizetype before = prevSig(i), after = nextSig(i + 1);
        const bool qualifier = after < t.size() && isPunct(t[after], ".");
        const bool qualified = before >= 0 && isPunct(t[before], ".");
        const bool call = after < t.size() && isPunct(t[after], "(");
        if (tok.kind == Token::Ident) {
            if (is(tok, "DISTINCTROW"))
                continue;
            // Must come before the test below, which would otherwise drop FROM itself. "DELETE
            // Fichiers.* FROM Fichiers" keeps just DELETE and what starts at FROM.
            if (is(tok, "FROM"))
                deleteHead = false;
            if (deleteHead && !is(tok, "DELETE"))
                continue; // the table name of DELETE Table.* FROM
            // SELECT and SET switch back to Other because a collation has no place after a column
            // being assigned, and a selected column needs none.
            if (is(tok, "WHERE") || is(tok, "ORDER") || is(tok, "GROUP") || is(tok, "HAVING") || is(tok, "ON"))
                clause = Clause::Filter;
            else if (is(tok, "SELECT") || is(tok, "FROM") || is(tok, "SET") || is(tok, "UNION") || is(tok, "VALUES"))
                clause = Clause::Other;
            if (!qualified && !qualifier && !call) {
                // SQLite reads the word TRUE as 1, while this dialect's True is -1, so the number
                // is written out. A name next to a "." or before "(" is left as it is.
                if (is(tok, "True")) {
                    sql += QStringLiteral("-1");
                    continue;
                }
                if (is(tok, "False")) {
                    sql += QStringLiteral("0");
                    continue;
                }
            }
        }
        // A qualified name is always a column, even if a parameter shares its name: in
        // "Fichiers.VolID = VolID", with VolID declared as a parameter, only the second one
        // becomes :VolID.
        if (!qualified && !qualifier && !call) {
            const QString p = paramName(tok.text);
            if (!p.isEmpty()) {
                sql += u':' + p;
                continue;
            }
        }
        sql += tok.kind == Token::Bracket ? quoteIdent(tok.text) : tok.text;
        // Comparisons, sorting and grouping on a text field must follow the catalogue's text
        // order, so the collation is written straight after the field, before any DESC or
        // operator. For Table.Field it follows the field, not the table, and a name introduced by
        // AS gets none.
        if (clause == Clause::Filter && !qualifier && !call && isTextField(tok.text)) {
            const bool alias = before >= 0 && is(t[before], "AS");
            if (!alias)
                sql += QStringLiteral(" COLLATE ") + QLatin1String(TextCollationName);
        }
    }
    out.sql = sql.trimmed();
    // A query that is just ";" passes the earlier check for missing tokens but leaves no SQL, and
    // is refused here.
    if (out.sql.isEmpty())
        return bad(QStringLiteral("empty query"));
    return out;
}

} // namespace korvane::db
