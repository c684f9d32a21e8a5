// The library's entry points: class factories, self-registration and unload check.
#include "platform/component/ClassFactory.h"
#include "platform/registry/Registry.h"
#include "quillon2/Application.h"
#include "quillon2/File.h"
#include "quillon2/Form.h"
#include "quillon2/KeyBoard.h"
#include "quillon2/Mouse.h"
#include "quillon2/Number.h"
#include "quillon2/Processor.h"
#include "quillon2/String.h"
#include "quillon2/System.h"
#include "quillon2/VBide.h"
#include "quillon2/Win95.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

// C linkage keeps the entry points' names unmangled, so a loader can look them up by name. The
// visibility attribute exports them even in a build that hides symbols by default.
#define QUILLON2_EXPORT extern "C" __attribute__((visibility("default")))

using namespace platform;
using namespace platform::com;

namespace quillon2 {

// The caller receives the new object with its first reference and must release it. The null result
// is for a value outside the enumeration.
ServerObject *createServerObject(ClassKind kind)
{
    switch (kind) {
    case ClassKind::Number: return new Number;
    case ClassKind::String: return new String;
    case ClassKind::VBide: return new VBide;
    case ClassKind::Form: return new Form;
    case ClassKind::File: return new File;
    case ClassKind::Application: return new Application;
    case ClassKind::Win95: return new Win95;
    case ClassKind::KeyBoard: return new KeyBoard;
    case ClassKind::Mouse: return new Mouse;
    case ClassKind::System: return new System;
    case ClassKind::Processor: return new Processor;
    }
    return nullptr;
}

namespace {

// Counts the outstanding lockServer calls over all factories. Together with the number of live
// objects it decides whether the library may be unloaded.
std::atomic<long> g_locks{0};

// One factory per class, living as long as the library; references to it only count.
class Factory final : public ClassFactory {
public:
    // The initial value is only a placeholder; factories() sets the real kind before a factory is
    // handed out.
    ClassKind kind = ClassKind::File;

    // No reference is added for the pointer given out, since the counts of a factory are constant.
    HResult queryInterface(const Guid &iid, void **out) override
    {
        if (!out)
            return hr::Pointer;
        if (iid == IID_Unknown || iid == IID_ClassFactory) {
            *out = static_cast<ClassFactory *>(this);
            return hr::Ok;
        }
        *out = nullptr;
        return hr::NoInterface;
    }
    // The factories are static and are never deleted through their count, so fixed nonzero values
    // are enough and unbalanced calls have no effect.
    uint32_t addRef() override { return 2; }
    uint32_t release() override { return 1; }

    HResult createInstance(Unknown *outer, const Guid &iid, void **out) override
    {
        if (!out)
            return hr::Pointer;
        *out = nullptr;
        // These objects cannot become part of an outer object, so a request for that is refused
        // before anything is created.
        if (outer)
            return hr::NoAggregation;
        ServerObject *o = createServerObject(kind);
        if (!o)
            return hr::OutOfMemory;
        // The query must come before the release, because until then the creating reference is the
        // only one. If the interface is not supported, the release drops that last reference and
        // the error is returned with no object left behind.
        const HResult r = o->queryInterface(iid, out);
        o->release(); // the query took the caller's reference
        return r;
    }

    HResult lockServer(bool lock) override
    {
        g_locks += lock ? 1 : -1;
        return hr::Ok;
    }
};

Factory *factories()
{
    static Factory f[std::size(kClasses)];
    // The initializer of a local static runs once, even with several threads calling, so each kind
    // is set before the array is returned. Factory i belongs to row i of kClasses, which
    // DllGetClassObject relies on.
    static bool filled = [] {
        for (size_t i = 0; i < std::size(kClasses); ++i)
            f[i].kind = kClasses[i].kind;
        return true;
    }();
    (void)filled;
    return f;
}

// The library's own file: its folder without "..", links or "$ORIGIN" detours, and the file
// name the loader took, so that a registration names the soname link (libQuillon2.so.2), which
// follows upgrades, rather than the versioned file behind it.
std::string libraryPath()
{
    Dl_info info{};
    // The address of a function in this library makes dladdr report this library and not the
    // program that loaded it. An empty result tells DllRegisterServer to stop.
    if (!::dladdr(reinterpret_cast<void *>(&factories), &info) || !info.dli_fname || !*info.dli_fname)
        return {};
    const std::string p = info.dli_fname;
    const auto slash = p.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : p.substr(0, slash);
    const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    // Only the folder is resolved: /opt/app/bin/../lib/libQuillon2.so.2 becomes
    // /opt/app/lib/libQuillon2.so.2, with a link in the last part left alone. An empty folder
    // means the file lies in the root directory. realpath allocates the result, so it is freed
    // below.
    char *real = ::realpath(folder.empty() ? "/" : folder.c_str(), nullptr);
    if (!real)
        return p;
    std::string full = real;
    std::free(real);
    // The root folder already ends in a slash, so none is added there.
    return (full == "/" ? full : full + "/") + name;
}

std::string progId(const ClassInfo &c) { return std::string("Quillon2.") + c.name; }

RegChange set(const std::string &key, const std::string &name, const std::string &value)
{
    return {RegChange::SetValue, HKEY_CLASSES_ROOT, key, name, RegValue::text(value)};
}

RegChange removeTree(const std::string &key) { return {RegChange::DeleteTree, HKEY_CLASSES_ROOT, key, "", {}}; }

} // namespace

} // namespace quillon2

using namespace quillon2;

QUILLON2_EXPORT HResult DllGetClassObject(const Guid *clsid, const Guid *iid, void **out)
{
    if (!clsid || !iid || !out)
        return hr::Pointer;
    *out = nullptr;
    Factory *f = factories();
    // The index found in the table is also the index of the factory. Asking for an interface other
    // than the two a factory has yields NoInterface, while an unknown class yields
    // ClassNotAvailable.
    for (size_t i = 0; i < std::size(kClasses); ++i)
        if (kClasses[i].classId == *clsid)
            return f[i].queryInterface(*iid, out);
    return hr::ClassNotAvailable;
}

QUILLON2_EXPORT HResult DllCanUnloadNow()
{
    // Both counts must be zero: a live object still runs this library's code, and a lock asks to
    // keep it loaded even without objects.
    return ServerObject::liveObjects() == 0 && g_locks.load() == 0 ? hr::Ok : hr::False;
}

QUILLON2_EXPORT HResult DllRegisterServer()
{
    const std::string path = libraryPath();
    // The class entries are useless without the library's path, so this stops before anything is
    // written.
    if (path.empty())
        return hr::RegisterClass;
    const std::string lib = kTypeLibId.toString();
    // The folder keeps its trailing slash. For a bare file name rfind finds nothing, and adding 1
    // to npos wraps to 0, so the folder is empty.
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    std::vector<RegChange> changes;
    for (const ClassInfo &c : kClasses) {
        // Class identifier and program identifier refer to each other, so either can be found from
        // the other: Quillon2.Number has a CLSID subkey, and the class has a ProgID subkey.
        const std::string clsid = "CLSID\\" + c.classId.toString();
        changes.push_back(set(clsid, "", progId(c)));
        changes.push_back(set(clsid + "\\InprocServer32", "", path));
        changes.push_back(set(clsid + "\\InprocServer32", "ThreadingModel", "Apartment"));
        changes.push_back(set(clsid + "\\ProgID", "", progId(c)));
        changes.push_back(set(clsid + "\\TypeLib", "", lib));
        changes.push_back(set(clsid + "\\Version", "", kTypeLibVersion));
        changes.push_back(set(progId(c), "", c.description));
        changes.push_back(set(progId(c) + "\\CLSID", "", c.classId.toString()));
        const std::string iface = "Interface\\" + c.interfaceId.toString();
        changes.push_back(set(iface, "", std::string("_") + c.name));
        changes.push_back(set(iface + "\\TypeLib", "", lib));
        changes.push_back(set(iface + "\\TypeLib", "Version", kTypeLibVersion));
    }
    const std::string tl = "TypeLib\\" + lib + "\\" + kTypeLibVersion;
    changes.push_back(set(tl, "", kTypeLibHelp));
    changes.push_back(set(tl, "Name", kTypeLibName));
    // The type library is registered at the path of this same library file, so moving the file
    // requires registering again.
    changes.push_back(set(tl + "\\0\\linux", "", path));
    changes.push_back(set(tl + "\\FLAGS", "", "0"));
    changes.push_back(set(tl + "\\HELPDIR", "", folder));
    Registry reg;
    return reg.apply(changes) == RegResult::Ok ? hr::Ok : hr::RegisterClass;
}

QUILLON2_EXPORT HResult DllUnregisterServer()
{
    std::vector<RegChange> changes;
    for (const ClassInfo &c : kClasses) {
        // Whole trees are removed, so the subkeys written by DllRegisterServer need not be listed.
        // A new top-level key there, however, needs its own removal here.
        changes.push_back(removeTree("CLSID\\" + c.classId.toString()));
        changes.push_back(removeTree(progId(c)));
        changes.push_back(removeTree("Interface\\" + c.interfaceId.toString()));
    }
    // This deletes the key above the version number, so other versions registered under the same
    // identifier go too.
    changes.push_back(removeTree("TypeLib\\" + kTypeLibId.toString()));
    Registry reg;
    return reg.apply(changes) == RegResult::Ok ? hr::Ok : hr::RegisterClass;
}
