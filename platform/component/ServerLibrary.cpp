/*
 * Turns a class name into a live object. createObject resolves the name to a class identifier,
 * reads the library file from the registry, has ServerLibrary::load open it, and asks the
 * library's class factory for the object. Loaded libraries sit in one map that load fills under
 * g_mutex; entries are not erased, so the pointers load returns stay good while the process runs.
 * The other ServerLibrary methods look up their entry point by name at each call and pass its
 * status on unchanged.
 */
#include "platform/component/ServerLibrary.h"

#include "platform/component/ClassFactory.h"
#include "platform/registry/Registry.h"

#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <map>
#include <memory>
#include <mutex>

namespace platform::com {

namespace {

// Guards libraries(). load holds it from the first lookup to the insertion, so two threads asking
// for the same file cannot both add it.
std::mutex g_mutex;
std::map<std::string, std::unique_ptr<ServerLibrary>> &libraries()
{
    static std::map<std::string, std::unique_ptr<ServerLibrary>> m;
    return m;
}

// A failed read and a value that is not REG_SZ both come back as an empty string, so callers need
// just one test for "not registered".
std::string registryText(const std::string &key)
{
    Registry reg;
    RegValue v;
    if (reg.queryValue(HKEY_CLASSES_ROOT, key, "", &v) != RegResult::Ok || v.type != REG_SZ)
        return {};
    return v.data;
}

// A path that cannot be resolved is returned as it was given, which leaves it to dlopen to fail
// and say why. realpath allocates the result, hence the free, which accepts null.
std::string realPath(const std::string &path)
{
    char *real = ::realpath(path.c_str(), nullptr);
    std::string p = real ? real : path;
    std::free(real);
    return p;
}

// The file the loader took for a library opened by name alone.
std::string loadedFile(void *handle)
{
    link_map *map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name)
        return {};
    return realPath(map->l_name);
}

} // namespace

ServerLibrary::ServerLibrary(std::string path, void *handle) : m_path(std::move(path)), m_handle(handle) {}

ServerLibrary *ServerLibrary::load(const std::string &path, std::string *error)
{
    // A bare name is never looked for in the current folder, only where the loader looks.
    // A path is opened as given, so the library sees the name it was asked for (a soname
    // link rather than the versioned file behind it); the real path identifies the file.
    const bool byName = path.find('/') == std::string::npos;
    // For a bare name this key is provisional: the map is keyed by file, and the file is not known
    // until the loader has found it.
    std::string key = byName ? path : realPath(path);

    std::lock_guard<std::mutex> lock(g_mutex);
    auto &libs = libraries();
    if (auto it = libs.find(key); it != libs.end())
        return it->second.get();
    // RTLD_NOW makes a library with unresolved symbols fail here rather than in the middle of a
    // later call; RTLD_LOCAL keeps its symbols from resolving those of other libraries.
    void *h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        if (error)
            *error = ::dlerror();
        return nullptr;
    }
    if (byName) {
        key = loadedFile(h);
        if (key.empty()) {
            ::dlclose(h);
            if (error)
                *error = "cannot tell which file " + path + " was loaded from";
            return nullptr;
        }
        // dlopen counts its openings, so the dlclose here gives back just the extra one; the
        // handle already in the map keeps the library loaded.
        if (auto it = libs.find(key); it != libs.end()) {
            ::dlclose(h); // the same file, loaded before by its path
            return it->second.get();
        }
    }
    // Checked before the library enters the map, so an ordinary shared library is closed again and
    // never handed out as a server.
    if (!::dlsym(h, "DllGetClassObject")) {
        if (error)
            *error = key + " does not export DllGetClassObject";
        ::dlclose(h);
        return nullptr;
    }
    auto *lib = new ServerLibrary(key, h);
    libs.emplace(key, std::unique_ptr<ServerLibrary>(lib));
    return lib;
}

HResult ServerLibrary::getClassObject(const Guid &clsid, const Guid &iid, void **out) const
{
    auto fn = reinterpret_cast<GetClassObjectFn>(::dlsym(m_handle, "DllGetClassObject"));
    return fn ? fn(&clsid, &iid, out) : hr::ErrorInLibrary;
}

HResult ServerLibrary::registerServer() const
{
    auto fn = reinterpret_cast<RegisterServerFn>(::dlsym(m_handle, "DllRegisterServer"));
    return fn ? fn() : hr::ErrorInLibrary;
}

HResult ServerLibrary::unregisterServer() const
{
    auto fn = reinterpret_cast<RegisterServerFn>(::dlsym(m_handle, "DllUnregisterServer"));
    return fn ? fn() : hr::ErrorInLibrary;
}

HResult ServerLibrary::canUnloadNow() const
{
    auto fn = reinterpret_cast<CanUnloadNowFn>(::dlsym(m_handle, "DllCanUnloadNow"));
    return fn ? fn() : hr::ErrorInLibrary;
}

// Reads the class from the key progId\CLSID. A backslash in the name is refused because it would
// lead to a deeper key than a program identifier names. *clsid is written only on success.
HResult classIdFromProgId(const QString &progId, Guid *clsid)
{
    if (progId.isEmpty() || progId.contains(u'\\'))
        return hr::InvalidClassString;
    const auto g = Guid::parse(registryText(progId.toStdString() + "\\CLSID"));
    if (!g)
        return hr::InvalidClassString;
    *clsid = *g;
    return hr::Ok;
}

// Clears *out first, so the early failures leave it null. A failed createInstance returns the
// factory's own status.
HResult createObject(const QString &classOrProgId, Dispatch **out, std::string *error)
{
    if (!out)
        return hr::Pointer;
    *out = nullptr;
    auto say = [error](std::string why) {
        if (error)
            *error = std::move(why);
    };
    Guid clsid;
    // Text that parses as an identifier is used directly and needs no ProgID key; anything else is
    // looked up as a program identifier.
    if (auto g = Guid::parse(classOrProgId.toStdString())) {
        clsid = *g;
    } else if (failed(classIdFromProgId(classOrProgId, &clsid))) {
        say(classOrProgId.toStdString() + " is not registered");
        return hr::ClassNotRegistered;
    }
    const std::string file = registryText("CLSID\\" + clsid.toString() + "\\InprocServer32");
    if (file.empty()) {
        say("no library is registered for " + clsid.toString());
        return hr::ClassNotRegistered;
    }
    // A local text, so load can report its reason even when the caller passed no error.
    std::string why;
    ServerLibrary *lib = ServerLibrary::load(file, &why);
    if (!lib) {
        say(why);
        return hr::ModuleNotFound;
    }
    ClassFactory *factory = nullptr;
    HResult r = lib->getClassObject(clsid, IID_ClassFactory, reinterpret_cast<void **>(&factory));
    if (failed(r)) {
        say(file + " has no class " + clsid.toString());
        return r;
    }
    r = factory->createInstance(nullptr, IID_Dispatch, reinterpret_cast<void **>(out));
    // The factory is needed for one object only, so its reference goes back whether or not
    // createInstance succeeded.
    factory->release();
    if (failed(r))
        say("the class factory failed");
    return r;
}

} // namespace platform::com
