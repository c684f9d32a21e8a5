/*
 * Reads the size and volume options of the commands that question catalogues and opens the
 * catalogues given beside the first. The option readers stop at the first bad value: they print
 * the usage message, put the exit code in *code and give nullopt, so that the caller can return at
 * once. openOtherCatalogues goes on past a failure instead, and its lists may be shorter than the
 * paths it was given.
 */
#include "cli/CmdQuestionShared.h"

#include "core/catalogue/FailureText.h"
#include "core/common/Texts.h"
#include "core/db/Database.h"
#include "core/db/NodeKey.h"
#include "core/search/Criteria.h"

#include <QFileInfo>

namespace cli {

std::optional<qint64> sizeOption(const CliCommand &c, const CliArgs &args, const char *name, qint64 fallback, int *code)
{
    const auto value = args.value(name);
    // The fallback stands only for an absent option; search passes -1 to tell that case from a
    // size of 0.
    if (!value)
        return fallback;
    if (const auto bytes = korvane::search::parseSize(*value))
        return bytes;
    *code = usageError(c, QStringLiteral("'%1' is not a size (a number, then B, KB, MB, GB or TB)").arg(*value));
    return std::nullopt;
}

std::optional<QList<qint32>> volumeOption(const CliCommand &c, const CliArgs &args, const char *name, int *code)
{
    // Without the option the list comes back empty, which is a valid answer and not the nullopt of
    // a bad value.
    QList<qint32> out;
    for (const QString &v : args.values(name)) {
        const auto id = korvane::db::keyNumber(QString(u'V' + v));
        if (!id) {
            *code = usageError(c, QStringLiteral("'%1' is not a hexadecimal volume number").arg(v));
            return std::nullopt;
        }
        out.append(*id);
    }
    return out;
}

OtherCatalogues openOtherCatalogues(const QStringList &paths, const korvane::db::Database &first)
{
    using namespace korvane;
    OtherCatalogues out;
    for (const QString &path : paths) {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        db::DbError e;
        std::unique_ptr<db::Database> other;
        // Tested before opening, so that the first catalogue is not opened and questioned a second
        // time.
        if (db::isCatalogueFile(first, absolute))
            e = db::DbError{db::DbError::SameFile, QStringLiteral("it is the first catalogue")};
        else
            other = db::Database::openReadOnly(absolute, &e);
        if (!other) {
            err() << "korvane-cli: " << withReason(LoadText(text::ErrCantOpenFile) + QStringLiteral(" : ") + path, e)
                  << " (left out)" << Qt::endl;
            continue;
        }
        // Database and name are added together, which keeps one index valid for both lists.
        out.databases.push_back(std::move(other));
        out.names.append(path);
    }
    return out;
}

} // namespace cli
