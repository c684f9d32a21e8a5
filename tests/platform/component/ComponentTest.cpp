/*
 * Checks the component layer from its values up to the creation of objects by class name. Variant
 * conversions and Guid parsing are tested alone, then a small Counter object is called through
 * ObjectRef, by name and with Variant arguments, as a client would call it. Failures arrive as
 * AutomationError, which the helper caught turns into a value whose number and text can be
 * compared. The last test points the registry at a temporary folder, so that lookups of classes do
 * not depend on the user's settings.
 */
#include "platform/component/AutomationError.h"
#include "platform/component/DispatchObject.h"
#include "platform/component/ObjectRef.h"
#include "platform/component/ServerLibrary.h"
#include "platform/registry/Registry.h"

#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::com;

namespace {

// The result of parse is dereferenced without a check while the program starts, so the literal has
// to stay a valid GUID.
const Guid kCounterIid = *Guid::parse("{12345678-0000-0000-0000-000000000001}");

// A small object with a method, a read-write property and a member that fails.
class Counter final : public DispatchObject {
public:
    // The counter belongs to the test and must outlive the object, whose destructor still writes
    // to it. It shows whether the last release really destroyed the object.
    explicit Counter(int *alive) : DispatchObject(kCounterIid, "Test.Counter"), m_alive(alive)
    {
        ++*m_alive;
        // The numbers after the kind are the least and the most arguments, here one and two. The
        // function can read a[1] even when the caller left it out, because the slot is then
        // present and marked as missing.
        addMember("Add", 10, InvokeMethod, 1, 2, [this](std::vector<Variant> &a) {
            m_value += a[0].toLong();
            // Assigning writes through a reference argument, so the caller receives the new total
            // in its own Variant as well as in the return value.
            if (!a[1].isMissing())
                a[1].assign(Variant(m_value));
            return Variant(m_value);
        });
        addMember("Value", 11, InvokeGet, 0, 0, [this](std::vector<Variant> &) { return Variant(m_value); });
        // Shares the name and id 11 with the getter; the kind of call decides which of the two
        // runs.
        addMember("Value", 11, InvokeLet, 1, 1, [this](std::vector<Variant> &a) {
            m_value = a[0].toLong();
            return Variant();
        });
        addMember("Fail", 12, InvokeMethod, 0, 0,
                  [](std::vector<Variant> &) -> Variant { throw AutomationError::standard(err::DivisionByZero); });
    }
    ~Counter() override { --*m_alive; }

private:
    int *m_alive;
    int32_t m_value = 0;
};

// Runs f and returns the AutomationError it throws. If nothing is thrown the test is marked as
// failed and an error with number 0 is returned, so the caller's comparison still has a value.
// Other exceptions pass through.
template <class F> AutomationError caught(F &&f)
{
    try {
        f();
    } catch (const AutomationError &e) {
        return e;
    }
    ADD_FAILURE() << "no AutomationError";
    return AutomationError(0, {});
}

} // namespace

TEST(Variant, ConversionsFollowTheToolkitRules)
{
    // Halves round to the even neighbour (2.5 gives 2, 3.5 gives 4), True is -1 as a number, and
    // &h marks hexadecimal text. Spaces around a number are ignored for its value but kept in its
    // text. Doubles print with at most 15 significant digits and no exponent, so 0.1 + 0.2 shows
    // as 0.3.
    struct Case {
        Variant v;
        int32_t asLong;
        QString asText;
        bool asBool;
    } cases[] = {
        {Variant(2.5), 2, "2.5", true},
        {Variant(3.5), 4, "3.5", true},
        {Variant(-2.5), -2, "-2.5", true},
        {Variant::boolean(true), -1, "True", true},
        {Variant::boolean(false), 0, "False", false},
        {Variant::byte(255), 255, "255", true},
        {Variant::integer(-7), -7, "-7", true},
        {Variant(" 12 "), 12, " 12 ", true},
        {Variant("&h10"), 16, "&h10", true},
        {Variant("true"), -1, "true", true},
        {Variant(), 0, "", false},
        {Variant(1e20), 0, "100000000000000000000", true},
        {Variant(0.1 + 0.2), 0, "0.3", true},
        {Variant(1.0 / 3), 0, "0.333333333333333", true},
        {Variant(-1e-7), 0, "-0.0000001", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.asText.toStdString());
        // Leaves out 1e20, which does not fit a 32-bit integer; the 0 in its row is not compared.
        if (std::fabs(c.v.toDouble()) < 1e9) {
            EXPECT_EQ(c.v.toLong(), c.asLong);
        }
        EXPECT_EQ(c.v.toText(), c.asText);
        EXPECT_EQ(c.v.toBool(), c.asBool);
    }
    EXPECT_EQ(caught([] { Variant(2147483648.0).toLong(); }).number(), err::Overflow);
    // The range is checked after rounding: 2147483647.4 rounds down to the largest value, while
    // 2147483648 above is one too many.
    EXPECT_EQ(Variant(2147483647.4).toLong(), 2147483647);
    EXPECT_EQ(caught([] { Variant(32768).toInteger(); }).number(), err::Overflow);
    EXPECT_EQ(caught([] { Variant(-1).toByte(); }).number(), err::Overflow);
    EXPECT_EQ(caught([] { Variant("12abc").toLong(); }).number(), err::TypeMismatch);
    // Empty text is not a number, unlike the empty Variant in the table, which converts to 0.
    EXPECT_EQ(caught([] { Variant("").toDouble(); }).number(), err::TypeMismatch);
    EXPECT_EQ(caught([] { Variant::missing().toText(); }).number(), err::ArgumentNotOptional);
    EXPECT_EQ(caught([] { Variant(5).toObject(); }).number(), err::ObjectRequired);
}

TEST(Variant, ReferenceWritesTheCallersVariant)
{
    Variant target(1);
    // The reference points at target, so target has to live as long as r is used.
    Variant r = Variant::ref(&target);
    EXPECT_EQ(r.toLong(), 1);
    // Replaces the type along with the value: target held a number and now holds text, and r
    // reports the type of what it refers to.
    r.assign(Variant("x"));
    EXPECT_EQ(target.toText(), "x");
    EXPECT_EQ(r.type(), VarType::Text);
}

TEST(Guid, ParsesEitherCaseAndPrintsUpperCase)
{
    const auto g = Guid::parse("{76378b51-5270-11cf-8c4c-0800095a653d}");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->toString(), "{76378B51-5270-11CF-8C4C-0800095A653D}");
    EXPECT_EQ(Guid::parse("76378B51-5270-11CF-8C4C-0800095A653D"), g);
    // In turn: nothing at all, a last group one digit short, a letter where a dash belongs, and a
    // digit that is not hexadecimal.
    for (const char *bad : {"", "{76378B51-5270-11CF-8C4C-0800095A653}", "{76378B51X5270-11CF-8C4C-0800095A653D}",
                            "{76378G51-5270-11CF-8C4C-0800095A653D}"})
        EXPECT_FALSE(Guid::parse(bad)) << bad;
}

TEST(DispatchObject, CallsByNameInAnyCase)
{
    int alive = 0;
    // adopt takes over the reference the new object starts with and adds none, so the reset at the
    // end can destroy it.
    ObjectRef o = ObjectRef::adopt(new Counter(&alive));
    EXPECT_EQ(o.call("add", {Variant(2)}).toLong(), 2);
    // The text "3" is converted by the member itself, and the total goes from 2 to 5.
    EXPECT_EQ(o.call("ADD", {Variant("3")}).toLong(), 5);
    o.let("value", Variant(40));
    EXPECT_EQ(o.get("Value").toLong(), 40);

    Variant out;
    // The second argument refers to out, which receives 40 + 2.
    std::vector<Variant> args{Variant(2), Variant::ref(&out)};
    o.invoke("Add", InvokeMethod, args);
    EXPECT_EQ(out.toLong(), 42);

    DispId get = 0, let = 0;
    ASSERT_EQ(o.get()->idOfName("VALUE", &get), hr::Ok);
    ASSERT_EQ(o.get()->idOfName("value", &let), hr::Ok);
    EXPECT_EQ(get, 11);
    EXPECT_EQ(let, get);

    Dispatch *again = nullptr;
    ASSERT_EQ(o.get()->queryInterface(kCounterIid, reinterpret_cast<void **>(&again)), hr::Ok);
    // queryInterface handed out a reference of its own. Without this release the object would
    // survive the reset and alive would stay at 1.
    again->release();
    void *none = nullptr;
    EXPECT_EQ(o.get()->queryInterface(IID_ClassFactory, &none), hr::NoInterface);
    o.reset();
    EXPECT_EQ(alive, 0);
}

TEST(DispatchObject, FailuresCarryNumberAndText)
{
    int alive = 0;
    ObjectRef o = ObjectRef::adopt(new Counter(&alive));
    const AutomationError missing = caught([&] { o.call("Subtract", {Variant(1)}); });
    EXPECT_EQ(missing.number(), hr::MemberNotFound);
    EXPECT_TRUE(missing.text().startsWith("Member not found")) << missing.text().toStdString();
    // The failed call must leave the object usable and its value untouched.
    EXPECT_EQ(o.get("Value").toLong(), 0); // changed nothing

    EXPECT_EQ(caught([&] { o.call("Add"); }).number(), hr::BadParamCount);
    EXPECT_EQ(caught([&] { o.call("Add", {1, 2, 3}); }).number(), hr::BadParamCount);
    // Add exists, but only as a method, so assigning to it is reported like an unknown name.
    EXPECT_EQ(caught([&] { o.let("Add", Variant(1)); }).number(), hr::MemberNotFound);
    const AutomationError fail = caught([&] { o.call("Fail"); });
    EXPECT_EQ(fail.number(), err::DivisionByZero);
    EXPECT_EQ(fail.text(), "Division by zero");
    // The conversion fails inside the member, and its error number reaches the caller unchanged.
    EXPECT_EQ(caught([&] { o.call("Add", {Variant("many")}); }).number(), err::TypeMismatch);
}

TEST(ObjectCreation, UnregisteredOrUnloadableClassesFail)
{
    QTemporaryDir dir;
    // Copied into a string because setenv may invalidate the pointer that getenv returned. The
    // checks below use EXPECT throughout, since an ASSERT would leave the test before the old
    // value is put back.
    const std::string old = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
    Dispatch *d = nullptr;
    EXPECT_EQ(createObject("Nobody.Here", &d), hr::ClassNotRegistered);
    EXPECT_EQ(createObject("{12345678-0000-0000-0000-000000000009}", &d), hr::ClassNotRegistered);

    Registry reg;
    // Registers a class in two steps: the name leads to a CLSID, and the CLSID to a library path
    // where no file exists. The lookup thus succeeds and the loading fails, which gives a
    // different error from an unknown class.
    reg.setValue(HKEY_CLASSES_ROOT, "Ghost.Class\\CLSID", "", RegValue::text("{12345678-0000-0000-0000-000000000009}"));
    reg.setValue(HKEY_CLASSES_ROOT, "CLSID\\{12345678-0000-0000-0000-000000000009}\\InprocServer32", "",
                 RegValue::text(dir.path().toStdString() + "/missing.so"));
    std::string why;
    EXPECT_EQ(createObject("ghost.CLASS", &d, &why), hr::ModuleNotFound);
    // The explanation has to name the library that could not be loaded.
    EXPECT_NE(why.find("missing.so"), std::string::npos);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(caught([] { ObjectRef::create("Nobody.Here"); }).number(), hr::ClassNotRegistered);
    setenv("XDG_CONFIG_HOME", old.c_str(), 1);
}
