#include "core/db/Database.h"

#include "core/common/Progress.h"
#include "core/common/Texts.h"
#include "core/db/Schema.h"
#include "core/db/Transaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::db {

namespace {

struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool valid = false;
    bool operator==(const FileIdentity &o) const { return valid && o.valid && dev == o.dev && ino == o.ino; }
};

FileIdentity identityOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {st.st_dev, st.st_ino, true};
}

// Identity of each open Database's file, taken when it was locked: the path may have been
// unlinked or replaced since, the open file has not.
QHash<const Database *, FileIdentity> &identities()
{
    static QHash<const Database *, FileIdentity> map;
    return map;
}

bool syncPath(const QString &path, bool directory)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | (directory ? O_DIRECTORY : 0) | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The text of a query compared as the engine reads it: blanks run together, letter case and
// the closing semicolons ignored.
QString normalisedQuery(QStringView text)
{
    QString s = text.toString().simplified().toLower();
    while (s.endsWith(u';') || s.endsWith(u' '))
        s.chop(1);
    return s;
}

// The program's stored queries by lower-case name: their texts as written, and as translated
// for the engine. A catalogue stores the written form, so every open compares with those
// first; the translations are made only when a stored text is not one of them.
using KnownForms = QHash<QString, QStringList>;

const KnownForms &knownWrittenTexts()
{
    static const KnownForms known = [] {
        KnownForms k;
        for (const StoredQuery &q : storedQueries())
            k[QString::fromLatin1(q.name).toLower()] << normalisedQuery(QString::fromLatin1(q.text));
        return k;
    }();
    return known;
}

const KnownForms &knownTranslatedTexts()
{
    static const KnownForms known = [] {
        KnownForms k;
        for (const StoredQuery &q : storedQueries()) {
            QStringList &forms = k[QString::fromLatin1(q.name).toLower()];
            if (const auto t = translateQuery(QString::fromLatin1(q.text)))
                forms << normalisedQuery(t->sql);
        }
        return k;
    }();
    return known;
}

QString versionMessage()
{
    try {
        return LoadText(text::ErrFileTooRecent);
    } catch (const TextError &) {
        return QStringLiteral("The version of this file is too recent");
    }
}

// A Long, Integer, Byte... parameter as the engine would take it: integral and in range.
bool convertParameter(const QVariant &given, const QString &type, QVariant &out, QString &why)
{
    const QString t = type.toLower();
    auto integral = [&](qint64 low, qint64 high) {
        bool ok = false;
        qint64 v = 0;
        if (given.typeId() == QMetaType::Bool) {
            v = given.toBool() ? -1 : 0;
            ok = true;
        } else if (given.typeId() == QMetaType::Double || given.typeId() == QMetaType::Float) {
            const double d = given.toDouble();
            ok = d == double(qint64(d));
            v = qint64(d);
        } else {
            v = given.toString().trimmed().toLongLong(&ok);
        }
        if (!ok || v < low || v > high) {
            why = QStringLiteral("must be a whole number from %1 to %2").arg(low).arg(high);
            return false;
        }
        out = QVariant::fromValue(v);
        return true;
    };
    if (!given.isValid() || given.isNull()) {
        out = QVariant();
        return true;
    }
    if (t == u"long" || t == u"int" || t == u"counter")
        return integral(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
    if (t == u"integer" || t == u"short")
        return integral(std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max());
    if (t == u"byte")
        return integral(0, 255);
    if (t == u"bit" || t == u"yesno" || t == u"boolean") {
        if (given.typeId() == QMetaType::Bool) {
            out = QVariant::fromValue<qint64>(given.toBool() ? -1 : 0);
            return true;
        }
        if (!integral(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()))
            return false;
        out = QVariant::fromValue<qint64>(out.toLongLong() != 0 ? -1 : 0);
        return true;
    }
    if (t == u"double" || t == u"single" || t == u"currency" || t == u"ieeedouble" || t == u"ieeesingle") {
        bool ok = false;
        const double d = given.toString().trimmed().toDouble(&ok);
        if (given.typeId() == QMetaType::Double || given.typeId() == QMetaType::Float
            || given.typeId() == QMetaType::Int || given.typeId() == QMetaType::LongLong) {
            out = given.toDouble();
            return true;
        }
        if (!ok) {
            why = QStringLiteral("must be a number");
            return false;
        }
        out = d;
        return true;
    }
    if (t == u"datetime" || t == u"date") {
        out = given.typeId() == QMetaType::QDateTime ? given : QVariant(given.toString());
        return true;
    }
    out = given.toString();
    return true;
}

} // namespace

bool isKnownQueryText(QStringView name, QStringView text)
{
    // The program's own text under its own name, byte for byte, as a catalogue stores it.
    for (const StoredQuery &q : storedQueries()) {
        if (name == QLatin1String(q.name) && text == QLatin1String(q.text))
            return true;
    }
    const QString form = normalisedQuery(text);
    const QString key = name.toString().toLower();
    const auto holds = [&](const KnownForms &known) {
        const auto it = known.constFind(key);
        if (it != known.constEnd())
            return it->contains(form);
        // A name of its own may carry one of the program's texts, which it then runs.
        return std::any_of(known.begin(), known.end(), [&](const QStringList &forms) { return forms.contains(form); });
    };
    return holds(knownWrittenTexts()) || holds(knownTranslatedTexts());
}

bool checkForeignCode(Connection &c, DbError *error)
{
    clear(error);
    DbError e;
    {
        Statement st = c.prepare(
            QStringLiteral("SELECT type, name, coalesce(sql, '') FROM sqlite_schema "
                           "WHERE type IN ('trigger', 'view') OR upper(substr(sql, 1, 14)) = 'CREATE VIRTUAL' "
                           "ORDER BY rowid LIMIT 1"),
            &e);
        if (!st.isValid())
            return fail(error, e.code, e.message, e.engineCode);
        if (st.next())
            return fail(
                error, DbError::Refused,
                QStringLiteral("%1 holds a %2 (%3) that is not part of a catalogue")
                    .arg(c.path(), st.text(0) == u"table" ? QStringLiteral("virtual table") : st.text(0), st.text(1)),
                SQLITE_AUTH, st.text(1));
        if (st.error())
            return fail(error, st.error().code, st.error().message, st.error().engineCode);
    }
    Statement has = c.prepare(
        QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'vdb_Queries'"), &e);
    if (!has.isValid() || !has.next())
        return fail(error, e ? e.code : has.error().code, e ? e.message : has.error().message);
    if (has.int64(0) == 0)
        return true; // no stored queries: each one run is then not found
    has = Statement();
    Statement q = c.prepare(QStringLiteral("SELECT Name, Sql FROM vdb_Queries ORDER BY Position"), &e);
    if (!q.isValid())
        return fail(error, e.code, e.message, e.engineCode);
    while (q.next()) {
        if (!isKnownQueryText(q.text(0), q.text(1)))
            return fail(
                error, DbError::ForeignQuery,
                QStringLiteral("the stored query %1 of %2 is not one of the program's").arg(q.text(0), c.path()),
                SQLITE_AUTH, q.text(0));
    }
    if (q.error())
        return fail(error, q.error().code, q.error().message, q.error().engineCode);
    return true;
}

Database::Database(QString path) : m_path(std::move(path)) {}

Database::~Database()
{
    close();
    identities().remove(this);
}

bool Database::lock(DbError *error)
{
    // Exclusive mode keeps every lock once taken; an empty exclusive transaction takes the
    // write lock now, so the file is ours from the open on and not from the first write.
    if (!m_connection.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE; PRAGMA cache_size = -65536"), error))
        return false;
    DbError e;
    // A file this user cannot write is only read: the shared lock, kept the same way, keeps
    // writers out while it is open, and nothing is written into it.
    const QString take = m_connection.isReadOnly() ? QStringLiteral("SELECT count(*) FROM sqlite_schema")
                                                   : QStringLiteral("BEGIN EXCLUSIVE; COMMIT");
    if (!m_connection.exec(take, &e)) {
        if (m_connection.inTransaction())
            m_connection.exec(QStringLiteral("ROLLBACK"));
        if (error)
            *error = e;
        return false;
    }
    identities().insert(this, identityOf(m_path));
    return true;
}

SideReadStamp Database::sideReadStamp() const
{
    const auto it = identities().constFind(this);
    if (!m_connection.isOpen() || m_connection.inTransaction() || it == identities().constEnd() || !it->valid)
        return {};
    QByteArray header = m_connection.fileHeader();
    // Bytes 18 and 19 are 1 for a rollback journal, 2 for a write-ahead log.
    if (header.size() != 100 || header[18] != 1 || header[19] != 1)
        return {};
    return {m_path, quint64(it->dev), quint64(it->ino), std::move(header)};
}

std::unique_ptr<Database> Database::open(const QString &path, DbError *error) { return openIn(path, false, error); }

std::unique_ptr<Database> Database::openReadOnly(const QString &path, DbError *error)
{
    return openIn(path, true, error);
}

std::unique_ptr<Database> Database::openIn(const QString &path, bool readOnly, DbError *error)
{
    clear(error);
    // SQLite takes an empty file for an empty database and would write a header into it
    // when locking; an empty file is no catalogue, and stays empty.
    const QFileInfo info(path);
    if (info.exists() && info.isFile() && info.size() == 0)
        return fail(error, DbError::NotADatabase, QStringLiteral("%1 is empty").arg(path)), nullptr;
    std::unique_ptr<Database> db(new Database(info.absoluteFilePath()));
    db->m_readOnly = readOnly;
    if (!db->reopen(error))
        return nullptr;
    if (!CheckFileVersion(db->m_connection, error))
        return nullptr;
    return db;
}

bool Database::reopen(DbError *error)
{
    clear(error);
    m_translated.clear();
    if (!m_connection.open(m_path, m_readOnly ? Connection::Mode::ReadOnly : Connection::Mode::ReadWrite, error))
        return false;
    if (!lock(error)) {
        m_connection.close();
        return false;
    }
    return true;
}

bool Database::requireWritable(DbError *error) const
{
    clear(error);
    if (!isOpen())
        return fail(error, DbError::Engine, QStringLiteral("no catalogue is open"));
    if (m_connection.isReadOnly())
        return fail(error, DbError::ReadOnly, QStringLiteral("%1 is read-only").arg(m_path), SQLITE_READONLY);
    return true;
}

bool Database::takeWholeSizes(DbError *error)
{
    if (!requireWritable(error))
        return false;
    // A fixed program statement on the schema table, which the authorizer keeps from the file's own code.
    Connection::Trusted trusted(m_connection);
    return widenFileSizes(m_connection, error);
}

bool Database::updateStatistics(DbError *error)
{
    if (!requireWritable(error))
        return false;
    // The program's own statement on the engine's statistics table, which the authorizer
    // otherwise keeps from any statement. Each index is sampled, not read through: the plans
    // need the rough shape (entries per folder, per volume), not exact counts.
    Connection::Trusted trusted(m_connection);
    return m_connection.exec(QStringLiteral("PRAGMA analysis_limit = 2000; ANALYZE main"), error);
}

bool Database::close(DbError *error)
{
    m_translated.clear();
    if (!m_connection.close(error))
        return false;
    identities().remove(this);
    return true;
}

QStringList Database::queryNames(DbError *error)
{
    QStringList names;
    Statement st = m_connection.prepare(QStringLiteral("SELECT Name FROM vdb_Queries ORDER BY Position"), error);
    while (st.next())
        names << st.text(0);
    if (st.error() && error)
        *error = st.error();
    return names;
}

std::optional<QString> Database::queryText(QStringView name, DbError *error)
{
    Statement st = m_connection.prepare(QStringLiteral("SELECT Sql FROM vdb_Queries WHERE Name = :name COLLATE NOCASE"),
                                        error);
    if (!st.isValid())
        return std::nullopt;
    st.bind(":name", name.toString());
    if (st.next())
        return st.text(0);
    if (st.error()) {
        if (error)
            *error = st.error();
    } else {
        fail(error, DbError::NotFound, QStringLiteral("no stored query named %1").arg(name));
    }
    return std::nullopt;
}

const TranslatedQuery *Database::translated(QStringView name, DbError *error)
{
    clear(error);
    const QString key = name.toString().toLower();
    auto it = m_translated.constFind(key);
    if (it == m_translated.constEnd()) {
        const auto text = queryText(name, error);
        if (!text)
            return nullptr;
        if (!isKnownQueryText(name, *text)) {
            fail(error, DbError::ForeignQuery,
                 QStringLiteral("the stored query %1 of %2 is not one of the program's").arg(name, m_path), SQLITE_AUTH,
                 name.toString());
            return nullptr;
        }
        auto translated = translateQuery(*text, error);
        if (!translated) {
            if (error)
                error->message = QStringLiteral("%1: %2").arg(name, error->message);
            return nullptr;
        }
        it = m_translated.insert(key, *translated);
    }
    return &*it;
}

std::optional<bool> Database::returnsRows(QStringView name, DbError *error)
{
    const TranslatedQuery *q = translated(name, error);
    if (!q)
        return std::nullopt;
    return q->returnsRows;
}

Statement Database::prepareQuery(QStringView name, const QueryParams &params, bool wantRows, DbError *error)
{
    const TranslatedQuery *found = translated(name, error);
    if (!found)
        return {};
    const TranslatedQuery q = *found;
    if (q.returnsRows != wantRows) {
        fail(error, DbError::InvalidArgument,
             wantRows ? QStringLiteral("%1 is an action query").arg(name)
                      : QStringLiteral("%1 returns rows").arg(name));
        return {};
    }
    for (const auto &given : params) {
        const bool declared = std::any_of(q.parameters.begin(), q.parameters.end(), [&](const QueryParameter &p) {
            return p.name.compare(given.first, Qt::CaseInsensitive) == 0;
        });
        if (!declared) {
            fail(error, DbError::InvalidArgument, QStringLiteral("%1 has no parameter %2").arg(name, given.first));
            return {};
        }
    }
    Statement st = m_connection.prepare(q.sql, error);
    if (!st.isValid())
        return {};
    for (const QueryParameter &p : q.parameters) {
        auto given = std::find_if(params.begin(), params.end(),
                                  [&](const auto &g) { return g.first.compare(p.name, Qt::CaseInsensitive) == 0; });
        if (given == params.end()) {
            fail(error, DbError::InvalidArgument, QStringLiteral("%1 needs the parameter %2").arg(name, p.name));
            return {};
        }
        QVariant value;
        QString why;
        if (!convertParameter(given->second, p.type, value, why)) {
            fail(error, DbError::InvalidArgument, QStringLiteral("%1: parameter %2 %3").arg(name, p.name, why));
            return {};
        }
        const QByteArray bindName = ':' + p.name.toUtf8();
        // A declared parameter the text never uses is legal; there is nothing to bind then.
        if (st.parameterIndex(bindName.constData()) > 0 && !st.bind(bindName.constData(), value)) {
            if (error)
                *error = st.error();
            return {};
        }
    }
    return st;
}

Statement Database::openQuery(QStringView name, const QueryParams &params, DbError *error)
{
    return prepareQuery(name, params, true, error);
}

bool Database::executeQuery(QStringView name, const QueryParams &params, DbError *error, qint64 *changed)
{
    if (!requireWritable(error))
        return false;
    Statement st = prepareQuery(name, params, false, error);
    if (!st.isValid())
        return false;
    if (!st.exec()) {
        if (error)
            *error = st.error();
        return false;
    }
    if (changed)
        *changed = m_connection.changes();
    return true;
}

std::optional<qint64> Database::countQuery(QStringView name, const QueryParams &params, DbError *error)
{
    Statement st = openQuery(name, params, error);
    if (!st.isValid())
        return std::nullopt;
    if (!st.next()) {
        if (error)
            *error = st.error() ? st.error() : DbError{DbError::Engine, QStringLiteral("%1 gave no row").arg(name)};
        return std::nullopt;
    }
    return st.int64(0);
}

QVariant Database::property(const QString &name, DbError *error)
{
    Statement st = m_connection.prepare(QStringLiteral("SELECT Value FROM vdb_Properties WHERE Name = :name"), error);
    if (!st.isValid())
        return {};
    st.bind(":name", name);
    if (st.next())
        return st.value(0);
    if (st.error() && error)
        *error = st.error();
    return {};
}

// --- File routines -----------------------------------------------------------------------

bool CheckFileVersion(Connection &c, DbError *error)
{
    clear(error);
    auto notCatalogue = [&](const QString &why) { return fail(error, DbError::NotADatabase, why); };
    {
        DbError e;
        Statement st = c.prepare(
            QStringLiteral("SELECT (SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'Fichiers' "
                           "COLLATE NOCASE), "
                           "(SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'vdb_Properties'), "
                           "(SELECT application_id FROM pragma_application_id)"),
            &e);
        if (!st.isValid() || !st.next())
            return notCatalogue(st.error() ? st.error().message : e.message);
        if (st.int64(0) == 0)
            return notCatalogue(QStringLiteral("%1 is not a catalogue").arg(c.path()));
        const qint64 appId = st.int64(2);
        if (appId != 0 && appId != ApplicationId)
            return notCatalogue(QStringLiteral("%1 belongs to another program").arg(c.path()));
        const bool hasProperties = st.int64(1) != 0;
        st = Statement();
        if (!checkForeignCode(c, error))
            return false;
        if (hasProperties) {
            Statement prop = c.prepare(
                QStringLiteral("SELECT Value, typeof(Value) FROM vdb_Properties WHERE Name = :name"), &e);
            if (!prop.isValid())
                return fail(error, e.code, e.message, e.engineCode);
            prop.bind(":name", QString::fromLatin1(VersionProperty));
            if (prop.next()) {
                if (prop.text(1) == u"integer" && prop.int64(0) == FormatVersion)
                    return true;
                return fail(error, DbError::VersionTooRecent, versionMessage());
            }
            if (prop.error())
                return fail(error, prop.error().code, prop.error().message, prop.error().engineCode);
        }
    }
    // No version yet: the file is marked as version 1.
    if (c.isReadOnly())
        return fail(error, DbError::ReadOnly,
                    QStringLiteral("%1 is read-only and has no version mark yet").arg(c.path()), SQLITE_READONLY);
    Transaction tx(c, error);
    if (!tx.isActive())
        return false;
    const QString propertiesTable = schemaStatements().at(schemaStatements().size() - 2);
    if (!c.exec(QString(propertiesTable)
                    .replace(QStringLiteral("CREATE TABLE"), QStringLiteral("CREATE TABLE IF NOT EXISTS")),
                error))
        return false;
    if (!setLongProperty(c, QString::fromLatin1(VersionProperty), FormatVersion, error))
        return false;
    return tx.commit(error);
}

namespace {

// Another program holds the file when its write lock cannot be had.
bool heldElsewhere(const QString &path)
{
    Connection probe;
    if (!probe.open(path, Connection::Mode::ReadWrite))
        return false;
    DbError e;
    if (probe.exec(QStringLiteral("BEGIN EXCLUSIVE"), &e)) {
        probe.exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    return e.code == DbError::Locked;
}

bool renumberZeroVolume(Database &db, DbError *error)
{
    Connection &c = db.connection();
    Statement max = c.prepare(
        QStringLiteral("SELECT max(Volumes.VolID), (SELECT count(*) FROM Volumes WHERE VolID = 0) FROM Volumes"),
        error);
    if (!max.isValid() || !max.next())
        return fail(error, DbError::Renumbering, max.error().message, max.error().engineCode);
    if (max.isNull(0))
        return true; // no volumes
    const qint64 largest = max.int64(0);
    const bool hasZero = max.int64(1) > 0;
    max = Statement();
    qint64 next = largest + 1;
    if (hasZero && next > std::numeric_limits<qint32>::max()) {
        // No larger 32-bit number: take the smallest positive one that is free.
        Statement free = c.prepare(
            QStringLiteral("SELECT CASE WHEN NOT EXISTS (SELECT 1 FROM Volumes WHERE VolID = 1) THEN 1 ELSE "
                           "(SELECT min(v.VolID) + 1 FROM Volumes v WHERE v.VolID >= 1 AND v.VolID < 2147483647 "
                           "AND NOT EXISTS (SELECT 1 FROM Volumes w WHERE w.VolID = v.VolID + 1)) END"),
            error);
        if (!free.isValid() || !free.next() || free.isNull(0))
            return fail(error, DbError::Renumbering, QStringLiteral("no free volume number is left"));
        next = free.int64(0);
    }
    if (!hasZero)
        return true; // nothing to write: a file that cannot be written opens too
    Statement upd = c.prepare(QStringLiteral("UPDATE Volumes SET VolID = :next WHERE VolID = 0"), error);
    if (!upd.isValid())
        return fail(error, DbError::Renumbering, error ? error->message : QString());
    upd.bind(":next", next);
    if (!upd.exec())
        return fail(error, DbError::Renumbering, upd.error().message, upd.error().engineCode);
    return true;
}

} // namespace

bool CreateDatabaseFile(const QString &path, DbError *error, const Database *open)
{
    clear(error);
    if (path.isEmpty())
        return fail(error, DbError::InvalidArgument, QStringLiteral("no file name"));
    const FileIdentity target = identityOf(path);
    if (open && open->isOpen() && target == identities().value(open))
        return fail(error, DbError::SameFile, QStringLiteral("%1 is the catalogue that is open").arg(path));
    if (target.valid && heldElsewhere(path))
        return fail(error, DbError::Locked, QStringLiteral("%1 is in use by another program").arg(path));
    // A file its user may not write is not replaced by removing it from a writable folder.
    if (target.valid && ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) != 0
        && (errno == EACCES || errno == EROFS || errno == EPERM))
        return fail(error, DbError::ReadOnly, QStringLiteral("%1 is read-only").arg(path), SQLITE_READONLY);
    // The old file goes with its journal: a journal left behind would be played back into
    // the new file when it is first opened.
    QFile::remove(path);
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    // A file that stays (a sticky folder, another owner) would be opened and written into.
    struct stat left {};
    if (::lstat(QFile::encodeName(path).constData(), &left) == 0)
        return fail(error, DbError::Io, QStringLiteral("cannot replace %1").arg(path));

    Connection c;
    if (!c.open(path, Connection::Mode::CreateOrOpen, error))
        return false;
    {
        Transaction tx(c, error);
        if (!tx.isActive())
            return false;
        if (!buildSchema(c, error) || !tx.commit(error))
            return false;
    }
    return c.close(error);
}

bool isCatalogueFile(const Database &db, const QString &path)
{
    const FileIdentity target = identityOf(path);
    if (target == identities().value(&db) || target == identityOf(db.path()))
        return true;
    // The name the catalogue was opened by, and the file it names through any link: the
    // engine keeps its journal beside the latter.
    const QFileInfo given(path);
    const FileIdentity folder = identityOf(given.absolutePath());
    const QString canonical = QFileInfo(db.path()).canonicalFilePath();
    for (const QString &name : {db.path(), canonical}) {
        if (name.isEmpty())
            continue;
        const QFileInfo own(name);
        const bool sameFolder = folder == identityOf(own.absolutePath());
        for (const char *suffix : CatalogueCompanionSuffixes) {
            const QString companion = name + QLatin1String(suffix);
            if (target == identityOf(companion))
                return true;
            if (sameFolder && given.fileName() == own.fileName() + QLatin1String(suffix))
                return true;
        }
        if (sameFolder && given.fileName() == own.fileName())
            return true;
    }
    return false;
}

bool OpenDatabaseFile(std::unique_ptr<Database> &current, const QString &path, DbError *error)
{
    clear(error);
    // The file that is open already: the trial open would find it locked by ourselves.
    if (current && current->isOpen() && identityOf(path) == identities().value(current.get()))
        current.reset();
    std::unique_ptr<Database> trial = Database::open(path, error);
    if (!trial)
        return false;
    if (trial->connection().isReadOnly()) {
        Statement zero = trial->connection().prepare(QStringLiteral("SELECT count(*) FROM Volumes WHERE VolID = 0"),
                                                     error);
        if (!zero.isValid() || !zero.next())
            return false;
        if (zero.int64(0) > 0)
            return fail(error, DbError::ReadOnly,
                        QStringLiteral("%1 is read-only, and a volume in it needs a number of its own").arg(path),
                        SQLITE_READONLY);
    }
    if (current)
        current->close(); // errors ignored: the new file replaces it anyway
    current = std::move(trial);
    return renumberZeroVolume(*current, error);
}

bool OpenDatabaseFileToRead(std::unique_ptr<Database> &current, const QString &path, DbError *error)
{
    clear(error);
    // The file that is open already is held by ourselves: the full open reopens it.
    if (!current || !current->isOpen() || identityOf(path) != identities().value(current.get())) {
        std::unique_ptr<Database> trial = Database::openReadOnly(path);
        if (trial) {
            Statement zero = trial->connection().prepare(
                QStringLiteral("SELECT count(*) FROM Volumes WHERE VolID = 0"));
            const bool nothingToWrite = zero.isValid() && zero.next() && zero.int64(0) == 0;
            zero = Statement();
            if (nothingToWrite) {
                if (current)
                    current->close(); // errors ignored, as in the full open
                current = std::move(trial);
                return true;
            }
        }
    }
    // A version mark to add, a volume to renumber, or a failure whose reason and message
    // are the full open's own.
    return OpenDatabaseFile(current, path, error);
}

bool CloseDatabase(std::unique_ptr<Database> &current, DbError *error)
{
    clear(error);
    if (!current)
        return true;
    if (!current->close(error))
        return false;
    current.reset();
    return true;
}

namespace {
int progressCallback(void *p)
{
    auto *progress = static_cast<Progress *>(p);
    progress->yield();
    return progress->cancelled() ? 1 : 0;
}

// Rows of each table and entries of each index, by name; nullopt when a count fails.
std::optional<QHash<QString, qint64>> countEntries(Connection &c, DbError *error)
{
    // Names come from the file's schema, which the open has checked; the program's own
    // statements (they name the engine's schema table and walk indexes by name).
    Connection::Trusted trusted(c);
    QList<QPair<QString, QString>> trees; // name, table
    {
        Statement list = c.prepare(
            QStringLiteral("SELECT name, tbl_name FROM sqlite_schema WHERE type IN ('table', 'index') "
                           "AND substr(name, 1, 7) <> 'sqlite_' ORDER BY rowid"),
            error);
        if (!list.isValid())
            return std::nullopt;
        while (list.next())
            trees << qMakePair(list.text(0), list.text(1));
        if (list.error())
            return fail(error, list.error().code, list.error().message, list.error().engineCode), std::nullopt;
    }
    QHash<QString, qint64> counts;
    for (const auto &[name, table] : trees) {
        auto quoted = [](QString n) { return u'"' + n.replace(u'"', QStringLiteral("\"\"")) + u'"'; };
        // Through an index by name the engine walks that index's tree rather than the table's.
        const QString sql =
            name == table ? QStringLiteral("SELECT count(*) FROM %1").arg(quoted(table))
                          : QStringLiteral("SELECT count(*) FROM %1 INDEXED BY %2").arg(quoted(table), quoted(name));
        Statement count = c.prepare(sql, error);
        if (!count.isValid())
            return std::nullopt;
        if (!count.next())
            return fail(error, DbError::NotADatabase,
                        QStringLiteral("the compacted copy is damaged: %1").arg(count.error().message)),
                   std::nullopt;
        counts.insert(name + u'\t' + table, count.int64(0));
    }
    return counts;
}

// The checks a compacted copy passes before it replaces the catalogue: every page of every
// table and index is read (the engine refuses a damaged page), every tree holds as many
// entries as the same tree of the catalogue, and every file row's volume exists. What
// integrity_check adds, row by row (CHECK constraints, each index entry matched to its row),
// the catalogue's rows passed when they were written, and the engine copies them as they
// are; it costs several times the copy.
bool checkCopy(const QString &path, const QHash<QString, qint64> &expected, DbError *error)
{
    Connection copy;
    if (!copy.open(path, Connection::Mode::ReadWrite, error))
        return false;
    // Statistics of the copy as it is, so the compacted file plans its folder reads well
    // from its first open on (see Database::updateStatistics).
    {
        Connection::Trusted trusted(copy);
        if (!copy.exec(QStringLiteral("PRAGMA analysis_limit = 2000; ANALYZE main"), error))
            return false;
    }
    const auto counts = countEntries(copy, error);
    if (!counts)
        return false;
    if (*counts != expected)
        return fail(error, DbError::NotADatabase, QStringLiteral("the compacted copy lacks rows of the catalogue"));
    Statement fk = copy.prepare(QStringLiteral("PRAGMA foreign_key_check"), error);
    if (!fk.isValid())
        return false;
    if (fk.next())
        return fail(error, DbError::NotADatabase,
                    QStringLiteral("the compacted copy breaks the relation of its tables"));
    fk = Statement();
    return copy.close(error);
}
} // namespace

namespace {

// The name of a compaction's copy of `fileName`, for QTemporaryFile.
QString compactTemplate(const QFileInfo &catalogue)
{
    return catalogue.absolutePath() + QStringLiteral("/.") + catalogue.fileName() + QStringLiteral(".compact-XXXXXX");
}

// Copies left by compactions of the same catalogue that were killed. Only what is provably
// ours goes: our name pattern, a regular file of this user, on the catalogue's file system,
// and no engine lock on it (a compaction that runs keeps its copy locked while it writes).
void removeStaleCopies(const QFileInfo &catalogue, dev_t device)
{
    const QRegularExpression own(QStringLiteral("^\\.%1\\.compact-[A-Za-z0-9]{6}(-journal)?$")
                                     .arg(QRegularExpression::escape(catalogue.fileName())));
    const QDir folder(catalogue.absolutePath());
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString &name : names) {
        if (!own.match(name).hasMatch())
            continue;
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        bool stale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_dev == device;
        if (stale) {
            // Any lock the engine takes covers its lock bytes at 1 GiB.
            struct flock probe {};
            probe.l_type = F_WRLCK;
            probe.l_whence = SEEK_SET;
            probe.l_start = 0x40000000;
            probe.l_len = 512 + 2;
            stale = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type == F_UNLCK;
        }
        struct stat again {};
        // Still the file that was checked, not one put in its place meanwhile.
        if (stale && ::lstat(path.constData(), &again) == 0 && again.st_ino == st.st_ino && again.st_dev == st.st_dev)
            ::unlink(path.constData());
        ::close(fd);
    }
}

} // namespace

bool compactDatabase(Database &db, const CompactOptions &options, DbError *error)
{
    clear(error);
    if (!db.requireWritable(error))
        return false;
    // Opened through a symbolic link, the file it names is replaced and the link stays.
    const QString canonical = QFileInfo(db.path()).canonicalFilePath();
    const QString target = canonical.isEmpty() ? db.path() : canonical;
    const QFileInfo info(target);
    // The catalogue is ours exclusively now, so no other run can be compacting it.
    struct stat catalogueStat {};
    if (::stat(QFile::encodeName(target).constData(), &catalogueStat) == 0)
        removeStaleCopies(info, catalogueStat.st_dev);
    // Next to the catalogue, so that the final rename stays on one file system.
    QTemporaryFile reserve(compactTemplate(info));
    reserve.setAutoRemove(false);
    if (!reserve.open())
        return fail(error, DbError::Io,
                    QStringLiteral("cannot create a file next to %1: %2").arg(target, reserve.errorString()));
    const QString temp = reserve.fileName();
    reserve.close();
    auto cleanUp = [&] {
        QFile::remove(temp);
        QFile::remove(temp + QStringLiteral("-journal"));
    };

    Connection &c = db.connection();
    const auto expected = countEntries(c, error);
    if (!expected) {
        cleanUp();
        return false;
    }
    // The copy is made through the open connection, so the catalogue stays locked meanwhile.
    {
        // The engine attaches the copy while it writes it; the statement is the program's own.
        Connection::Trusted trusted(c);
        Statement vacuum = c.prepare(QStringLiteral("VACUUM INTO :target"), error);
        if (!vacuum.isValid()) {
            cleanUp();
            return false;
        }
        vacuum.bind(":target", temp);
        if (options.progress)
            sqlite3_progress_handler(c.handle(), 1000, progressCallback, options.progress);
        const bool ok = vacuum.exec();
        sqlite3_progress_handler(c.handle(), 0, nullptr, nullptr);
        if (!ok) {
            if (error)
                *error = vacuum.error();
            cleanUp();
            return false;
        }
    }
    if (!checkCopy(temp, *expected, error)) {
        cleanUp();
        return false;
    }
    if (!syncPath(temp, false)) {
        cleanUp();
        return fail(error, DbError::Io, QStringLiteral("cannot flush %1 to disk").arg(temp));
    }
    // The copy was made private; the catalogue keeps its owner and permissions (best effort:
    // only root may give a file to another user).
    struct stat old {};
    if (::stat(QFile::encodeName(target).constData(), &old) == 0) {
        const QByteArray t = QFile::encodeName(temp);
        (void)!::chown(t.constData(), old.st_uid, old.st_gid);
        (void)!::chmod(t.constData(), old.st_mode & 07777);
    }
    const bool moved = options.move
                           ? options.move(temp, target)
                           : ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) == 0;
    if (!moved) {
        cleanUp();
        return fail(error, DbError::Io, QStringLiteral("cannot replace %1 by its compacted copy").arg(target));
    }
    syncPath(info.absolutePath(), true);
    // The old connection still reads the replaced file; drop it and take the new one.
    DbError closeError;
    db.close(&closeError);
    return db.reopen(error);
}

bool CompactDatabaseFile(Database *db, Progress *progress, DbError *error)
{
    clear(error);
    if (!db)
        return fail(error, DbError::Engine, QStringLiteral("no catalogue is open"));
    CompactOptions options;
    options.progress = progress;
    return compactDatabase(*db, options, error);
}

} // namespace korvane::db
