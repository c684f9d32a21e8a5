/*
 * Checks the library as a component server: what registration writes and removes, which functions
 * it exports and when it may be unloaded, the dispatch identifier of each member, and the errors
 * for calls that do not fit. LibraryFixture registers the library before each fixture test, in a
 * registry of that test's own, so one test can unregister it without harming another. Objects are
 * then made through those entries, while text reads the entries themselves. Two small groups call
 * the version and processor helpers directly, without going through an object.
 */
#include "LibraryFixture.h"

#include "platform/component/ClassFactory.h"
#include "platform/registry/Registry.h"
#include "quillon2/LibraryVersion.h"
#include "quillon2/ProcessorNames.h"

#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>

using namespace quillon2::test;
using platform::HKEY_CLASSES_ROOT;
using platform::Registry;
using platform::RegResult;
using platform::RegValue;

namespace {

// An empty name means the key's unnamed value. Any failed query gives the marker, which the
// unregistration checks compare with.
std::string text(const std::string &key, const std::string &name = "")
{
    Registry reg;
    RegValue v;
    return reg.queryValue(HKEY_CLASSES_ROOT, key, name, &v) == RegResult::Ok ? v.data : std::string("<missing>");
}

// The end shared by the library's identifiers, closing brace included. The caller supplies the
// brace and the first eight digits, as in "{76378B52" for the File class.
const char *kTail = "-5270-11CF-8C4C-0800095A653D}";

} // namespace

TEST_F(LibraryFixture, RegisterCreateInAnyCaseCallUnregister)
{
    // Program names are matched without regard to case, and the class identifier in braces works
    // in place of a name.
    for (const char *id :
         {"Quillon2.File", "quillon2.file", "QUILLON2.FILE", "{76378B52-5270-11CF-8C4C-0800095A653D}"}) {
        ObjectRef f = make(id);
        EXPECT_EQ(f.call("MakeFullName", {"/data", "a.txt"}).toText(), "/data/a.txt") << id;
    }
    ASSERT_EQ(lib->unregisterServer(), hr::Ok);
    // Both ways in must be closed, by name and by identifier. The type library and interface
    // entries have to go as well, which the two checks after these cover.
    EXPECT_EQ(failure([] { make("Quillon2.File"); }).number(), hr::ClassNotRegistered);
    EXPECT_EQ(failure([] { make("{76378B52-5270-11CF-8C4C-0800095A653D}"); }).number(), hr::ClassNotRegistered);
    EXPECT_EQ(text("TypeLib\\{76378B61" + std::string(kTail)), "<missing>");
    EXPECT_EQ(text(std::string("Interface\\{76378B51") + kTail), "<missing>");
    EXPECT_EQ(lib->unregisterServer(), hr::Ok); // nothing left to remove is no error
}

TEST_F(LibraryFixture, RegistrationNamesClassesTypeLibraryAndInterfaces)
{
    QFile file(QString::fromStdString(Registry::defaultPath()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // SetUp has already registered once, so this is the state after a single registration. The
    // comparison is byte for byte, so a second one may neither add nor reorder anything.
    const QByteArray first = file.readAll();
    file.close();
    ASSERT_EQ(lib->registerServer(), hr::Ok);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), first); // registering again rewrites the same entries

    const std::string server = text(std::string("CLSID\\{76378B52") + kTail + "\\InprocServer32");
    // Both paths are resolved first, because the registered one may be a link to the library file.
    EXPECT_EQ(QFileInfo(QString::fromStdString(server)).canonicalFilePath(),
              QFileInfo(QUILLON2_LIBRARY).canonicalFilePath());
    EXPECT_EQ(text("Quillon2.Processor\\CLSID"), std::string("{76378B46") + kTail);
    EXPECT_EQ(text("Quillon2.File"), "Object Creatable : Methods to manipulate Files");
    const std::string tl = std::string("TypeLib\\{76378B61") + kTail + "\\1.0";
    EXPECT_EQ(text(tl), "Development Functions Server :-)");
    EXPECT_EQ(text(tl, "Name"), "Quillon2");
    // Interface identifiers differ from class identifiers: File has 76378B51 for its interface and
    // 76378B52 for its class, and Processor 76378B45 and 76378B46.
    const struct {
        const char *first;
        const char *name;
    } interfaces[] = {{"76378B59", "_Number"}, {"76378B57", "_String"},   {"76378B55", "_VBide"},
                      {"76378B53", "_Form"},   {"76378B51", "_File"},     {"76378B4F", "_Application"},
                      {"76378B4D", "_Win95"},  {"76378B4B", "_KeyBoard"}, {"76378B49", "_Mouse"},
                      {"76378B47", "_System"}, {"76378B45", "_Processor"}};
    for (const auto &i : interfaces)
        EXPECT_EQ(text(std::string("Interface\\{") + i.first + kTail), i.name);
}

TEST_F(LibraryFixture, EntryPointsByName)
{
    // RTLD_NOLOAD yields a handle only if the library is already in the process, which the fixture
    // has seen to. It still adds a reference, hence the dlclose at the end.
    void *h = dlopen(QUILLON2_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
    auto getClass = reinterpret_cast<GetClassObjectFn>(dlsym(h, "DllGetClassObject"));
    auto canUnload = reinterpret_cast<CanUnloadNowFn>(dlsym(h, "DllCanUnloadNow"));
    ASSERT_TRUE(getClass && canUnload && dlsym(h, "DllRegisterServer") && dlsym(h, "DllUnregisterServer"));

    // Starts as a non-null value, so the check for nullptr shows that the failing call cleared it.
    void *out = reinterpret_cast<void *>(1);
    // A well-formed identifier that belongs to none of the library's classes, so it is the lookup
    // that fails and not the parsing.
    const Guid unknown = *Guid::parse("{76378B60-5270-11CF-8C4C-0800095A653D}");
    EXPECT_EQ(getClass(&unknown, &IID_ClassFactory, &out), hr::ClassNotAvailable);
    EXPECT_EQ(out, nullptr);

    EXPECT_EQ(canUnload(), hr::Ok);
    {
        // The inner block ends the object's life. The library may not be unloaded while the object
        // exists and may be again straight after.
        ObjectRef o = make("Quillon2.Number");
        EXPECT_EQ(canUnload(), hr::False);
    }
    EXPECT_EQ(canUnload(), hr::Ok);
    const Guid number = *Guid::parse("{76378B5A-5270-11CF-8C4C-0800095A653D}");
    ClassFactory *f = nullptr;
    ASSERT_EQ(getClass(&number, &IID_ClassFactory, reinterpret_cast<void **>(&f)), hr::Ok);
    // A lock counts just as a live object does. Once it is undone the answer is Ok although the
    // factory is still held, so a factory reference alone does not keep the library loaded.
    f->lockServer(true);
    EXPECT_EQ(canUnload(), hr::False);
    f->lockServer(false);
    EXPECT_EQ(canUnload(), hr::Ok);
    // The factory is held by a raw pointer, so its reference has to be given back by hand, and
    // before the library handle is closed.
    f->release();
    dlclose(h);
}

TEST_F(LibraryFixture, DispatchIdentifierOfEveryMember)
{
    // Members in slot order; 'p' a read-only property, 'P' one with read and write, 'm' a method.
    const struct {
        const char *cls;
        // The order of the entries is part of the check: each expected identifier follows from the
        // position in the list, so a member moved or left out shifts all those after it.
        std::vector<std::pair<const char *, char>> members;
    } table[] = {
        {"Processor", {{"Count", 'p'}, {"Name", 'p'}, {"value", 'p'}}},
        {"System",
         {{"DeleteKey", 'm'},
          {"UpdateKey", 'm'},
          {"GetKeyValue", 'm'},
          {"ShutDown", 'm'},
          {"Reboot", 'm'},
          {"PowerOff", 'm'},
          {"OSCSDVersion", 'p'},
          {"LogOff", 'm'},
          {"OSVersion", 'p'},
          {"OSType", 'p'},
          {"OSBuild", 'p'},
          {"WindowsDirectory", 'p'},
          {"SystemDirectory", 'p'},
          {"ShellandWait", 'm'}}},
        {"Mouse",
         {{"CenterCursor", 'm'},
          {"CurrentX", 'P'},
          {"CurrentY", 'P'},
          {"DoubleClickTime", 'P'},
          {"SwapButtons", 'P'},
          {"NumberOfButtons", 'p'},
          {"Present", 'p'},
          {"Visible", 'P'},
          {"Move", 'm'}}},
        {"KeyBoard", {{"NumLock", 'P'}, {"CapsLock", 'P'}, {"ScrollLock", 'P'}, {"Speed", 'P'}, {"Delay", 'P'}}},
        {"Win95",
         {{"CopyFiles", 'm'},
          {"MoveFiles", 'm'},
          {"RenameFiles", 'm'},
          {"DeleteFiles", 'm'},
          {"AddToRecentFile", 'm'}}},
        {"Application", {{"About", 'm'}, {"Version", 'p'}}},
        {"File",
         {{"Exist", 'm'}, {"GetTempFileName", 'm'}, {"MakeFullName", 'm'}, {"ExtractName", 'm'}, {"ExtractPath", 'm'}}},
        {"Form",
         {{"RemoveSysMenu", 'm'},
          {"WinAboutBox", 'm'},
          {"AboutForm", 'm'},
          {"TopMost", 'm'},
          {"CenterChild", 'm'},
          {"FlashWindow", 'm'},
          {"Center", 'm'},
          {"ResizeAutoOneControl", 'm'}}},
        {"VBide",
         {{"VBhwnd", 'p'},
          {"VBToolBoxhwnd", 'p'},
          {"VBProjecthwnd", 'p'},
          {"VBPropertieshwnd", 'p'},
          {"TextChange", 'm'},
          {"TextEnd", 'm'},
          {"PercentStart", 'm'},
          {"PercentChange", 'm'},
          {"PercentEnd", 'm'},
          {"InsertCodeFromString", 'm'}}},
        {"String", {{"TrimNulls", 'm'}, {"BasToCStr", 'm'}, {"CryptMS", 'm'}, {"CStrtoBas", 'm'}}},
        {"Number", {{"LOWord", 'm'}, {"HIWord", 'm'}, {"LOByte", 'm'}, {"HIByte", 'm'}, {"Eval", 'm'}}},
    };
    int checked = 0;
    for (const auto &c : table) {
        ObjectRef o = make(QStringLiteral("Quillon2.") + c.cls);
        int slot = 0;
        for (const auto &[name, kind] : c.members) {
            // The identifier is a base for the kind plus four times the slot, counted after the
            // seven slots of IUnknown and IDispatch. Exist is the first member of File: 0x60030000
            // + 4 * 7 = 0x6003001C.
            const DispId want = (kind == 'm' ? 0x60030000 : 0x68030000) + 4 * (7 + slot);
            // A property with read and write fills two slots, one for each. CurrentX in Mouse sits
            // at 1, so CurrentY is at 3 and gets 0x68030000 + 4 * 10 = 0x68030028.
            slot += kind == 'P' ? 2 : 1;
            DispId id = 0;
            // The name is sent in capitals, so the lookup must ignore case.
            ASSERT_EQ(o.get()->idOfName(QString::fromLatin1(name).toUpper(), &id), hr::Ok) << c.cls << "." << name;
            EXPECT_EQ(id, want) << c.cls << "." << name;
            ++checked;
        }
    }
    // The total guards the table itself: a row lost in editing would otherwise pass unnoticed.
    EXPECT_EQ(checked, 70);
    // Two identifiers written out as literals, so that a mistake in the formula above cannot hide
    // behind itself.
    DispId id = 0;
    make("Quillon2.File").get()->idOfName("Exist", &id);
    EXPECT_EQ(id, 0x6003001C);
    make("Quillon2.Mouse").get()->idOfName("CurrentX", &id);
    EXPECT_EQ(id, 0x68030020);
}

TEST_F(LibraryFixture, UnknownMemberFailsAndChangesNothing)
{
    ObjectRef app = make("Quillon2.Application");
    // One letter short of Version: the beginning of a name must not be taken for the name.
    const AutomationError e = failure([&] { app.call("Versio"); });
    EXPECT_EQ(e.number(), hr::MemberNotFound);
    // Writing to a read-only property is reported like an unknown member, and the version read
    // next must be unchanged.
    EXPECT_EQ(failure([&] { app.let("Version", "3"); }).number(), hr::MemberNotFound);
    EXPECT_EQ(app.get("Version").toText(), "2.00.0015");
    EXPECT_EQ(failure([&] { make("Quillon2.File").call("MakeFullName", {"only one"}); }).number(), hr::BadParamCount);
}

TEST(LibraryVersion, WrittenWithTwoAndFourDigits)
{
    // The widths are minimums: 3 becomes "03" and 7 becomes "0007", while 123 and 45678 are
    // written in full instead of being cut.
    EXPECT_EQ(quillon2::versionText(2, 0, 15), "2.00.0015");
    EXPECT_EQ(quillon2::versionText(2, 3, 7), "2.03.0007");
    EXPECT_EQ(quillon2::versionText(10, 123, 45678), "10.123.45678");
}

TEST_F(LibraryFixture, ProcessorNamesItsType)
{
    // Names go by exact number: 586 is known but 587 is not. 8664, which x86_64 gives below, has
    // no name of its own and falls to "Inconnu" as 0 does.
    const std::pair<long, const char *> names[] = {{386, "Intel 386"},     {486, "Intel 486"},   {586, "Intel Pentium"},
                                                   {601, "PowerPC 601"},   {620, "PowerPC 620"}, {2000, "Mips R2000"},
                                                   {21064, "Alpha 21064"}, {8664, "Inconnu"},    {0, "Inconnu"},
                                                   {587, "Inconnu"}};
    for (const auto &[type, name] : names)
        EXPECT_EQ(quillon2::processorName(type), name) << type;
    // An i686 machine is reported as 586, the highest Intel number in the table above.
    EXPECT_EQ(quillon2::processorType("i686"), 586);
    EXPECT_EQ(quillon2::processorType("x86_64"), 8664);

    ObjectRef p = make("Quillon2.Processor");
    EXPECT_GE(p.get("Count").toLong(), 1);
    // The expected name is worked out from the object's own value, so the check holds whatever
    // processor the test runs on.
    EXPECT_EQ(p.get("Name").toText(), quillon2::processorName(p.get("value").toLong()));
}
