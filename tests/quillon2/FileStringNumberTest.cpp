/*
 * Drives the library's File, String and Number objects by member name, mostly from tables of
 * inputs and expected results. Each test starts on the registration LibraryFixture has made,
 * creates its objects with make and compares the Variants that come back. Where a call has to
 * raise, failure turns the AutomationError into a value whose number can be compared. Eval answers
 * in two places, a returned Boolean and a by-reference result, so its tests check both, along with
 * what the result holds after a syntax error and after a raised one.
 */
#include "LibraryFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

using namespace quillon2::test;

namespace {

// An ASSERT here leaves only this helper, so the calling test runs on with the file absent and its
// later checks fail too. An existing file of the same name is emptied first.
void touch(const QString &path, const QByteArray &content = {})
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

TEST_F(LibraryFixture, FileNames)
{
    ObjectRef f = make("Quillon2.File");
    const struct {
        const char *member;
        std::vector<Variant> args;
        QString want;
    } cases[] = {
        {"MakeFullName", {"/", "A.TXT"}, "/A.TXT"},
        {"MakeFullName", {"/data", "A.TXT"}, "/data/A.TXT"},
        {"MakeFullName", {"", "A.TXT"}, "/A.TXT"},
        {"MakeFullName", {"/data/", ""}, "/data/"},
        {"ExtractName", {"/data/MYDISKS.VDB"}, "Mydisks.vdb"},
        {"ExtractName", {"mY dISKS.vdb"}, "My disks.vdb"},
        {"ExtractPath", {"/data/MYDISKS.VDB"}, "/data/"},
        {"ExtractPath", {"A.TXT"}, ""},
        {"ExtractPath", {"/"}, "/"},
    };
    // The message reads args[0], so every row needs at least one argument.
    for (const auto &c : cases)
        EXPECT_EQ(f.call(c.member, c.args).toText(), c.want) << c.member << " " << c.args[0].toText().toStdString();
    // Neither text has anything after its last slash, so there is no name to give back:
    // ExtractName raises, whereas ExtractPath in the table above accepts a lone "/" and answers ""
    // for a path without a folder.
    for (const char *bad : {"/data/", ""})
        EXPECT_EQ(failure([&] { f.call("ExtractName", {bad}); }).number(), err::InvalidArgument) << bad;
}

// A letter whose upper or lower case is more than one character keeps its own form, so the
// name keeps its length; a character beyond the basic plane is one letter.
TEST_F(LibraryFixture, ExtractNameKeepsLettersWhoseCaseIsLonger)
{
    ObjectRef f = make("Quillon2.File");
    const struct {
        const char *path, *want;
    } cases[] = {
        {"/data/\u00DFtra\u00DFE", "\u00DFtra\u00DFe"},     // ß has no one-letter capital
        {"\uFB01LE.TXT", "\uFB01le.txt"},                   // nor has the ligature ﬁ
        {"/x/\u0130STANBUL", "\u0130stanbul"},              // İ upper stays İ
        {"a\u0130", "A\u0130"},                             // İ lower would be two characters
        {"\U00010428\U00010400X", "\U00010400\U00010428x"}, // Deseret: one letter each, two units
        {"\u00E9COLE", "\u00C9cole"},                       // a one-letter case form still changes
    };
    // Both sides are decoded as UTF-8, so a Deseret letter becomes a surrogate pair. Changing case
    // one 16-bit unit at a time would leave those letters as they were and fail that row.
    for (const auto &c : cases)
        EXPECT_EQ(f.call("ExtractName", {QString::fromUtf8(c.path)}).toText(), QString::fromUtf8(c.want)) << c.path;
}

TEST_F(LibraryFixture, FileExistFindsOrdinaryFilesOnly)
{
    const QString d = home.path();
    touch(d + "/a.txt");
    touch(d + "/.hidden");
    touch(d + "/.secret.txt");
    // A folder whose name looks like a file's: "folder.txt" and "folder*" match it by name, yet
    // both must answer False because it is no ordinary file.
    QDir(d).mkpath("folder.txt");
    // Holds README alone, so "*.*" can succeed here only if that pattern also takes names without
    // a dot.
    QDir(d).mkpath("only");
    touch(d + "/only/README");
    QFile::link(d + "/a.txt", d + "/link.lnk");
    const std::pair<QString, bool> cases[] = {
        {d + "/a.txt", true},
        {d + "/A.TXT", false}, // names keep their case here
        {d + "/*.txt", true},
        {d + "/?.txt", true},
        {d + "/??.txt", false},
        {d + "/folder.txt", false},
        {d + "/folder*", false},
        {d + "/.hidden", false},
        {d + "/*.secret*", false},
        {d + "/only/*.*", true},
        {d + "/only/*.md", false},
        {d + "/link.lnk", true},
        {d + "/nowhere/*.*", false},
        {d + "/o*/README", false},
        {"", false},
        {d + "/", false},
    };
    ObjectRef f = make("Quillon2.File");
    for (const auto &[name, want] : cases)
        EXPECT_EQ(f.call("Exist", {name}).toBool(), want) << name.toStdString();
}

TEST_F(LibraryFixture, TempFileNamesAreNewEmptyFiles)
{
    // The environment belongs to the whole process, so the value is kept here and written back
    // after the last check; otherwise later tests would make their temporary files in a folder
    // that is gone.
    const QByteArray old = qgetenv("TMPDIR");
    qputenv("TMPDIR", home.path().toLocal8Bit());
    ObjectRef f = make("Quillon2.File");
    // Both names are taken before either file is examined. The first file still exists when the
    // second is asked for, so the names have to differ.
    const QString a = f.call("GetTempFileName").toText(), b = f.call("GetTempFileName").toText();
    EXPECT_NE(a, b);
    for (const QString &n : {a, b}) {
        EXPECT_FALSE(n.contains(QChar(0)));
        EXPECT_TRUE(QFileInfo(n).isFile());
        EXPECT_EQ(QFileInfo(n).size(), 0);
        EXPECT_EQ(QFileInfo(n).absolutePath(), QDir(home.path()).absolutePath());
        EXPECT_TRUE(QFileInfo(n).fileName().startsWith("tmp"));
    }
    // With a temporary folder that does not exist no file can be made, and the answer is an empty
    // text rather than a raised error.
    qputenv("TMPDIR", (home.path() + "/missing").toLocal8Bit());
    EXPECT_EQ(f.call("GetTempFileName").toText(), "");
    qputenv("TMPDIR", old);
}

TEST_F(LibraryFixture, StringConversions)
{
    // The null character is joined in as a QChar because a plain string literal converted to
    // QString would end at it.
    const QChar nul(0);
    ObjectRef s = make("Quillon2.String");
    // The rows tell the two trimming members apart. TrimNulls turns an inner null into a blank and
    // drops the outer blanks, so " a", null, "b " gives "a b". CStrtoBas cuts at the first null
    // and trims only when it found one: " ab " stays as it is without a null but becomes "ab" with
    // one.
    const struct {
        const char *member;
        QString in, want;
    } cases[] = {
        {"TrimNulls", QString(nul) + "ab" + nul, "ab"},
        {"TrimNulls", " a" + QString(nul) + "b ", "a b"},
        {"BasToCStr", "ab", "ab" + QString(nul)},
        {"CStrtoBas", "ab" + QString(nul) + "cd", "ab"},
        {"CStrtoBas", " ab " + QString(nul), "ab"},
        {"CStrtoBas", " ab ", " ab "},
        {"CryptMS", "", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(s.call(c.member, {c.in}).toText(), c.want) << c.member;
}

TEST_F(LibraryFixture, CryptMSIsCaseBlindDeterministicAndPrintable)
{
    ObjectRef s = make("Quillon2.String");
    EXPECT_EQ(s.call("CryptMS", {"abc"}).toText(), s.call("CryptMS", {"ABC"}).toText());
    // Codes 32 to 126, 95 characters, so every printable ASCII character passes through CryptMS in
    // one call.
    QString all;
    for (char16_t c = 32; c < 127; ++c)
        all += QChar(c);
    for (const QString &in : {QString("abc"), QString("Password1"), QString("x"), all, all + "éàü"}) {
        const QString out = s.call("CryptMS", {in}).toText();
        EXPECT_EQ(out.size(), in.size());
        // A fresh object must give the same text, so the result may not depend on earlier calls or
        // on anything kept in the object.
        EXPECT_EQ(out, make("Quillon2.String").call("CryptMS", {in}).toText()) << "not deterministic";
        for (qsizetype i = 0; i < out.size(); ++i) {
            // Output and input are compared position by position, which works only because the
            // sizes are equal; that was checked just above.
            const QChar c = out[i], orig = in[i];
            if (orig == u' ' || orig == u'[' || orig == u']' || orig == u'=' || orig == u';')
                continue; // an excluded code the steps could not change stays
            EXPECT_TRUE(c.isPrint() && c != u' ' && c != u'[' && c != u']' && c != u'=' && c != u';')
                << in.toStdString() << " gives code " << int(c.unicode()) << " at " << i;
        }
    }
    // The result ignores case, so merely capitalising the input would satisfy the checks above;
    // this one rules that out.
    EXPECT_NE(s.call("CryptMS", {"Password1"}).toText(), "PASSWORD1");
}

TEST_F(LibraryFixture, WordAndByteHalves)
{
    // A word is read as signed and a byte as unsigned. 65535 is 0xFFFF in its low half, hence -1
    // from LOWord and 0 from HIWord, while both bytes of -1 come back as 255.
    const struct {
        const char *member;
        double in;
        int want;
    } cases[] = {
        {"LOWord", 65536, 0},
        {"HIWord", 65536, 1},
        {"LOWord", 65535, -1},
        {"HIWord", -1, -1},
        {"HIWord", 65535, 0},
        {"LOWord", 0x12345678, 0x5678},
        {"HIWord", 0x12345678, 0x1234},
        {"HIByte", -1, 255},
        {"LOByte", 256, 0},
        {"LOByte", -1, 255},
        {"HIByte", 255, 0},
        {"HIByte", 0x1234, 0x12},
    };
    ObjectRef n = make("Quillon2.Number");
    for (const auto &c : cases) {
        const Variant r = n.call(c.member, {Variant(c.in)});
        EXPECT_EQ(r.toLong(), c.want) << c.member << "(" << c.in << ")";
        // The third letter of the member tells the type: 'W' in LOWord and HIWord, 'B' in LOByte
        // and HIByte.
        EXPECT_EQ(r.type(), c.member[2] == 'W' ? VarType::Integer : VarType::Byte) << c.member;
    }
    // The byte members take a signed 16-bit number and the word members a signed 32-bit one. 40000
    // is above 32767 and 3e9 above 2147483647, so each raises instead of wrapping round.
    EXPECT_EQ(failure([&] { n.call("LOByte", {Variant(40000)}); }).number(), err::Overflow);
    EXPECT_EQ(failure([&] { n.call("LOWord", {Variant(3e9)}); }).number(), err::Overflow);
}

TEST_F(LibraryFixture, EvalTable)
{
    const struct {
        const char *text;
        bool ok;
        // Also holds for rows with ok false: a syntax error still writes the value reached before
        // it, such as 3 for "1+2)" and 1 for "1+".
        double value;
    } cases[] = {
        {"2+3*4", true, 14},
        {"(2+3)*4", true, 20},
        {"2^3^2", true, 64},
        {"2^-1", true, 0.5},
        {"-2^2", true, -4},
        {"2*-3", true, -6},
        {"7\\2", true, 3},
        {"-7\\2", true, -3},
        {"7.5\\2", true, 4},
        {"6.5\\2", true, 3},
        {"7 mod 3", true, 1},
        {"-7 mod 3", true, -1},
        {"1<2", true, -1},
        {"1<2 and 3<4", true, -1},
        {"1<2<3", true, -1},
        {"2<=2", true, -1},
        {"2<>2", true, 0},
        {"3>=4", true, 0},
        {"1=1", true, -1},
        {"5 and 3", true, 1},
        {"5 or 3", true, 7},
        {"5 xor 3", true, 6},
        {"5 eqv 3", true, -7},
        {"5 imp 3", true, -5},
        {"2.5 and 7", true, 2},
        {"3.5 and 7", true, 4},
        {"not 1 = 2", true, -1},
        {"not 5 and 3", true, 2},
        {"not 0", true, -1},
        {"ABS(-5)", true, 5},
        {"abs (-5)", true, 5},
        {"sqr(16)", true, 4},
        {"Int(-2.5)", true, -3},
        {"fix(-2.5)", true, -2},
        {"sgn(-3)+sgn(0)*10+sgn(9)*100", true, 99},
        {"exp(0)+cos(0)", true, 2},
        {"atn(1)*4", true, M_PI},
        {"log(1)", true, 0},
        {"sin(0)+tan(0)", true, 0},
        {"\t1\r\n+\n2 ", true, 3},
        {"1.2.3", true, 1.2},
        {".", true, 0},
        {".5*4", true, 2},
        {"10/4", true, 2.5},
        {"1-2-3", true, -4},
        {"2*3/4", true, 1.5},
        {"", false, 0},
        {"+5", false, 0},
        {"1+", false, 1},
        {"(1", false, 1},
        {"1 2", false, 1},
        {"1+2)", false, 3},
        {"3>>1", false, 3},
        {"1e5", false, 1},
        {"1,5", false, 1},
        {"2 mod3", false, 2},
        {"2mod3", false, 2},
        {"foo(1)", false, 0},
        {"&h10", false, 0},
        {"sqr 4", false, 0},
        {"2*", false, 0},
        {"é", false, 0},
    };
    ObjectRef n = make("Quillon2.Number");
    for (const auto &c : cases) {
        // No row expects 123, so a call that leaves the argument unwritten shows up.
        Variant result(123.0);
        std::vector<Variant> args{QString::fromUtf8(c.text), Variant::ref(&result)};
        const bool ok = n.invoke("Eval", InvokeMethod, args).toBool();
        EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
        EXPECT_NEAR(result.toDouble(), c.value, 1e-12) << '"' << c.text << '"';
        EXPECT_EQ(result.type(), VarType::Double);
    }
}

TEST_F(LibraryFixture, EvalArithmeticFailuresRaise)
{
    // "1\0.4" divides by zero because the divisor is rounded to 0 first. The last row has 309
    // nines after two leading zeros, close to 1e309, which is above the largest double of about
    // 1.8e308.
    const std::pair<std::string, int32_t> cases[] = {
        {"1/0", err::DivisionByZero},
        {"1\\0", err::DivisionByZero},
        {"5 mod 0", err::DivisionByZero},
        {"1\\0.4", err::DivisionByZero},
        {"log(0)", err::InvalidArgument},
        {"log(-1)", err::InvalidArgument},
        {"log 5", err::InvalidArgument},
        {"sqr(-1)", err::InvalidArgument},
        {"(-8)^(1/3)", err::InvalidArgument},
        {"0^-1", err::InvalidArgument},
        {"10^400", err::Overflow},
        {"3000000000 and 1", err::Overflow},
        {"not 3000000000", err::Overflow},
        {"exp(1000)", err::Overflow},
        {"1" + std::string(400, '0'), err::Overflow},
        {"00" + std::string(309, '9') + ".5", err::Overflow},
    };
    ObjectRef n = make("Quillon2.Number");
    for (const auto &[text, number] : cases) {
        Variant result(7.0);
        const AutomationError e = failure([&] {
            n.call("Eval", {QString::fromStdString(text), Variant::ref(&result)});
        });
        EXPECT_EQ(e.number(), number) << text;
        // Raising differs from a syntax error, which returns False and does write the result: here
        // the caller's 7 must survive.
        EXPECT_EQ(result.toDouble(), 7.0) << text << ": Result written on an error";
    }
    // A number too small for a double is no failure: it is 0.
    Variant tiny(7.0);
    // The text stands for 1e-401, far below the smallest double above zero, about 4.9e-324.
    EXPECT_TRUE(n.call("Eval", {"0." + QString(400, u'0') + "1", Variant::ref(&tiny)}).toBool());
    EXPECT_EQ(tiny.toDouble(), 0);
}

TEST_F(LibraryFixture, EvalDeepNestingIsASyntaxError)
{
    ObjectRef n = make("Quillon2.Number");
    auto eval = [&](const QString &text, double *value) {
        Variant result;
        const bool ok = n.call("Eval", {text, Variant::ref(&result)}).toBool();
        *value = result.toDouble();
        return ok;
    };
    double v = 0;
    EXPECT_TRUE(eval(QString(100, u'(') + "1" + QString(100, u')'), &v));
    EXPECT_EQ(v, 1);
    // Each text nests in its own way: brackets, leading minus, minus in an exponent, and not. A
    // limit on brackets alone would let the other three use up the stack. A hundred brackets must
    // still evaluate, so the limit has to lie above that.
    for (const QString &deep : {QString(200000, u'(') + "1" + QString(200000, u')'), QString(200000, u'-') + "1",
                                QString("2^-").repeated(100000) + "1", QString("not ").repeated(100000) + "0"})
        EXPECT_FALSE(eval(deep, &v)) << deep.left(10).toStdString();
}

TEST_F(LibraryFixture, RndFollowsItsArgument)
{
    ObjectRef n = make("Quillon2.Number");
    auto eval = [&](ObjectRef &o, const char *text) {
        Variant result;
        EXPECT_TRUE(o.call("Eval", {text, Variant::ref(&result)}).toBool());
        return result.toDouble();
    };
    // The order matters: b is drawn last, and rnd(0) below must repeat it without drawing a new
    // number.
    const double a = eval(n, "rnd(1)"), b = eval(n, "rnd(1)");
    EXPECT_GE(a, 0);
    EXPECT_LT(a, 1);
    EXPECT_NE(a, b);
    EXPECT_EQ(eval(n, "rnd(0)"), b);
    ObjectRef other = make("Quillon2.Number");
    // A negative argument alone decides the number, so an object that has already drawn several
    // agrees with a new one.
    EXPECT_EQ(eval(n, "rnd(-3)"), eval(other, "rnd(-3)"));
    EXPECT_NE(eval(n, "rnd(-3)"), eval(n, "rnd(-4)"));
}
