// korvane-cli query FILE NAME [PARAM=VALUE ...] [--json]: runs a stored query by name; rows as
// tab-separated lines under a header, or one JSON object per row keyed by column name.
#include "cli/CliCommand.h"
#include "cli/CmdDbShared.h"
#include "cli/Output.h"
#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/db/Database.h"

#include <QFileInfo>
#include <sqlite3.h>

namespace {

int run(korvane::AppContext &ctx, const cli::CliArgs &args);
const cli::CliCommand command{
    "query",
    "query FILE NAME [PARAM=VALUE ...] [--json]",
    "run a stored query; prints a header line and the rows, tab-separated",
    {{"json", 0, nullptr, "one JSON object per row, keys named after the columns, no header"}},
    run};
const cli::CliRegistration registration(command);

// A column of the current row as JSON: numbers as numbers, NULL as null, the rest as text.
QString jsonValue(const korvane::db::Statement &st, int c)
{
    // The type is asked before the value is read, because SQLite leaves the result of
    // sqlite3_column_type undefined once a column has been converted.
    switch (sqlite3_column_type(st.handle(), c)) {
    case SQLITE_NULL: return QStringLiteral("null");
    case SQLITE_INTEGER: return QString::number(st.int64(c));
    case SQLITE_FLOAT: {
        const QString shown = st.displayText(c); // SQLite's own digits, e.g. 12.0
        bool finite = false;
        shown.toDouble(&finite);
        return finite ? shown : QStringLiteral("null");
    }
    default: return cli::JsonLine::quoted(st.displayText(c));
    }
}

int run(korvane::AppContext &ctx, const cli::CliArgs &cmdArgs)
{
    using namespace korvane::db;
    const QStringList &args = cmdArgs.positional;
    const bool json = cmdArgs.has("json");
    if (args.size() < 2)
        return cli::usageError(command);
    QueryParams params;
    // Positions 0 and 1 are the file and the query name, so parameters start at 2. They are all
    // checked before the catalogue is opened.
    for (qsizetype i = 2; i < args.size(); ++i) {
        const qsizetype eq = args[i].indexOf(u'=');
        // Only the first equals sign splits: P=a=b gives P and a=b, and P= gives an empty value.
        // An argument without the sign (-1) and one without a name, such as =x (0), are both
        // refused.
        if (eq <= 0)
            return cli::usageError(command, QStringLiteral("'%1' is not PARAM=VALUE").arg(args[i]));
        params.append({args[i].left(eq), args[i].mid(eq + 1)});
    }
    const QString path = QFileInfo(args[0]).absoluteFilePath();
    // Opened for writing because a stored query may change rows, and which kind it is can be asked
    // only once the catalogue is open.
    if (!cli::openCatalogue(ctx, path))
        return 1;
    Database &db = *ctx.catalogue().database();
    DbError e;
    // Three outcomes: true reads rows, false executes a change, and no value runs neither branch
    // and leaves its error in e for the end.
    const auto rows = db.returnsRows(args[1], &e);
    if (rows && *rows) {
        Statement st = db.openQuery(args[1], params, &e);
        if (st.isValid()) {
            QStringList header;
            // In JSON form the header is never printed; its names, quoted once here, serve as the
            // keys of every row.
            for (int c = 0; c < st.columnCount(); ++c)
                header << (json ? cli::JsonLine::quoted(st.columnName(c)) : cli::escaped(st.columnName(c)));
            if (!json)
                cli::out() << header.join(u'\t') << '\n';
            while (st.next()) {
                QStringList fields;
                for (int c = 0; c < st.columnCount(); ++c)
                    fields << (json ? header[c] + u':' + jsonValue(st, c) : cli::escaped(st.displayText(c)));
                if (json)
                    cli::out() << u'{' << fields.join(u',') << "}\n";
                else
                    cli::out() << fields.join(u'\t') << '\n';
            }
            cli::out().flush();
            // next() gives false at the end and on an error alike, so the statement is asked which
            // it was. Rows already printed stay printed, and the exit code becomes 1.
            e = st.error();
        }
    } else if (rows) {
        qint64 changed = 0;
        // The count goes to stderr, which leaves standard output to the rows of queries that
        // return some.
        if (db.executeQuery(args[1], params, &e, &changed))
            cli::err() << changed << " row(s) changed" << Qt::endl;
    }
    cli::closeCatalogue(ctx);
    if (e) {
        cli::err() << "korvane-cli: " << e.message << Qt::endl;
        return 1;
    }
    return 0;
}

} // namespace
