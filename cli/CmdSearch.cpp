// korvane-cli search FILE PATTERN [--volume HEX] [--limit N]: the search window's search,
// one line per entry found: name, folder, volume description and key, tab-separated.
#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/common/Texts.h"
#include "cli/CliCommand.h"
#include "cli/CmdDbShared.h"
#include "core/db/Database.h"
#include "core/db/NodeKey.h"
#include "core/search/FolderPaths.h"
#include "core/search/NameIndex.h"
#include "core/search/NameIndexCache.h"
#include "core/search/NameSearch.h"
#include "core/search/ScopeVolume.h"

#include <QFileInfo>

namespace {

int run(korvane::AppContext &ctx, const QStringList &args);
const cli::CliCommand command{"search", "search FILE PATTERN [--volume HEX] [--limit N]",
                              "find entries by name pattern (the window's search; default limit 3000, 0 for none)", run};
const cli::CliRegistration registration(command);

constexpr qint64 kDefaultLimit = 3000;

int run(korvane::AppContext &ctx, const QStringList &args)
{
    using namespace korvane;
    QStringList positional;
    std::optional<qint32> onlyVolume;
    qint64 limit = kDefaultLimit;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == u"--volume" || a == u"--limit") {
            if (i + 1 >= args.size())
                return cli::usageError(command, QStringLiteral("%1 needs a value").arg(a));
            const QString value = args[++i];
            if (a == u"--volume") {
                onlyVolume = db::keyNumber(QString(u'V' + value));
                if (!onlyVolume)
                    return cli::usageError(command, QStringLiteral("'%1' is not a hexadecimal volume number").arg(value));
            } else {
                bool ok = false;
                limit = value.toLongLong(&ok);
                if (!ok || limit < 0)
                    return cli::usageError(command, QStringLiteral("'%1' is not a limit").arg(value));
            }
        } else {
            positional << a;
        }
    }
    if (positional.size() != 2)
        return cli::usageError(command);
    const QString &pattern = positional[1];
    db::DbError e;
    const auto search = search::NameSearch::compile(pattern, &e);
    if (!search) {
        cli::err() << "korvane-cli: " << LoadText(1616) << " : " << pattern << Qt::endl;
        return 1;
    }
    if (!cli::openCatalogue(ctx, QFileInfo(positional[0]).absoluteFilePath()))
        return 1;
    db::Database &database = *ctx.catalogue().database();
    int code = 0;
    auto volumes = search::scopeVolumes(database, &e);
    std::shared_ptr<const search::NameIndex> index;
    if (volumes)
        index = ctx.nameIndexes().indexFor(database, nullptr, &e);
    if (!index) {
        cli::err() << "korvane-cli: " << e.message << Qt::endl;
        code = 1;
    } else if (onlyVolume && std::none_of(volumes->begin(), volumes->end(), [&](const auto &v) { return v.volId == *onlyVolume; })) {
        cli::err() << "korvane-cli: no volume " << db::volumeKey(*onlyVolume) << Qt::endl;
        code = 1;
    } else {
        QHash<qint32, QString> letters;
        for (const auto &v : *volumes)
            letters.insert(v.volId, v.letter);
        search::FolderPaths paths(*index, letters);
        QTextStream &out = cli::out();
        qint64 left = limit ? limit : -1;
        for (const auto &v : *volumes) {
            if (onlyVolume && v.volId != *onlyVolume)
                continue;
            if (left == 0)
                break;
            const QString volumeText = cli::tsvField(v.name);
            qint32 folderOf = 0;
            QString folder;
            const auto hits = search->inVolume(*index, v.volId, left > 0 ? size_t(left) : 0);
            for (size_t k = 0; k < hits.size(); ++k) {
                const quint32 entry = hits[k];
                // Entries come grouped by folder: its text is made once per group.
                if (k == 0 || index->parentId(entry) != folderOf) {
                    folderOf = index->parentId(entry);
                    folder = cli::tsvField(paths.folderOf(entry, v.volId));
                }
                out << cli::tsvField(index->nameText(entry)) << '\t' << folder << '\t' << volumeText << '\t'
                    << db::entryKey(index->ficId(entry), index->isDirectory(entry)) << '\n';
            }
            if (left > 0)
                left -= qint64(hits.size());
        }
        out.flush();
    }
    cli::closeCatalogue(ctx);
    return code;
}

} // namespace
