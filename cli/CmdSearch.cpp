// korvane-cli search FILE PATTERN: the search window's search, one line per entry found:
// name, folder, volume description and key, tab-separated. --json writes one object per
// entry instead, -0 the full path of each followed by NUL; --native turns the paths of
// connected volumes into real paths under the drive's current mount; --exit-status exits 1
// when nothing matched. --min-size, --max-size, --newer, --older and --type add the
// criteria of Criteria.h to the name. Each --also FILE is searched after FILE, read-only;
// with any, each line ends with the catalogue it came from (JSON: "catalogue"), and the
// limit counts the entries of all of them.
#include "cli/CliCommand.h"
#include "cli/CmdDbShared.h"
#include "cli/CmdQuestionShared.h"
#include "cli/Output.h"
#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/common/Texts.h"
#include "core/db/Database.h"
#include "core/db/NodeKey.h"
#include "core/drives/NameCodec.h"
#include "core/search/Criteria.h"
#include "core/search/NameIndexCache.h"
#include "core/search/NameSearch.h"
#include "core/search/ScopeVolume.h"
#include "core/search/ScopedSearch.h"
#include "platform/drives/DriveTable.h"

#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

int run(korvane::AppContext &ctx, const cli::CliArgs &args);
const cli::CliCommand command{
    "search",
    "search FILE PATTERN [--volume HEX] [--limit N] [--min-size SIZE] [--max-size SIZE] [--newer DATE] "
    "[--older DATE] [--type f|d] [--also FILE ...] [--json | -0] [--native] [--exit-status]",
    "find entries by name pattern (the window's search; default limit 3000, 0 for none)",
    {{"volume", 0, "HEX", "search this volume only"},
     {"min-size", 0, "SIZE", "files of at least SIZE (bytes, or with B, KB, MB, GB, TB)"},
     {"max-size", 0, "SIZE", "entries of at most SIZE"},
     {"newer", 0, "DATE", "modified on DATE (YYYY-MM-DD) or later"},
     {"older", 0, "DATE", "modified on DATE (YYYY-MM-DD) or earlier"},
     {"type", 0, "f|d", "files only (f) or folders only (d)"},
     {"also", 0, "FILE", "search this catalogue too, read-only (repeatable)"},
     {"limit", 0, "N", "at most N results (default 3000; 0: no limit)"},
     {"json", 0, nullptr, "one JSON object per entry: name, folder, volume, key, path"},
     {"null", '0', nullptr, "only the full path of each entry, each followed by NUL (for xargs -0)"},
     {"native", 0, nullptr, "paths under the drive's current mount for volumes that are connected"},
     {"exit-status", 0, nullptr, "exit 1 when nothing matched"}},
    run};
const cli::CliRegistration registration(command);

constexpr qint64 kDefaultLimit = 3000;

// Where a volume's files are now: the root of the drive in its stored letter, when that drive
// is a mapped folder or has the volume's serial number.
std::optional<QByteArray> connectedRoot(platform::DriveTable &drives, qint32 volId, const QString &letter)
{
    if (letter.isEmpty() || !letter[0].isLetter() || letter[0].unicode() > 0x7F)
        return std::nullopt;
    const auto drive = drives.drive(char(letter[0].toUpper().unicode()));
    if (!drive || !drive->rootExists || (!drive->mapped && drive->serial != quint32(volId)))
        return std::nullopt;
    return drive->root;
}

// The catalogue folder "c:\photos\2019" under `root`: "/media/disk/photos/2019".
QByteArray nativeFolder(const QByteArray &root, const QString &folder)
{
    QByteArray rest = korvane::nameToBytes(folder.mid(2)).replace('\\', '/');
    QByteArray path = root;
    while (path.endsWith('/'))
        path.chop(1);
    if (!rest.startsWith('/'))
        rest.prepend('/');
    return path + rest;
}

enum class Form { Lines, Json, Null };

// Whether the bytes need nothing of escaped(): printable ASCII without a backslash, the
// form of most names, written as they are.
bool plainAscii(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (c < 0x20 || c > 0x7E || c == '\\')
            return false;
    }
    return true;
}

// The escaped text as UTF-8, what the text stream writes of it.
void appendEscaped(QByteArray &to, const QString &text) { to += cli::escaped(text).toUtf8(); }

// entryKey's text into `to` (room for 9 bytes): "D" or "L", then the number in upper-case
// hexadecimal. Gives its length.
int keyText(char *to, qint32 ficId, bool directory)
{
    char digits[8];
    int n = 0;
    quint32 v = quint32(ficId);
    do {
        digits[n++] = "0123456789ABCDEF"[v & 0xF];
        v >>= 4;
    } while (v);
    int length = 0;
    to[length++] = directory ? 'D' : 'L';
    while (n)
        to[length++] = digits[--n];
    return length;
}

char *put(char *to, QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return to; // an empty array's data may be null, which memcpy must not be given
    std::memcpy(to, bytes.data(), size_t(bytes.size()));
    return to + bytes.size();
}

class Results final : public korvane::search::ScopedSearchSink {
public:
    // `drives` only for --native: the others never read the drive table.
    Results(Form form, platform::DriveTable *drives) : m_form(form), m_drives(drives)
    {
        if (m_form == Form::Lines)
            m_lines.reserve(kBlock + 4096);
    }
    // The catalogue searched next: its drive letters, and its name when lines carry it.
    void setCatalogue(const QHash<qint32, QString> &letters, const std::optional<QString> &name)
    {
        m_letters = letters;
        m_catalogue = name;
        m_catalogueBytes.clear();
        if (name) {
            m_catalogueBytes = "\t";
            appendEscaped(m_catalogueBytes, *name);
        }
    }
    bool volumeStarted(const korvane::search::SearchedVolume &v) override
    {
        m_volumeBytes.clear();
        appendEscaped(m_volumeBytes, v.text);
        m_root = m_drives ? connectedRoot(*m_drives, v.volId, m_letters.value(v.volId)) : std::nullopt;
        return true;
    }
    // Lines are made of the index's bytes; the other forms need the name's text.
    bool takesNameBytes() const override { return m_form == Form::Lines; }
    bool match(const korvane::search::SearchMatch &m) override
    {
        ++m_count;
        if (m.newFolder) {
            m_folder = m_root ? korvane::nameFromBytes(nativeFolder(*m_root, m.folder)) : m.folder;
            if (m_form == Form::Lines) {
                m_folderBytes.resize(0);
                appendEscaped(m_folderBytes, m_folder);
            }
        }
        if (m_form == Form::Lines) {
            // Built as bytes into one block: what the text stream wrote, without a text per
            // line. The line's length is known first, so the block grows once a line and its
            // pieces are copied in (a million lines spent a fifth of their time appending).
            QByteArrayView name;
            if (m.nameUtf8 && plainAscii(*m.nameUtf8)) {
                name = *m.nameUtf8;
            } else {
                m_escapedName = cli::escaped(m.nameUtf8 ? QString::fromUtf8(*m.nameUtf8) : m.name).toUtf8();
                name = m_escapedName;
            }
            char key[9];
            const int keyLength = keyText(key, m.ficId, m.isDirectory);
            const qsizetype at = m_lines.size();
            m_lines.resize(at + name.size() + m_folderBytes.size() + m_volumeBytes.size() + keyLength
                           + m_catalogueBytes.size() + 4);
            char *to = put(m_lines.data() + at, name);
            *to++ = '\t';
            to = put(to, m_folderBytes);
            *to++ = '\t';
            to = put(to, m_volumeBytes);
            *to++ = '\t';
            to = put(to, QByteArrayView(key, keyLength));
            to = put(to, m_catalogueBytes);
            *to = '\n';
            if (m_lines.size() >= kBlock)
                flush();
            return true;
        }
        const QString name = m.nameUtf8 ? QString::fromUtf8(*m.nameUtf8) : m.name;
        // The whole path only for the forms that show it.
        auto path = [&] {
            const QChar separator = m_root ? u'/' : u'\\';
            return m_folder.endsWith(separator) ? m_folder + name : m_folder + separator + name;
        };
        switch (m_form) {
        case Form::Lines: break;
        case Form::Json: {
            cli::JsonLine line;
            line.text("name", name)
                .text("folder", m_folder)
                .text("volume", m.volume.text)
                .text("key", korvane::db::entryKey(m.ficId, m.isDirectory))
                .text("path", path());
            if (m_catalogue)
                line.text("catalogue", *m_catalogue);
            m_out << line.toString() << '\n';
            break;
        }
        case Form::Null: {
            // The exact bytes for xargs -0; escaped only when they would reach a terminal.
            const QString whole = path();
            const QByteArray bytes = m_nullTty ? cli::escaped(whole).toUtf8() : cli::rawBytes(whole);
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()) + 1, stdout); // with its NUL
            break;
        }
        }
        return true;
    }
    // The lines made so far, written after whatever the text stream holds.
    void flush()
    {
        if (m_lines.isEmpty())
            return;
        m_out.flush();
        std::fwrite(m_lines.constData(), 1, size_t(m_lines.size()), stdout);
        m_lines.resize(0); // the block keeps its room
    }
    qint64 count() const { return m_count; }

private:
    static constexpr qsizetype kBlock = 1 << 18;

    Form m_form;
    platform::DriveTable *m_drives;
    QHash<qint32, QString> m_letters;
    std::optional<QString> m_catalogue;
    bool m_nullTty = ::isatty(STDOUT_FILENO) == 1;
    QTextStream &m_out = cli::out();
    std::optional<QByteArray> m_root;
    QString m_folder;
    QByteArray m_volumeBytes, m_folderBytes, m_catalogueBytes, m_lines, m_escapedName;
    qint64 m_count = 0;
};

std::optional<QDate> dateOption(const cli::CliArgs &args, const char *name, int *code)
{
    const auto value = args.value(name);
    if (!value)
        return QDate();
    const QDate d = QDate::fromString(*value, Qt::ISODate);
    if (!d.isValid()) {
        *code = cli::usageError(command, QStringLiteral("'%1' is not a date (YYYY-MM-DD)").arg(*value));
        return std::nullopt;
    }
    return d;
}

// The criteria of the options; nullopt after a usage message.
std::optional<korvane::search::Criteria> criteriaOf(const cli::CliArgs &args, int *code)
{
    using namespace korvane::search;
    Criteria c;
    const auto min = cli::sizeOption(command, args, "min-size", -1, code);
    const auto max = cli::sizeOption(command, args, "max-size", -1, code);
    const auto newer = dateOption(args, "newer", code);
    const auto older = dateOption(args, "older", code);
    if (!min || !max || !newer || !older)
        return std::nullopt;
    if (*min >= 0)
        c.minSize = *min;
    if (*max >= 0)
        c.maxSize = *max;
    c.after = *newer;
    c.before = *older;
    if (const auto type = args.value("type")) {
        if (*type == u"f")
            c.kind = EntryKind::Files;
        else if (*type == u"d")
            c.kind = EntryKind::Folders;
        else
            return *code = cli::usageError(command, QStringLiteral("--type is f (files) or d (folders)")), std::nullopt;
    }
    return c;
}

int run(korvane::AppContext &ctx, const cli::CliArgs &args)
{
    using namespace korvane;
    const QStringList &positional = args.positional;
    std::optional<qint32> onlyVolume;
    qint64 limit = kDefaultLimit;
    if (const auto value = args.value("volume")) {
        onlyVolume = db::keyNumber(QString(u'V' + *value));
        if (!onlyVolume)
            return cli::usageError(command, QStringLiteral("'%1' is not a hexadecimal volume number").arg(*value));
    }
    if (const auto value = args.value("limit")) {
        bool ok = false;
        limit = value->toLongLong(&ok);
        if (!ok || limit < 0)
            return cli::usageError(command, QStringLiteral("'%1' is not a limit").arg(*value));
    }
    int usage = cli::ExitUsage;
    const auto criteria = criteriaOf(args, &usage);
    if (!criteria)
        return usage;
    if (args.has("json") && args.has("null"))
        return cli::usageError(command, QStringLiteral("--json and --null are two different outputs"));
    const Form form = args.has("json") ? Form::Json : args.has("null") ? Form::Null : Form::Lines;
    if (positional.size() != 2)
        return cli::usageError(command);
    const QString &pattern = positional[1];
    db::DbError e;
    const auto search = search::NameSearch::compile(pattern, &e);
    if (!search) {
        cli::err() << "korvane-cli: " << LoadText(text::ErrInvalidPattern) << " : " << pattern << Qt::endl;
        return cli::ExitFailure;
    }
    if (!cli::openCatalogueToRead(ctx, QFileInfo(positional[0]).absoluteFilePath()))
        return cli::ExitFailure;
    db::Database &database = *ctx.catalogue().database();
    const cli::OtherCatalogues others = cli::openOtherCatalogues(args.values("also"), database);
    const bool named = args.has("also");

    // Every catalogue in turn, the first through the program's own index cache; the others'
    // indexes are built in memory and never written beside them.
    struct Searched {
        db::Database *database;
        QString name;
        std::optional<QList<search::ScopeVolume>> volumes;
    };
    QList<Searched> searched{{&database, positional[0], search::scopeVolumes(database, &e)}};
    if (!searched[0].volumes) {
        cli::err() << "korvane-cli: " << e.message << Qt::endl;
        cli::closeCatalogue(ctx);
        return cli::ExitFailure;
    }
    for (size_t k = 0; k < others.databases.size(); ++k) {
        Searched s{others.databases[k].get(), others.names[qsizetype(k)],
                   search::scopeVolumes(*others.databases[k], &e)};
        if (!s.volumes)
            cli::err() << "korvane-cli: " << s.name << ": " << e.message << " (left out)" << Qt::endl;
        else
            searched.append(std::move(s));
    }
    const auto hasVolume = [&](const Searched &s) {
        return std::any_of(s.volumes->begin(), s.volumes->end(),
                           [&](const search::ScopeVolume &v) { return v.volId == *onlyVolume; });
    };
    if (onlyVolume && std::none_of(searched.begin(), searched.end(), hasVolume)) {
        cli::err() << "korvane-cli: no volume " << db::volumeKey(*onlyVolume) << Qt::endl;
        cli::closeCatalogue(ctx);
        return cli::ExitFailure;
    }

    int code = cli::ExitOk;
    Results results(form, args.has("native") ? &ctx.drives() : nullptr);
    search::NameIndexCache privateIndexes;
    privateIndexes.setUseCompanion(false);
    auto outcome = search::ScopedSearchOutcome::Completed;
    for (const Searched &s : searched) {
        if (limit && results.count() >= limit)
            break;
        QList<search::SearchedVolume> scope;
        QHash<qint32, QString> letters;
        for (const auto &v : *s.volumes) {
            if (!onlyVolume || v.volId == *onlyVolume)
                scope.append({v.volId, v.name});
            letters.insert(v.volId, v.letter);
        }
        results.setCatalogue(letters, named ? std::optional<QString>(s.name) : std::nullopt);
        std::optional<search::FileFacts> facts;
        if (criteria->needsFacts()) {
            facts = search::FileFacts::read(*s.database, nullptr, &e);
            if (!facts) {
                cli::err() << "korvane-cli: " << e.message << Qt::endl;
                code = cli::ExitFailure;
                break;
            }
        }
        const search::CriteriaFilter filter(*criteria, facts ? &*facts : nullptr);
        search::NameIndexCache &indexes = s.database == &database ? ctx.nameIndexes() : privateIndexes;
        const size_t room = limit ? size_t(limit - results.count()) : 0;
        outcome = search::searchScope(*s.database, indexes, *search, scope, room, results, &e,
                                      criteria->isEmpty() ? nullptr : &filter, &letters);
        if (outcome == search::ScopedSearchOutcome::NoIndex) {
            cli::err() << "korvane-cli: " << e.message << Qt::endl;
            code = cli::ExitFailure;
            break;
        }
    }
    results.flush();
    cli::out().flush();
    std::fflush(stdout);
    if (code == cli::ExitOk && outcome == search::ScopedSearchOutcome::Completed && results.count() == 0
        && args.has("exit-status"))
        code = cli::ExitFailure;
    cli::closeCatalogue(ctx);
    return code;
}

} // namespace
