// korvane-cli's conventions, through the real program: one way of parsing for every command,
// help and version, exit codes, a create that keeps an existing file, drives that rewrite
// nothing, escaped and JSON output, and search's -0, --native and --exit-status.
#include "tests/support/CatalogueBuilder.h"

#include "core/common/Settings.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace korvane;

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// QString and not in the anonymous one below. It makes failure messages show the text.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Standard output stays as bytes because some tests expect NUL or bytes that are not UTF-8 in it,
// which a conversion to QString would change or hide.
struct CliRun {
    int code;
    QByteArray out;
    QString err;
};

// The child inherits the environment of the test, so it reads the settings the fixture wrote. An
// argument list reaches the program without a shell, so patterns such as * need no quoting.
CliRun cli(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(KORVANE_CLI_PATH), args);
    p.waitForFinished(30000);
    return {p.exitCode(), p.readAllStandardOutput(), QString::fromUtf8(p.readAllStandardError())};
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Parses output of one JSON object per line. A line that does not parse fails the test but still
// adds an empty object, so the size of the list stays the number of lines. The empty piece after
// the last line break is skipped.
QList<QJsonObject> jsonLines(const QByteArray &out)
{
    QList<QJsonObject> objects;
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError e;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &e);
        EXPECT_EQ(e.error, QJsonParseError::NoError) << line.toStdString();
        EXPECT_TRUE(doc.isObject()) << line.toStdString();
        objects << doc.object();
    }
    return objects;
}

// A name byte that is not UTF-8, as the catalogue stores it (NameCodec.h).
const QString kCafe = QStringLiteral("caf") + QChar(0xF7E9) + QStringLiteral(".jpg");
// The hex escape ends at the bracket, which is no hex digit, so the string holds ESC followed by
// "[31m", a colour sequence a terminal would obey.
const QString kRed = QStringLiteral("Esc\x1b[31mRed\u009b"); // ESC and the one-byte CSI

class CliConventions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("odd.vdb"));
        // Games (0x10) on C:, whose serial is not 0x10: never connected. Odd (0x30) on K:,
        // a folder mapped in the settings: connected.
        ASSERT_TRUE(test::writeCatalogue(path, [](test::CatalogueWriter &w) {
            if (!w.volume(0x10, "Games", 3, "C") || !w.volume(0x30, kRed, 3, "K"))
                return false;
            // The order of these calls decides the record numbers the tests expect: notes.txt is
            // L1, photos D2, the caf name L3 and the bell name L4. Adding or moving an entry
            // changes the expected output below.
            w.entry(0x10, 0, "notes.txt", false, 12);
            const qint32 photos = w.entry(0x30, 0, "photos", true);
            w.entry(0x30, photos, kCafe, false, 10);
            // The name holds the control character 0x07. An entry number of 0 counts as failure
            // and makes the whole catalogue fail.
            return w.entry(0x30, 0, "bell\a.txt", false, 1) != 0;
        }));
        // Only the photos folder is made here, none of the files: the native paths expected below
        // are worked out from the mapping and do not need the files to exist.
        root = dir.filePath(QStringLiteral("kroot"));
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/photos")));
        ini = SettingsStore::defaultPath();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(ini).absolutePath()));
        QFile f(ini);
        // Opening for writing truncates the file, so letters that an earlier test's drives command
        // added are gone and K is the only mapping.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Drives]\nK=" + root.toUtf8() + "\n");
    }
    QTemporaryDir dir;
    QString path, root, ini;
};

TEST_F(CliConventions, EveryCommandParsesOptionsTheSameWay)
{
    const QByteArray notes = "notes.txt\tc:\\\\\tGames\tL1\n";
    struct Row {
        QStringList args;
        int code;
        QByteArray out; // the whole output, unless `outHas` is set
        QString outHas; // a part of the output
        QString errHas; // a part of standard error
    };
    // The first rows give the same option in different places and spellings and expect the same
    // line. --volume is read as hexadecimal, so 10 selects the Games volume with number 0x10, and
    // the pattern * finds only its one file.
    const QList<Row> rows = {
        {{"search", path, "notes*", "--limit=5"}, 0, notes, {}, {}},
        {{"search", "--limit", "5", path, "notes*"}, 0, notes, {}, {}},
        {{"search", path, "--volume=10", "*"}, 0, notes, {}, {}},
        {{"search", path, "--", "-notes*"}, 0, "", {}, {}}, // a pattern that begins with "-"
        {{"search", path, "*", "--bogus"}, 2, "", {}, "unknown option --bogus"},
        {{"search", path, "*", "-x"}, 2, "", {}, "unknown option -x"},
        {{"info", path, "--json=yes"}, 2, "", {}, "--json takes no value"},
        {{"search", path, "*", "--limit"}, 2, "", {}, "--limit needs a value"},
        {{"search", path, "*", "--json", "-0"}, 2, "", {}, "usage: korvane-cli search"},
        {{"create", "--force", "--frob", path}, 2, "", {}, "unknown option --frob"},
        {{"export", path, "--volume=xyz", "out.txt"}, 2, "", {}, "not a hexadecimal VolID: xyz"},
        {{"create", "--help"}, 0, {}, "-f, --force", {}},
        {{"search", "-h"}, 0, {}, "--exit-status", {}},
        {{"help", "drives"}, 0, {}, "usage: korvane-cli drives [--json]", {}},
        {{"drives", "-V"}, 0, {}, "korvane-cli 1.", {}},
        {{"-V"}, 0, {}, "korvane-cli 1.", {}},
        {{"--version"}, 0, {}, "korvane-cli 1.", {}},
        {{"--frobnicate"}, 2, "", {}, "unknown command '--frobnicate'"},
    };
    for (const Row &row : rows) {
        const CliRun r = cli(row.args);
        const std::string what = row.args.join(u' ').toStdString();
        EXPECT_EQ(r.code, row.code) << what << '\n' << r.err.toStdString();
        // With no part given the whole output is compared, so the rows for usage errors also check
        // that standard output stays empty.
        if (row.outHas.isEmpty()) {
            EXPECT_EQ(r.out, row.out) << what;
        } else {
            EXPECT_TRUE(QString::fromUtf8(r.out).contains(row.outHas)) << what << '\n' << r.out.toStdString();
        }
        if (!row.errHas.isEmpty()) {
            EXPECT_TRUE(r.err.contains(row.errHas)) << what << '\n' << r.err.toStdString();
        }
    }
}

TEST_F(CliConventions, HelpNamesEveryCommandAsTheReadmeDoes)
{
    const CliRun r = cli({QStringLiteral("--help")});
    ASSERT_EQ(r.code, 0);
    // The README's path comes from the build. Each usage line has to stand in it word for word
    // after the program's name, so a change to a command's options has to be made in both places.
    const QString readme = QString::fromUtf8(fileBytes(QStringLiteral(KORVANE_README)));
    const QStringList lines = QString::fromUtf8(r.out).split(u'\n');
    int usages = 0;
    for (const QString &line : lines) {
        if (!line.startsWith(QLatin1String("  ")) || line.startsWith(QLatin1String("      ")))
            continue; // a command's usage is indented by two, its summary by six
        ++usages;
        EXPECT_TRUE(readme.contains(QStringLiteral("korvane-cli ") + line.trimmed())) << line.toStdString();
    }
    // Without this count the loop would pass when no line had the expected indentation.
    EXPECT_GE(usages, 8) << r.out.toStdString();
    for (const char *code : {"0 success", "1 failure", "2 usage", "130 cancelled"})
        EXPECT_TRUE(QString::fromUtf8(r.out).contains(QLatin1String(code))) << code;
}

// A bad value in the settings stops the commands that read them, not help, version or usage.
TEST_F(CliConventions, ABadSettingStopsCommandsButNotHelpOrVersion)
{
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Main]\nLanguage=1\n");
    // Closing writes the text out before the first child process reads the file.
    f.close();
    // The message names the setting by section and key, which tells this failure from others with
    // code 1.
    const QString bad = QStringLiteral("Main/Language");
    const struct {
        QStringList args;
        int code;
    } rows[] = {
        {{"--version"}, 0},
        {{"--help"}, 0},
        {{"search", "--help"}, 0},
        {{"drives", "-V"}, 0},
        {{"search", path, "*", "--bogus"}, 2},
        {{"--frobnicate"}, 2},
        {{"search", path, "*"}, 1},
        {{"info", path}, 1},
    };
    for (const auto &row : rows) {
        const CliRun r = cli(row.args);
        const std::string what = row.args.join(u' ').toStdString();
        EXPECT_EQ(r.code, row.code) << what << '\n' << r.err.toStdString();
        // The setting is named exactly when the code is 1. The search with --bogus has to end with
        // 2 and no mention of it, so the command line is checked before the settings are.
        EXPECT_EQ(r.err.contains(bad), row.code == 1) << what << '\n' << r.err.toStdString();
        if (row.code == 1) {
            EXPECT_TRUE(r.out.isEmpty()) << what;
        }
    }
}

TEST_F(CliConventions, CreateKeepsAnExistingFileUnlessForced)
{
    const QByteArray before = fileBytes(path);
    CliRun r = cli({QStringLiteral("create"), path});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, QStringLiteral("korvane-cli: %1 already exists; --force replaces it\n").arg(path));
    // Comparing the bytes shows that the refused create did not touch the file, not merely that it
    // reported an error.
    EXPECT_EQ(fileBytes(path), before);

    r = cli({QStringLiteral("create"), QStringLiteral("--force"), path});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = cli({QStringLiteral("info"), path});
    EXPECT_EQ(r.code, 0);
    // info prints a line for each volume, so no output at all means none of the old ones is left.
    EXPECT_EQ(r.out, "") << "a forced create leaves an empty catalogue";
}

TEST_F(CliConventions, ListingTheDrivesAgainLeavesTheSettingsFileAsItIs)
{
    // The first run may add letters to the file, so the state to compare with is taken after it.
    ASSERT_EQ(cli({QStringLiteral("drives")}).code, 0); // gives out the letters of this machine once
    struct stat first = {};
    ASSERT_EQ(::stat(QFile::encodeName(ini).constData(), &first), 0);
    const QByteArray bytes = fileBytes(ini);
    const CliRun r = cli({QStringLiteral("drives")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("K\t")) << r.out.toStdString();
    EXPECT_EQ(cli({QStringLiteral("drives"), QStringLiteral("--json")}).code, 0);
    struct stat second = {};
    ASSERT_EQ(::stat(QFile::encodeName(ini).constData(), &second), 0);
    EXPECT_EQ(fileBytes(ini), bytes);
    // Equal bytes alone would not reveal a rewrite with the same content. The modification time
    // shows a write in place, and the inode number below shows a new file renamed over the old
    // one.
    EXPECT_EQ(second.st_mtim.tv_sec, first.st_mtim.tv_sec);
    EXPECT_EQ(second.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
    EXPECT_EQ(second.st_ino, first.st_ino) << "the file was replaced";
}

TEST_F(CliConventions, StoredControlCharactersAndBytesReachTheTerminalEscaped)
{
    CliRun r = cli({QStringLiteral("info"), path});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("V30\t00000030\tEsc\\x1b[31mRed\\u009b\t")) << r.out.toStdString();
    // The escaped form above could be printed beside the raw one, so the raw ESC byte is ruled out
    // separately.
    EXPECT_FALSE(r.out.contains('\x1b'));

    r = cli({QStringLiteral("search"), path, QStringLiteral("*")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "photos\tk:\\\\\tEsc\\x1b[31mRed\\u009b\tD2\n"
                     "bell\\x07.txt\tk:\\\\\tEsc\\x1b[31mRed\\u009b\tL4\n"
                     "caf\\xe9.jpg\tk:\\\\photos\tEsc\\x1b[31mRed\\u009b\tL3\n"
                     "notes.txt\tc:\\\\\tGames\tL1\n");

    r = cli({QStringLiteral("drives")});
    ASSERT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.contains("\t" + root.toUtf8() + "\n")) << r.out.toStdString();
    // Tab and line break belong to the format itself; the other control characters below 0x20 must
    // not appear.
    for (char c = 0; c < 0x20; ++c)
        EXPECT_TRUE(c == '\t' || c == '\n' || !r.out.contains(c)) << int(c);
}

TEST_F(CliConventions, JsonLinesKeepNamesExactly)
{
    CliRun r = cli({QStringLiteral("info"), path, QStringLiteral("--json")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QList<QJsonObject> lines = jsonLines(r.out);
    ASSERT_EQ(lines.size(), 2);
    // QJsonObject gives its keys sorted, with upper case before lower case, so this is the full
    // set of fields and not their order in the output. An added or renamed field fails here.
    EXPECT_EQ(lines[0].keys(), (QStringList{"VolID", "description", "drive", "fileSystem", "free", "key", "label",
                                            "records", "total", "type"}));
    EXPECT_EQ(lines[0].value("key").toString(), "V30");
    // info gives the number as eight hex digits in a string, unlike the query command further
    // down, which gives it as a JSON number.
    EXPECT_EQ(lines[0].value("VolID").toString(), "00000030");
    EXPECT_EQ(lines[0].value("description").toString(), kRed);
    EXPECT_EQ(lines[0].value("type").toInt(), 3);
    // The folder photos counts as a record along with the two files.
    EXPECT_EQ(lines[0].value("records").toInt(), 3);
    // Checked on the raw output because parsing would turn the escape and an unescaped character
    // into the same string.
    EXPECT_TRUE(r.out.contains("\"Esc\\u001b[31mRed\\u009b\""));

    r = cli({QStringLiteral("search"), path, QStringLiteral("caf*"), QStringLiteral("--json")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "{\"name\":\"caf\\uf7e9.jpg\",\"folder\":\"k:\\\\photos\",\"volume\":\"Esc\\u001b[31mRed\\u009b\","
                     "\"key\":\"L3\",\"path\":\"k:\\\\photos\\\\caf\\uf7e9.jpg\"}\n");
    lines = jsonLines(r.out);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].value("name").toString(), kCafe);

    // The query's fields carry the column names, and its numbers stay numbers.
    r = cli({QStringLiteral("query"), path, QStringLiteral("rqVol_GetListe1Asc"), QStringLiteral("--json")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    lines = jsonLines(r.out);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].value("VolID").toInt(), 0x30);
    EXPECT_EQ(lines[0].value("VolName").toString(), kRed);
    EXPECT_TRUE(lines[0].value("VolTotalSize").isDouble());

    r = cli({QStringLiteral("drives"), QStringLiteral("--json")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The disks of the machine may be listed too, so K is searched for, and the flag catches the
    // case where it is absent.
    bool mapped = false;
    for (const QJsonObject &d : jsonLines(r.out)) {
        EXPECT_EQ(d.keys(),
                  (QStringList{"fileSystem", "folder", "free", "label", "letter", "ready", "serial", "total", "type"}));
        if (d.value("letter").toString() == u"K") {
            mapped = true;
            EXPECT_EQ(d.value("folder").toString(), root);
            EXPECT_TRUE(d.value("ready").toBool());
        }
    }
    EXPECT_TRUE(mapped) << r.out.toStdString();
    // These three bytes are the UTF-8 form of the replacement character, which would mean that a
    // name had been lost in a conversion.
    EXPECT_FALSE(r.out.contains("\xef\xbf\xbd")) << "no U+FFFD";
}

TEST_F(CliConventions, SearchPathsForScriptsAndTheExitStatus)
{
    struct Row {
        QStringList args;
        int code;
        QByteArray out;
    };
    const QByteArray native = root.toUtf8();
    // Puts a NUL after every path, the last one included. The expected value is built as a
    // QByteArray because a plain literal would end at its first NUL.
    const auto nul = [](std::initializer_list<QByteArray> paths) {
        QByteArray out;
        for (const QByteArray &p : paths)
            out += p + '\0';
        return out;
    };
    // With -0 the paths are raw, with single backslashes, the bell character itself and the byte
    // 0xE9. With --native alone the output stays a line for reading and is still escaped. A search
    // that finds nothing ends with 0 unless --exit-status is given, which turns that into 1.
    const QList<Row> rows = {
        {{"*.txt", "-0"}, 0, nul({"k:\\bell\a.txt", "c:\\notes.txt"})},
        {{"caf*", "--null"}, 0, nul({"k:\\photos\\caf\xe9.jpg"})},
        // Games is not connected and keeps its catalogue path; K: is a mapped folder.
        {{"*.txt", "-0", "--native"}, 0, nul({native + "/bell\a.txt", "c:\\notes.txt"})},
        {{"caf*", "-0", "--native"}, 0, nul({native + "/photos/caf\xe9.jpg"})},
        {{"caf*", "--native"}, 0, "caf\\xe9.jpg\t" + native + "/photos\tEsc\\x1b[31mRed\\u009b\tL3\n"},
        {{"nothing*"}, 0, ""},
        {{"nothing*", "--exit-status"}, 1, ""},
        {{"notes*", "--exit-status"}, 0, "notes.txt\tc:\\\\\tGames\tL1\n"},
    };
    for (const Row &row : rows) {
        const CliRun r = cli(QStringList{QStringLiteral("search"), path} + row.args);
        EXPECT_EQ(r.code, row.code) << row.args.join(u' ').toStdString() << '\n' << r.err.toStdString();
        EXPECT_EQ(r.out, row.out) << row.args.join(u' ').toStdString();
    }
}

// The archive library is loaded when an archive is first listed (CliVerifyTest lists some),
// the volume probe's when a disk is first probed, not at every start: the dynamic loader's
// list of what the program starts with lacks them.
TEST(CliStart, LibrariesOfAFewCommandsAreNotLoadedAtStart)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With this variable set, the dynamic loader prints the libraries it would load and ends
    // without running the program, as ldd does. Libraries opened later at run time are not in that
    // list.
    env.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KORVANE_CLI_PATH), {QStringLiteral("--version")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QByteArray loaded = p.readAllStandardOutput();
    ASSERT_TRUE(loaded.contains("libsqlite3")) << loaded.toStdString(); // the list is the program's
    for (const char *library : {"libarchive", "libblkid"})
        EXPECT_FALSE(loaded.contains(library)) << library << '\n' << loaded.toStdString();
}

// More than a pipe and the output streams hold at once, in every form: each entry arrives
// and the last one whole, however the program ends once it has written.
TEST(CliOutput, ALongListingReachesThePipeWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("many.vdb"));
    // Each name has 111 characters: 7 for the number part, 100 of padding and 4 for the extension.
    // The names alone come to 333,000 bytes, well over the 64 KiB a Linux pipe usually holds.
    constexpr int kEntries = 3000;
    const QString pad(100, u'x');
    const auto name = [&](int i) {
        // The number is padded with zeros to five digits, so the order by name is the order by
        // number and entry 2999 comes last.
        return QStringLiteral("f%1-").arg(i, 5, 10, QChar(u'0')) + pad + QStringLiteral(".txt");
    };
    ASSERT_TRUE(test::writeCatalogue(path, [&](test::CatalogueWriter &w) {
        if (!w.volume(0x10, QStringLiteral("Many"), 3, QStringLiteral("C")))
            return false;
        // The folder's name does not begin with f, so the search below does not find it and the
        // count is exactly the number of files.
        const qint32 folder = w.entry(0x10, 0, QStringLiteral("many"), true);
        for (int i = 0; i < kEntries; ++i)
            if (!w.entry(0x10, folder, name(i), false, i))
                return false;
        return true;
    }));
    struct Form {
        QStringList args;
        char end;
    };
    const QList<Form> forms = {{{}, '\n'}, {{QStringLiteral("--json")}, '\n'}, {{QStringLiteral("-0")}, '\0'}};
    for (const Form &f : forms) {
        // A limit of 0 has to let all 3000 entries through.
        const CliRun r = cli(QStringList{QStringLiteral("search"), path, QStringLiteral("f*"),
                                         QStringLiteral("--limit"), QStringLiteral("0")}
                             + f.args);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        // Counts the terminators, one for each entry, so a lost or repeated entry shows whichever
        // form was asked for.
        EXPECT_EQ(r.out.count(f.end), kEntries) << f.args.join(u' ').toStdString();
        EXPECT_TRUE(r.out.endsWith(f.end));
        // Cuts out the last record. The search backwards starts before the final terminator, and
        // the text after the one it finds is taken. For "a\nbc\n" it starts at 3, finds 1 and
        // leaves "bc". With a single record it finds -1, and the cut starts at 0.
        const QByteArray last = r.out.left(r.out.size() - 1).mid(r.out.lastIndexOf(f.end, r.out.size() - 2) + 1);
        EXPECT_TRUE(last.contains(name(kEntries - 1).toUtf8())) << last.toStdString();
    }
}

} // namespace
