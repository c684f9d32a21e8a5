// korvane-cli export FILE OUT [--volume HEX ...]: the same text the export window writes, into
// OUT as ExportOutput opens it ("-": standard output).
#include "cli/CliCommand.h"
#include "cli/CmdDbShared.h"
#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/common/Texts.h"
#include "core/db/Database.h"
#include "core/db/NodeKey.h"
#include "core/db/VolumeRecord.h"
#include "core/export/ExportOutput.h"
#include "core/export/VolumeExporter.h"

#include <QFileInfo>
#include <csignal>

namespace {

int run(korvane::AppContext &ctx, const cli::CliArgs &args);
const cli::CliCommand command{"export",
                              "export FILE OUT [--volume HEX ...] [--archives]",
                              "write volumes as text (all, in tree order, when none is named)",
                              {{"volume", 0, "HEX", "export this volume (may be given more than once)"},
                               {"archives", 0, nullptr, "list the members of each archive recorded with them"}},
                              run};
const cli::CliRegistration registration(command);

// A signal handler gets no argument of ours, so the progress of the running export is reached
// through this pointer. It is null whenever no export runs.
korvane::Progress *g_progress = nullptr;
// Only asks for a cancel; the export then returns by itself and run() does the closing and
// finishing in the normal flow. C linkage is what std::signal expects of a portable handler.
extern "C" void onInterrupt(int)
{
    if (g_progress)
        g_progress->cancel();
}

int run(korvane::AppContext &ctx, const cli::CliArgs &args)
{
    using namespace korvane;
    const QStringList &files = args.positional;
    QStringList volumes;
    for (const QString &hex : args.values("volume")) {
        // The V in front makes the bare number a volume key, which keyNumber can parse. A bad
        // number is refused here, before any file is opened.
        if (!db::keyNumber(u'V' + hex))
            return cli::usageError(command, QStringLiteral("not a hexadecimal VolID: %1").arg(hex));
        volumes << hex;
    }
    if (files.size() != 2)
        return cli::usageError(command);
    const QString path = QFileInfo(files[0]).absoluteFilePath();
    if (!cli::openCatalogueToRead(ctx, path))
        return 1;
    db::Database &database = *ctx.catalogue().database();

    // The selection is one string of volume keys, each followed by a semicolon, so two volumes
    // give two keys and two semicolons.
    QString selection;
    if (volumes.isEmpty()) {
        db::DbError e;
        db::Statement rows = database.openQuery(u"rqVol_GetListe1Asc", {}, &e);
        while (rows.next())
            selection += db::volumeKey(db::volumeFromRow(rows).VolID) + u';';
        if (e || rows.error()) {
            cli::err() << "korvane-cli: " << (e ? e.message : rows.error().message) << Qt::endl;
            cli::closeCatalogue(ctx);
            return 1;
        }
    } else {
        // keyNumber can be dereferenced unchecked because the first loop has already refused every
        // value it cannot parse. The volumes keep the order of the command line.
        for (const QString &hex : volumes)
            selection += db::volumeKey(*db::keyNumber(u'V' + hex)) + u';';
    }

    // "-" is standard output; anything else is opened by the core, which refuses the catalogue.
    QString why;
    std::unique_ptr<exporting::ExportOutput> out = files[1] == u"-"
                                                       ? exporting::ExportOutput::standardOutput(&why)
                                                       : exporting::ExportOutput::open(files[1], &database, &why);
    if (!out) {
        cli::err() << "korvane-cli: " << why << Qt::endl;
        cli::closeCatalogue(ctx);
        return 1;
    }
    Progress progress;
    // Set before the handler is installed and cleared only after the previous handler is back, so
    // onInterrupt cannot meet a pointer to a Progress that is gone.
    g_progress = &progress;
    auto previous = std::signal(SIGINT, onInterrupt);
    // The writer works on the device of out, so out has to be declared first and outlive it.
    exporting::ExportWriter writer(out->device());
    exporting::VolumeExporter exporter(database, writer, progress);
    exporter.setListMembers(args.has("archives"));
    const exporting::ExportResult r = exporter.Export(selection);
    std::signal(SIGINT, previous);
    g_progress = nullptr;
    // The export is over, so the catalogue can close on every path from here; what follows needs
    // only the result, the error texts and the output.
    cli::closeCatalogue(ctx);
    // A failed export returns without finish(). An error of the output itself is shown first, and
    // the exporter's text only when there is none.
    if (r == exporting::ExportResult::Failed) {
        const QString writeError = out->writeError();
        cli::err() << "korvane-cli: " << (writeError.isEmpty() ? exporter.errorText() : writeError) << Qt::endl;
        return 1;
    }
    // What a cancel left written is kept, under the name asked for, once it is all there.
    if (!out->finish(&why)) {
        cli::err() << "korvane-cli: " << why << Qt::endl;
        return 1;
    }
    // 130 is 128 plus 2, the number of SIGINT, as shells report an interrupted command. An output
    // that could not be finished has already returned 1, even after a cancel.
    return r == exporting::ExportResult::Cancelled ? 130 : 0;
}

} // namespace
