/*
 * Runs a registry kept in one file through its public calls and checks results, stored bytes and
 * error codes. Tests on the fixture write through reg in a fresh temporary directory, then read
 * back through reg, through a second Registry on the same path, or as raw bytes with slurp. Later
 * tests cover damage to the file, two processes writing together, the default path taken from the
 * environment, and batches that take effect whole or not at all.
 */
#include "platform/registry/Registry.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    // Must stay above reg: members are initialised in declaration order, and reg's initialiser
    // calls file(), which reads dir.
    QTemporaryDir dir;
    // The sub directory is not made here, so the first successful write has to create it as well
    // as the file.
    std::string file() const { return dir.path().toStdString() + "/sub/registry"; }
    Registry reg{file()};

    // Uses EXPECT because the ASSERT macros need a function returning void; after a failed lookup
    // the test goes on with whatever v then holds.
    std::string text(uint32_t root, const std::string &key, const std::string &name)
    {
        RegValue v;
        EXPECT_EQ(reg.queryValue(root, key, name, &v), RegResult::Ok) << key << " " << name;
        EXPECT_EQ(v.type, REG_SZ);
        return v.data;
    }
};

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

TEST_F(RegistryTest, ValuesRoundTripThroughTheFile)
{
    // The zero byte is added as a char, because a zero inside the literal would end the string
    // there and drop the tail.
    const std::string awkward = std::string("quote \" back \\ tab\t nl\n nul") + '\0' + "end";
    const std::string longText(100000, 'x');
    ASSERT_EQ(reg.setValue(HKEY_CLASSES_ROOT, ".vdb", "", RegValue::text("vdbfile")), RegResult::Ok);
    ASSERT_EQ(reg.setValue(HKEY_CLASSES_ROOT, "vdbfile", "Awkward", RegValue::text(awkward)), RegResult::Ok);
    ASSERT_EQ(reg.setValue(HKEY_CLASSES_ROOT, "vdbfile", "Long", RegValue::text(longText)), RegResult::Ok);
    ASSERT_EQ(reg.setValue(HKEY_CURRENT_USER, "Soft\\N", "n", RegValue::number(0xfffffffeu)), RegResult::Ok);
    // The explicit length 3 keeps the leading zero byte; without it the string would be empty.
    ASSERT_EQ(reg.setValue(HKEY_USERS, "B", "b", RegValue{REG_BINARY, std::string("\0\1\xff", 3)}), RegResult::Ok);
    ASSERT_EQ(reg.setValue(HKEY_USERS, "B", "e", RegValue{REG_BINARY, ""}), RegResult::Ok);

    Registry other(file()); // a second reader sees only what is in the file
    RegValue v;
    ASSERT_EQ(other.queryValue(HKEY_CLASSES_ROOT, ".VDB", "", &v), RegResult::Ok);
    EXPECT_EQ(v, RegValue::text("vdbfile"));
    ASSERT_EQ(other.queryValue(HKEY_CLASSES_ROOT, "VdbFile", "awkward", &v), RegResult::Ok);
    EXPECT_EQ(v.data, awkward);
    ASSERT_EQ(other.queryValue(HKEY_CLASSES_ROOT, "vdbfile", "Long", &v), RegResult::Ok);
    EXPECT_EQ(v.data, longText);
    ASSERT_EQ(other.queryValue(HKEY_CURRENT_USER, "soft\\n", "N", &v), RegResult::Ok);
    EXPECT_EQ(v.type, REG_DWORD);
    EXPECT_EQ(v.toNumber(), 0xfffffffeu);
    ASSERT_EQ(other.queryValue(HKEY_USERS, "B", "b", &v), RegResult::Ok);
    EXPECT_EQ(v, (RegValue{REG_BINARY, std::string("\0\1\xff", 3)}));
    ASSERT_EQ(other.queryValue(HKEY_USERS, "B", "e", &v), RegResult::Ok);
    EXPECT_EQ(v, (RegValue{REG_BINARY, ""}));
    // The same root value under another root is another key.
    EXPECT_EQ(other.queryValue(HKEY_LOCAL_MACHINE, ".vdb", "", &v), RegResult::NotFound);
}

TEST_F(RegistryTest, OverwriteKeepsTheFirstSpellingOfTheName)
{
    ASSERT_EQ(reg.setValue(HKEY_CLASSES_ROOT, "K", "Name", RegValue::text("a")), RegResult::Ok);
    ASSERT_EQ(reg.setValue(HKEY_CLASSES_ROOT, "k", "NAME", RegValue::text("b")), RegResult::Ok);
    EXPECT_EQ(text(HKEY_CLASSES_ROOT, "K", "name"), "b");
    EXPECT_EQ(slurp(file()).find("NAME"), std::string::npos);
}

TEST_F(RegistryTest, MissingLevelsAreCreatedAndPathsAreChecked)
{
    ASSERT_EQ(reg.setValue(HKEY_CLASSES_ROOT, "\\a\\b\\c\\d\\", "", RegValue::text("deep")), RegResult::Ok);
    for (const char *k : {"a", "a\\b", "a\\b\\c", "a\\b\\c\\d"})
        EXPECT_EQ(reg.keyExists(HKEY_CLASSES_ROOT, k), RegResult::Ok) << k;
    EXPECT_EQ(text(HKEY_CLASSES_ROOT, "A\\B\\C\\D", ""), "deep");
    std::vector<std::string> subs;
    ASSERT_EQ(reg.subKeys(HKEY_CLASSES_ROOT, "a\\b", &subs), RegResult::Ok);
    EXPECT_EQ(subs, std::vector<std::string>{"c"});

    RegValue v;
    // The key a\b exists as a level on the way but has no unnamed value, and that gives the same
    // result as a missing key.
    EXPECT_EQ(reg.queryValue(HKEY_CLASSES_ROOT, "a\\b", "", &v), RegResult::NotFound);
    EXPECT_EQ(reg.queryValue(HKEY_CLASSES_ROOT, "nope", "", &v), RegResult::NotFound);
    // One backslash at the start or end was accepted above, but a doubled one in the middle leaves
    // an empty level name and is refused.
    EXPECT_EQ(reg.setValue(HKEY_CLASSES_ROOT, "a\\\\b", "", RegValue::text("x")), RegResult::BadName);
    EXPECT_EQ(reg.setValue(HKEY_CLASSES_ROOT, std::string(256, 'k'), "", RegValue::text("x")), RegResult::BadName);
    EXPECT_EQ(reg.setValue(0x80000004u, "a", "", RegValue::text("x")), RegResult::BadRoot);
}

TEST_F(RegistryTest, DeleteKeyRefusesSubKeysDeleteTreeTakesThem)
{
    ASSERT_EQ(reg.setValue(HKEY_CLASSES_ROOT, "t\\u\\v", "x", RegValue::text("1")), RegResult::Ok);
    // tu begins with t without lying below it, so a tree delete that matched bare prefixes would
    // take it too.
    ASSERT_EQ(reg.setValue(HKEY_CLASSES_ROOT, "tu", "", RegValue::text("sibling")), RegResult::Ok);
    EXPECT_EQ(reg.deleteKey(HKEY_CLASSES_ROOT, "t\\u"), RegResult::HasSubKeys);
    EXPECT_EQ(reg.deleteKey(HKEY_CLASSES_ROOT, "t\\u\\v"), RegResult::Ok);
    EXPECT_EQ(reg.deleteKey(HKEY_CLASSES_ROOT, "t\\u\\v"), RegResult::NotFound);
    ASSERT_EQ(reg.setValue(HKEY_CLASSES_ROOT, "t\\u\\w", "x", RegValue::text("1")), RegResult::Ok);
    EXPECT_EQ(reg.deleteTree(HKEY_CLASSES_ROOT, "T"), RegResult::Ok);
    EXPECT_EQ(reg.keyExists(HKEY_CLASSES_ROOT, "t\\u\\w"), RegResult::NotFound);
    EXPECT_EQ(reg.keyExists(HKEY_CLASSES_ROOT, "t"), RegResult::NotFound);
    EXPECT_EQ(text(HKEY_CLASSES_ROOT, "tu", ""), "sibling");
    EXPECT_EQ(reg.deleteValue(HKEY_CLASSES_ROOT, "tu", ""), RegResult::Ok);
    EXPECT_EQ(reg.deleteValue(HKEY_CLASSES_ROOT, "tu", ""), RegResult::NotFound);
}

TEST_F(RegistryTest, DamagedFileIsReportedAndLeftAlone)
{
    ASSERT_EQ(reg.setValue(HKEY_CLASSES_ROOT, "k", "", RegValue::text("v")), RegResult::Ok);
    // The damaged texts are an unknown line, the good file with an unclosed quote added, and the
    // good file short of its last byte. The list is built before the loop starts, so the slurp
    // calls read the intact file.
    for (const std::string &damage :
         {std::string("garbage\n"), slurp(file()) + "value \"x\n", slurp(file()).substr(0, slurp(file()).size() - 1)}) {
        {
            std::ofstream(file(), std::ios::binary | std::ios::trunc) << damage;
        }
        RegValue v;
        // reg wrote k itself, so Damaged here shows that it looks at the file again instead of
        // answering from memory.
        EXPECT_EQ(reg.queryValue(HKEY_CLASSES_ROOT, "k", "", &v), RegResult::Damaged);
        EXPECT_NE(reg.lastError(), "");
        EXPECT_EQ(reg.setValue(HKEY_CLASSES_ROOT, "k2", "", RegValue::text("v")), RegResult::Damaged);
        EXPECT_EQ(slurp(file()), damage);
    }
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing)
{
    constexpr int kEach = 150;
    ASSERT_EQ(reg.createKey(HKEY_CURRENT_USER, "race"), RegResult::Ok);
    pid_t kids[2];
    for (int p = 0; p < 2; ++p) {
        kids[p] = fork();
        ASSERT_GE(kids[p], 0);
        if (kids[p] == 0) {
            // With a Registry of its own, each child meets the other only in the file. If both
            // read the same contents and wrote back their own addition, the later write would drop
            // the earlier one.
            Registry mine(file());
            int bad = 0;
            for (int i = 0; i < kEach; ++i)
                if (mine.setValue(HKEY_CURRENT_USER, "race", std::to_string(p) + "-" + std::to_string(i),
                                  RegValue::number(static_cast<uint32_t>(i)))
                    != RegResult::Ok)
                    ++bad;
            // _exit runs no destructors, so the child does not delete the temporary directory the
            // parent still uses, nor does it go on to the remaining tests.
            _exit(bad ? 1 : 0);
        }
    }
    for (pid_t k : kids) {
        int status = 0;
        ASSERT_EQ(waitpid(k, &status, 0), k);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < kEach; ++i) {
            RegValue v;
            ASSERT_EQ(reg.queryValue(HKEY_CURRENT_USER, "race", std::to_string(p) + "-" + std::to_string(i), &v),
                      RegResult::Ok);
            EXPECT_EQ(v.toNumber(), static_cast<uint32_t>(i));
        }
}

TEST(RegistryPath, FollowsXdgConfigHome)
{
    const char *old = getenv("XDG_CONFIG_HOME");
    // Copied at once, since later setenv calls may invalidate the pointer; old is afterwards just
    // tested for null.
    const std::string saved = old ? old : "";
    const std::string home = getenv("HOME") ? getenv("HOME") : "";
    setenv("XDG_CONFIG_HOME", "/some/where", 1);
    EXPECT_EQ(Registry::defaultPath(), "/some/where/Korvane/registry");
    // An empty variable counts as unset, so the path falls back to .config under HOME.
    setenv("XDG_CONFIG_HOME", "", 1);
    setenv("HOME", "/home/ann", 1);
    EXPECT_EQ(Registry::defaultPath(), "/home/ann/.config/Korvane/registry");
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", home.c_str(), 1);
}

TEST_F(RegistryTest, BatchAppliesAllOrNothing)
{
    ASSERT_EQ(reg.setValue(HKEY_CLASSES_ROOT, "old\\sub", "", RegValue::text("x")), RegResult::Ok);
    // Deleting a tree that does not exist does not fail the batch.
    std::vector<RegChange> batch{
        {RegChange::SetValue, HKEY_CLASSES_ROOT, "new\\a", "v", RegValue::text("1")},
        {RegChange::DeleteTree, HKEY_CLASSES_ROOT, "old", "", {}},
        {RegChange::DeleteTree, HKEY_CLASSES_ROOT, "never-there", "", {}},
    };
    ASSERT_EQ(reg.apply(batch), RegResult::Ok);
    EXPECT_EQ(text(HKEY_CLASSES_ROOT, "new\\a", "v"), "1");
    EXPECT_EQ(reg.keyExists(HKEY_CLASSES_ROOT, "old"), RegResult::NotFound);

    // The first change is valid by itself and the second has an empty level name, so the failure
    // must also keep the first out.
    batch = {{RegChange::SetValue, HKEY_CLASSES_ROOT, "second", "", RegValue::text("2")},
             {RegChange::SetValue, HKEY_CLASSES_ROOT, "bad\\\\path", "", RegValue::text("3")}};
    EXPECT_EQ(reg.apply(batch), RegResult::BadName);
    EXPECT_EQ(reg.keyExists(HKEY_CLASSES_ROOT, "second"), RegResult::NotFound);
}
