// ServerLibrary: in-process server libraries and object creation through the registry.
//
// A class is found by its class identifier ("{...}") or its program identifier (any case)
// under HKEY_CLASSES_ROOT: ProgID\CLSID names the class, CLSID\{class}\InprocServer32 the
// library file. Each file is loaded once per process (by its real path) and stays loaded for
// the life of the process; objects are then made by the library's DllGetClassObject.
// The functions are safe to call from several threads.
#pragma once

#include "platform/component/Dispatch.h"

#include <string>

namespace platform::com {

class ServerLibrary {
public:
    // The library at `path`, loaded on first use; nullptr with `error` set when the file
    // cannot be loaded or lacks DllGetClassObject. A name without "/" is found by the
    // loader's own search (the caller's RUNPATH, the system folders), never in the current
    // folder; path() is then the file it found.
    static ServerLibrary *load(const std::string &path, std::string *error);

    const std::string &path() const { return m_path; }
    HResult getClassObject(const Guid &clsid, const Guid &iid, void **out) const;
    // DllRegisterServer / DllUnregisterServer / DllCanUnloadNow; ErrorInLibrary when absent.
    HResult registerServer() const;
    HResult unregisterServer() const;
    HResult canUnloadNow() const;

private:
    ServerLibrary(std::string path, void *handle);
    std::string m_path;
    void *m_handle;
};

// The class identifier of a program identifier; InvalidClassString when not registered.
HResult classIdFromProgId(const QString &progId, Guid *clsid);

// A new object of the class named by `classOrProgId`, asked for its Dispatch interface,
// with one reference for the caller. ClassNotRegistered when the class or its library is not
// registered, ModuleNotFound / ErrorInLibrary when the library cannot be used, otherwise the
// factory's status. `error`, when given, receives the reason in words.
HResult createObject(const QString &classOrProgId, Dispatch **out, std::string *error = nullptr);

} // namespace platform::com
