// korvane-cli query FILE NAME [PARAM=VALUE ...]: runs a stored query by name.
#include "cli/CliCommand.h"
#include "cli/CmdDbShared.h"
#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/db/Database.h"

#include <QFileInfo>

namespace {

int run(korvane::AppContext &ctx, const QStringList &args);
const cli::CliCommand command{"query", "query FILE NAME [PARAM=VALUE ...]",
                              "run a stored query; prints a header line and the rows, tab-separated", run};
const cli::CliRegistration registration(command);

int run(korvane::AppContext &ctx, const QStringList &args)
{
    using namespace korvane::db;
    if (args.size() < 2)
        return cli::usageError(command);
    QueryParams params;
    for (qsizetype i = 2; i < args.size(); ++i) {
        const qsizetype eq = args[i].indexOf(u'=');
        if (eq <= 0)
            return cli::usageError(command, QStringLiteral("'%1' is not PARAM=VALUE").arg(args[i]));
        params.append({args[i].left(eq), args[i].mid(eq + 1)});
    }
    const QString path = QFileInfo(args[0]).absoluteFilePath();
    if (!cli::openCatalogue(ctx, path))
        return 1;
    Database &db = *ctx.catalogue().database();
    DbError e;
    const auto rows = db.returnsRows(args[1], &e);
    if (rows && *rows) {
        Statement st = db.openQuery(args[1], params, &e);
        if (st.isValid()) {
            QStringList header;
            for (int c = 0; c < st.columnCount(); ++c)
                header << cli::tsvField(st.columnName(c));
            cli::out() << header.join(u'\t') << '\n';
            while (st.next()) {
                QStringList fields;
                for (int c = 0; c < st.columnCount(); ++c)
                    fields << cli::tsvField(st.displayText(c));
                cli::out() << fields.join(u'\t') << '\n';
            }
            cli::out().flush();
            e = st.error();
        }
    } else if (rows) {
        qint64 changed = 0;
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
