// korvane-cli search FILE PATTERN [--volume HEX] [--limit N]: the search window's search,
// one line per entry found: name, folder, volume description and key, tab-separated.
#include "cli/CliCommand.h"
#include "cli/CmdDbShared.h"
#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/common/Texts.h"
#include "core/db/Database.h"
#include "core/db/NodeKey.h"
#include "core/search/NameIndexCache.h"
#include "core/search/NameSearch.h"
#include "core/search/ScopeVolume.h"
#include "core/search/ScopedSearch.h"

#include <QFileInfo>

namespace {

int run(korvane::AppContext &ctx, const QStringList &args);
const cli::CliCommand command{"search", "search FILE PATTERN [--volume HEX] [--limit N]",
                              "find entries by name pattern (the window's search; default limit 3000, 0 for none)",
                              run};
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
                    return cli::usageError(command,
                                           QStringLiteral("'%1' is not a hexadecimal volume number").arg(value));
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
        cli::err() << "korvane-cli: " << LoadText(text::ErrInvalidPattern) << " : " << pattern << Qt::endl;
        return 1;
    }
    if (!cli::openCatalogue(ctx, QFileInfo(positional[0]).absoluteFilePath()))
        return 1;
    db::Database &database = *ctx.catalogue().database();
    int code = 0;
    if (const auto volumes = search::scopeVolumes(database, &e); !volumes) {
        cli::err() << "korvane-cli: " << e.message << Qt::endl;
        code = 1;
    } else {
        QList<search::SearchedVolume> scope;
        for (const auto &v : *volumes)
            if (!onlyVolume || v.volId == *onlyVolume)
                scope.append({v.volId, v.name});
        // One line per match: name, folder, volume description and key.
        class Lines final : public search::ScopedSearchSink {
        public:
            Lines(bool volumeFound, qint32 volume, int &exitCode)
                : m_volumeFound(volumeFound), m_volume(volume), m_code(exitCode)
            {
            }
            bool indexReady() override
            {
                if (m_volumeFound)
                    return true;
                cli::err() << "korvane-cli: no volume " << db::volumeKey(m_volume) << Qt::endl;
                m_code = 1;
                return false;
            }
            bool volumeStarted(const search::SearchedVolume &v) override
            {
                m_volumeText = cli::tsvField(v.text);
                return true;
            }
            bool match(const search::SearchMatch &m) override
            {
                if (m.newFolder)
                    m_folder = cli::tsvField(m.folder);
                m_out << cli::tsvField(m.name) << '\t' << m_folder << '\t' << m_volumeText << '\t'
                      << db::entryKey(m.ficId, m.isDirectory) << '\n';
                return true;
            }

        private:
            bool m_volumeFound;
            qint32 m_volume;
            int &m_code;
            QTextStream &m_out = cli::out();
            QString m_volumeText, m_folder;
        } lines(!onlyVolume || !scope.isEmpty(), onlyVolume.value_or(0), code);
        const auto outcome = search::searchScope(database, ctx.nameIndexes(), *search, scope, size_t(limit), lines, &e);
        if (outcome == search::ScopedSearchOutcome::NoIndex) {
            cli::err() << "korvane-cli: " << e.message << Qt::endl;
            code = 1;
        } else if (outcome == search::ScopedSearchOutcome::Completed) {
            cli::out().flush();
        }
    }
    cli::closeCatalogue(ctx);
    return code;
}

} // namespace
