/*
 * Loads an archive library at run time and fills a table of function pointers from it, all or
 * nothing. loadArchiveApi does the work for a given soname; archiveApi runs it once for the
 * process and keeps the table or the failure text for later calls.
 */
#include "core/drives/ArchiveLibrary.h"

#include <dlfcn.h>
#include <mutex>

namespace korvane {

// why is written without a null check, so it must point to a string; it is left alone on success.
std::unique_ptr<ArchiveApi> loadArchiveApi(const char *soname, QString *why)
{
    // Local: the library's names must not take the place of anyone else's.
    void *handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *error = ::dlerror();
        *why = QStringLiteral("the archive library %1 cannot be loaded: %2")
                   .arg(QString::fromLocal8Bit(soname), error ? QString::fromLocal8Bit(error) : QString());
        return nullptr;
    }
    auto api = std::make_unique<ArchiveApi>();
    bool complete = true;
// Each name serves as both the member to fill and the symbol to look up. After the first missing
// function the rest are skipped, so why names that one.
#define KORVANE_ARCHIVE_RESOLVE(name)                                                                                  \
    if (complete) {                                                                                                    \
        api->name = reinterpret_cast<decltype(api->name)>(::dlsym(handle, #name));                                     \
        if (!api->name) {                                                                                              \
            *why = QStringLiteral("the archive library %1 has no function %2")                                         \
                       .arg(QString::fromLocal8Bit(soname), QStringLiteral(#name));                                    \
            complete = false;                                                                                          \
        }                                                                                                              \
    }
    KORVANE_ARCHIVE_FUNCTIONS(KORVANE_ARCHIVE_RESOLVE)
#undef KORVANE_ARCHIVE_RESOLVE
    if (!complete) {
        ::dlclose(handle);
        return nullptr;
    }
    // The handle is not kept or closed here, as closing it could unload the code the table points
    // to.
    return api;
}

const ArchiveApi *archiveApi(QString *why)
{
    static std::once_flag once;
    static std::unique_ptr<ArchiveApi> api;
    static QString failure;
    // Concurrent first callers wait here until the load ends; afterwards api and failure no longer
    // change and are read without a lock.
    std::call_once(once, [] { api = loadArchiveApi(kArchiveLibrary, &failure); });
    if (!api && why)
        *why = failure;
    return api.get();
}

} // namespace korvane
