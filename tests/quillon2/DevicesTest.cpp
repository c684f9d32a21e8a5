/*
 * Drives the library's keyboard, mouse, design environment and form objects through late-bound
 * get, let and call. The device tests first choose what DISPLAY says, then create the objects:
 * without a display, reads give zero or false and writes are accepted quietly, while a private
 * Xvfb lets written settings be read back. Where the library calls back into an object it is
 * handed, small dispatch objects defined here take that role and record what they were given.
 */
#include "LibraryFixture.h"

#include "platform/component/DispatchObject.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <unistd.h>

using namespace quillon2::test;

namespace {

// A stand-in for a code module of the design environment: InsertFile records the file.
class CodeModule final : public DispatchObject {
public:
    // The file is read during the call, because the caller may delete it afterwards, and before
    // the throw, so path and text are recorded even for a refused insert.
    explicit CodeModule(bool fail) : DispatchObject(IID_Dispatch, "Test.Module")
    {
        addMember("InsertFile", 1, InvokeMethod, 1, 1, [this, fail](std::vector<Variant> &a) {
            path = a[0].toText();
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                text = f.readAll();
            if (fail)
                throw AutomationError(1004, "refused");
            return Variant();
        });
    }
    QString path;
    QByteArray text;
};

// A window seen only through its size, recording where Move puts it.
class Box final : public DispatchObject {
public:
    Box(double width, double height) : DispatchObject(IID_Dispatch, "Test.Box")
    {
        addMember("Width", 1, InvokeGet, 0, 0, [width](std::vector<Variant> &) { return Variant(width); });
        addMember("Height", 2, InvokeGet, 0, 0, [height](std::vector<Variant> &) { return Variant(height); });
        addMember("Move", 3, InvokeMethod, 2, 4, [this](std::vector<Variant> &a) {
            moved = {a[0].toDouble(), a[1].toDouble()};
            return Variant();
        });
    }
    // Starts at a place that no case below expects, so a Move that was not called is noticed.
    std::pair<double, double> moved{-1, -1};
};

// Sets DISPLAY, or removes it for a null value, for the lifetime of the object; the destructor
// puts the former state back.
class Display {
public:
    explicit Display(const QByteArray &value) : Display(value.constData()) {}
    explicit Display(const char *value)
    {
        m_old = qgetenv("DISPLAY");
        // Presence is kept apart from the value, so that an empty variable is put back as empty
        // and an absent one is removed again.
        m_had = qEnvironmentVariableIsSet("DISPLAY");
        if (value)
            qputenv("DISPLAY", value);
        else
            qunsetenv("DISPLAY");
    }
    ~Display()
    {
        if (m_had)
            qputenv("DISPLAY", m_old);
        else
            qunsetenv("DISPLAY");
    }

private:
    QByteArray m_old;
    bool m_had;
};

} // namespace

TEST_F(LibraryFixture, KeyboardAndMouseWithoutADisplay)
{
    // Declared first and so destroyed last: kb and mouse let go of their objects before DISPLAY
    // returns to its former state.
    Display none(nullptr);
    ObjectRef kb = make("Quillon2.KeyBoard"), mouse = make("Quillon2.Mouse");
    for (const char *p : {"NumLock", "CapsLock", "ScrollLock"}) {
        EXPECT_FALSE(kb.get(p).toBool()) << p;
        EXPECT_NO_THROW(kb.let(p, Variant::boolean(true)));
    }
    EXPECT_EQ(kb.get("Speed").toLong(), 0);
    EXPECT_EQ(kb.get("Delay").toLong(), 0);
    for (const char *p : {"CurrentX", "CurrentY", "NumberOfButtons", "DoubleClickTime"})
        EXPECT_EQ(mouse.get(p).toLong(), 0) << p;
    for (const char *p : {"Present", "Visible", "SwapButtons"})
        EXPECT_FALSE(mouse.get(p).toBool()) << p;
    EXPECT_NO_THROW(mouse.call("Move", {10, 10}));
    EXPECT_NO_THROW(mouse.let("CurrentX", 5));
}

// Every Long or Boolean argument is converted before anything is done with it, so text that
// is no number and numbers beyond a Long fail alike, with or without a display to act on.
TEST_F(LibraryFixture, DeviceArgumentsAreConvertedLikeTheirSiblings)
{
    Display none(nullptr);
    ObjectRef mouse = make("Quillon2.Mouse"), kb = make("Quillon2.KeyBoard"), ide = make("Quillon2.VBide");
    // The text abc is no number at all, a type mismatch; 3.0e9 and -3.0e9 are numbers but lie
    // outside -2147483648 to 2147483647, an overflow.
    const struct {
        ObjectRef *object;
        const char *member;
        bool let; // a property's let, else a method
        Variant value;
        int32_t error;
    } cases[] = {
        {&mouse, "DoubleClickTime", true, "abc", err::TypeMismatch},
        {&kb, "Speed", true, 3.0e9, err::Overflow},
        {&mouse, "CurrentX", true, "abc", err::TypeMismatch},
        {&mouse, "CurrentX", true, 3.0e9, err::Overflow},
        {&mouse, "CurrentY", true, "abc", err::TypeMismatch},
        {&mouse, "CurrentY", true, -3.0e9, err::Overflow},
        {&mouse, "Visible", true, "abc", err::TypeMismatch},
        {&ide, "PercentChange", false, "abc", err::TypeMismatch},
        {&ide, "PercentChange", false, 3.0e9, err::Overflow},
    };
    for (const auto &c : cases) {
        const auto run = [&] {
            if (c.let)
                c.object->let(c.member, c.value);
            else
                c.object->call(c.member, {c.value});
        };
        EXPECT_EQ(failure(run).number(), c.error) << c.member << " " << c.value.toText().toStdString();
    }
    EXPECT_NO_THROW(mouse.let("CurrentY", "12"));
    EXPECT_NO_THROW(mouse.let("Visible", Variant::boolean(true)));
    EXPECT_NO_THROW(ide.call("PercentChange", {"50"}));
}

TEST_F(LibraryFixture, KeyboardAndMouseOnAnXServer)
{
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    // A server of our own on a display number it chooses free, never someone else's; without
    // -noreset it would forget every setting each time the members' connection closes.
    struct Server : QProcess {
        ~Server() override
        {
            terminate();
            waitForFinished(5000);
        }
    } server;
    // With -displayfd 1, Xvfb picks the display itself and writes its number and a newline to
    // standard output.
    server.start(xvfb, {"-displayfd", "1", "-noreset", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
    QByteArray number;
    // Output may arrive in pieces, so reading goes on until the newline; ten seconds without new
    // output ends the wait.
    while (!number.contains('\n') && server.waitForReadyRead(10000))
        number += server.readAllStandardOutput();
    if (number.trimmed().isEmpty())
        GTEST_SKIP() << "Xvfb does not start";
    // Turns 99 and its newline into :99. Being declared after server, use is destroyed first, so
    // DISPLAY is restored before the server stops.
    Display use(":" + number.trimmed());
    ObjectRef mouse = make("Quillon2.Mouse"), kb = make("Quillon2.KeyBoard");
    // Waits up to 50 * 100 ms = 5 seconds for the pointer to be reported.
    for (int i = 0; i < 50 && !mouse.get("Present").toBool(); ++i)
        QThread::msleep(100);
    ASSERT_TRUE(mouse.get("Present").toBool()) << "no pointer on display :" << number.trimmed().constData();
    EXPECT_GE(mouse.get("NumberOfButtons").toLong(), 3);

    mouse.call("Move", {300, 200});
    // Setting x alone must keep the y of 200 from the Move before it.
    mouse.let("CurrentX", 100);
    EXPECT_EQ(mouse.get("CurrentX").toLong(), 100);
    EXPECT_EQ(mouse.get("CurrentY").toLong(), 200);

    EXPECT_TRUE(mouse.get("Visible").toBool());
    EXPECT_TRUE(mouse.get("Visible").toBool()); // reading twice leaves it as it was
    mouse.let("Visible", Variant::boolean(false));
    EXPECT_FALSE(mouse.get("Visible").toBool());
    mouse.let("Visible", Variant::boolean(true));
    EXPECT_TRUE(mouse.get("Visible").toBool());

    // Toggles from whatever state the server starts in and back again, so no start value is
    // assumed.
    const bool caps = kb.get("CapsLock").toBool();
    kb.let("CapsLock", Variant::boolean(!caps));
    EXPECT_EQ(kb.get("CapsLock").toBool(), !caps);
    kb.let("CapsLock", Variant::boolean(caps));
    EXPECT_EQ(kb.get("CapsLock").toBool(), caps);

    kb.let("Delay", 2);
    EXPECT_EQ(kb.get("Delay").toLong(), 2);
    kb.let("Speed", 5);
    EXPECT_EQ(kb.get("Speed").toLong(), 5);
}

TEST_F(LibraryFixture, VBideFindsNothingButInsertsCode)
{
    ObjectRef ide = make("Quillon2.VBide");
    for (const char *p : {"VBhwnd", "VBToolBoxhwnd", "VBProjecthwnd", "VBPropertieshwnd"})
        EXPECT_EQ(ide.get(p).toLong(), 0) << p;
    EXPECT_NO_THROW(ide.call("TextChange", {"busy"}));
    EXPECT_NO_THROW(ide.call("PercentChange", {50}));

    // The raw pointer is for reading the recorded fields; m holds the reference that keeps the
    // module alive.
    auto *module = new CodeModule(false);
    ObjectRef m = ObjectRef::adopt(module);
    ide.call("InsertCodeFromString", {"Sub Main()\nEnd Sub", Variant(m.get())});
    // The text came without a final newline, and one is added on the way to the file.
    EXPECT_EQ(module->text, "Sub Main()\nEnd Sub\n");
    EXPECT_FALSE(module->path.isEmpty());
    EXPECT_FALSE(QFile::exists(module->path));

    auto *refusing = new CodeModule(true);
    ObjectRef r = ObjectRef::adopt(refusing);
    // The error number thrown inside InsertFile must reach the caller of InsertCodeFromString
    // unchanged.
    EXPECT_EQ(failure([&] { ide.call("InsertCodeFromString", {"x", Variant(r.get())}); }).number(), 1004);
    EXPECT_TRUE(QFile::exists(refusing->path)); // left behind, as the caller was told
    QFile::remove(refusing->path);
}

// The difference is rounded to a whole number and then halved towards zero. 400 - 100 gives 150;
// 101.5 - 0.5 is 101 and gives 50, where rounding the sizes first would give 102 and 51; -7 gives
// -3, not -4.
TEST_F(LibraryFixture, CenterChildHalvesTheRoundedDifference)
{
    ObjectRef form = make("Quillon2.Form");
    const struct {
        double pw, ph, cw, ch;
        std::pair<double, double> want;
    } cases[] = {
        {400, 300, 100, 50, {150, 125}},
        {101.5, 50, 0.5, 0, {50, 25}}, // 101 \ 2, not 102 \ 2
        {100, 100, 300, 100, {-100, 0}},
        {-7, 7, 0, 0, {-3, 3}},
    };
    for (const auto &c : cases) {
        auto *child = new Box(c.cw, c.ch);
        ObjectRef p = ObjectRef::adopt(new Box(c.pw, c.ph)), k = ObjectRef::adopt(child);
        form.call("CenterChild", {Variant(p.get()), Variant(k.get())});
        EXPECT_EQ(child->moved, c.want) << c.pw << " " << c.cw;
    }
    // 70000 fits a 32-bit Long and yet must overflow, so the calculation is held to a narrower
    // range.
    ObjectRef wide = ObjectRef::adopt(new Box(70000, 0)), none = ObjectRef::adopt(new Box(0, 0));
    EXPECT_EQ(failure([&] {
                  form.call("CenterChild", {Variant(wide.get()), Variant(none.get())});
              }).number(),
              err::Overflow);
}
