/*
 * Exercises the Quillon2.System object through calls by member name: registry values, version and
 * folder properties, and starting a program. The registry test writes and reads mostly through the
 * object, but also goes straight to the Registry class to set value types that UpdateKey is not
 * used for and to check that parent keys exist. The last test judges command parsing by the files
 * that touch leaves in the fixture's home folder. Each test makes its own object.
 */
#include "LibraryFixture.h"

#include "platform/registry/Registry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

using namespace quillon2::test;
using namespace platform;

namespace {

// The members are given the root as a signed 32-bit argument, so the handles are converted once
// here; direct Registry calls below use the handles as they are.
constexpr int32_t kClassesRoot = static_cast<int32_t>(HKEY_CLASSES_ROOT);
constexpr int32_t kCurrentUser = static_cast<int32_t>(HKEY_CURRENT_USER);

} // namespace

TEST_F(LibraryFixture, RegistryRoundTrips)
{
    ObjectRef sys = make("Quillon2.System");
    auto update = [&](int32_t root, const QString &key, const QString &name, const QString &value) {
        return sys.call("UpdateKey", {root, key, name, value}).toBool();
    };
    // The out argument starts as "old", so a caller can tell a value that was cleared to "" from
    // one that was never touched.
    auto read = [&](int32_t root, const QString &key, const QString &name, QString *out) {
        Variant v("old");
        const bool ok = sys.call("GetKeyValue", {root, key, name, Variant::ref(&v)}).toBool();
        *out = v.toText();
        return ok;
    };
    QString got;
    ASSERT_TRUE(update(kClassesRoot, ".vdb", "", "vdbfile"));
    // Written as .vdb and read as .VDB: key lookup ignores case.
    EXPECT_TRUE(read(kClassesRoot, ".VDB", "", &got));
    EXPECT_EQ(got, "vdbfile");

    ASSERT_TRUE(update(kCurrentUser, "Soft\\Empty", "v", ""));
    EXPECT_TRUE(read(kCurrentUser, "Soft\\Empty", "v", &got));
    // An empty value is still found, but comes back as a single space, which sets it apart from
    // the "" of a missing value.
    EXPECT_EQ(got, " ");

    EXPECT_FALSE(read(kCurrentUser, "Soft\\Empty", "missing", &got));
    EXPECT_EQ(got, "");
    EXPECT_FALSE(read(kCurrentUser, "No\\Such\\Key", "", &got));
    EXPECT_EQ(got, "");

    // 1023 characters and the NUL fill the buffer; one more does not fit.
    ASSERT_TRUE(update(kCurrentUser, "Soft", "fits", QString(1023, u'x')));
    EXPECT_TRUE(read(kCurrentUser, "Soft", "fits", &got));
    EXPECT_EQ(got.size(), 1023);
    ASSERT_TRUE(update(kCurrentUser, "Soft", "long", QString(1024, u'x')));
    EXPECT_FALSE(read(kCurrentUser, "Soft", "long", &got));
    EXPECT_EQ(got, "");

    ASSERT_TRUE(update(kClassesRoot, "a\\b\\c\\d", "", "deep"));
    Registry reg;
    // Writing the deepest key has to create every parent on the way.
    for (const char *k : {"a", "a\\b", "a\\b\\c"})
        EXPECT_EQ(reg.keyExists(HKEY_CLASSES_ROOT, k), RegResult::Ok) << k;

    // Stored unsigned as 4294967294; the text read back must convert to the signed -2.
    reg.setValue(HKEY_CURRENT_USER, "Soft", "n", RegValue::number(static_cast<uint32_t>(-2)));
    EXPECT_TRUE(read(kCurrentUser, "Soft", "n", &got));
    EXPECT_EQ(Variant(got).toLong(), -2); // reads back as the same number
    reg.setValue(HKEY_CURRENT_USER, "Soft", "bin", RegValue{REG_BINARY, "\x01\x02"});
    EXPECT_TRUE(read(kCurrentUser, "Soft", "bin", &got));
    EXPECT_EQ(got, "old"); // another type leaves KeyVal as it was

    EXPECT_FALSE(sys.call("DeleteKey", {kClassesRoot, "a\\b"}).toBool()); // it still has sub-keys
    EXPECT_TRUE(sys.call("DeleteKey", {kClassesRoot, "a\\b\\c\\d"}).toBool());
    // The second delete of the same key fails because the first one removed it.
    EXPECT_FALSE(sys.call("DeleteKey", {kClassesRoot, "a\\b\\c\\d"}).toBool());
    EXPECT_FALSE(update(0x7fffffff, "x", "", "y"));
}

TEST_F(LibraryFixture, SystemVersionAndFolders)
{
    ObjectRef sys = make("Quillon2.System");
    EXPECT_NE(sys.get("OSType").toLong(), 2); // so Korvane keeps its explorer commands
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+$").match(sys.get("OSVersion").toText()).hasMatch())
        << sys.get("OSVersion").toText().toStdString();
    EXPECT_GE(sys.get("OSBuild").toLong(), 0);
    const QString csd = sys.get("OSCSDVersion").toText();
    EXPECT_EQ(csd, csd.trimmed());
    EXPECT_FALSE(csd.contains(QChar(0)));
    EXPECT_EQ(sys.get("SystemDirectory").toText(), "/usr/lib");
    EXPECT_EQ(sys.get("WindowsDirectory").toText(), "/etc");
}

TEST_F(LibraryFixture, ShellandWaitRunsWithoutAShell)
{
    const QString d = home.path();
    ObjectRef sys = make("Quillon2.System");
    // Quotes group words as a shell would; ; $ and * are not interpreted.
    sys.call("ShellandWait", {QStringLiteral("touch '%1/a b' \"%1/c;d\" %1/$HOME %1/\\* %1/x;echo").arg(d)});
    // A shell would cut at the semicolon and run echo, and would expand $HOME; here both stay part
    // of the file name, and the backslash only yields a plain *.
    for (const char *name : {"a b", "c;d", "$HOME", "*", "x;echo"})
        EXPECT_TRUE(QFile::exists(d + "/" + name)) << name;
    EXPECT_TRUE(QDir(d).exists());

    // It waits for the program to end.
    QElapsedTimer t;
    t.start();
    // sh takes the path after the script as $0, so the file appears only after the sleep.
    sys.call("ShellandWait", {QStringLiteral("sh -c 'sleep 0.3; touch \"$0\"' %1/late").arg(d)});
    EXPECT_TRUE(QFile::exists(d + "/late"));
    // The sleep is 300 ms; the lower bound of 250 leaves room for timer differences.
    EXPECT_GE(t.elapsed(), 250);

    // What cannot be started returns at once.
    for (const char *bad : {"/no/such/program", "touch 'unclosed", ""})
        EXPECT_NO_THROW(sys.call("ShellandWait", {bad})) << bad;
}
