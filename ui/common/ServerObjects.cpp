/*
 * Loads the utility library, creates its four automation objects and wraps their members as plain
 * functions. Starting has a fixed order: find the path, load, register, then create, because
 * creation looks the identifiers up in the registry. The wrappers call members by name, hand over
 * Qt windows inside a WindowObject and convert results to Qt or C++ types. Registering a file type
 * is built from these wrappers.
 */
#include "ui/common/ServerObjects.h"

#include "platform/ProgramFolder.h"
#include "platform/component/ServerLibrary.h"
#include "platform/registry/Registry.h"
#include "ui/common/WindowObject.h"

#include <QDir>
#include <QFileInfo>

using namespace platform::com;

namespace korvane {

QString serverLibraryPath(const QString &folder)
{
    const QString name = QStringLiteral(QUILLON2_SONAME);
    // A folder given by the caller is taken as it is, without a look whether the library is there;
    // a wrong one shows up when loading fails.
    if (!folder.isEmpty())
        return folder + u'/' + name;
    // The RUNPATH's folders, looked in by hand: a loader that is not the program's own (a
    // sanitizer's dlopen, for one) does not read the program's RUNPATH.
    const QString program = QString::fromStdString(platform::programFolder());
    // The program's own folder is tried first, so a copy beside the program wins over one in the
    // library folder.
    for (const QString &dir : {program, program + QStringLiteral("/" KORVANE_BIN_TO_LIBRARY)}) {
        if (!program.isEmpty() && QFileInfo(dir + u'/' + name).isFile())
            return QDir(dir).canonicalPath() + u'/' + name;
    }
    return name;
}

bool StartServerObjects(ServerObjects &started, QString *error, const QString &folder)
{
    // Released first, so a failed start leaves the caller's struct empty instead of holding the
    // earlier objects.
    ReleaseServerObjects(started);
    const QString path = serverLibraryPath(folder);
    std::string why;
    ServerLibrary *lib = ServerLibrary::load(path.toStdString(), &why);
    if (!lib) {
        *error = QStringLiteral("%1: %2").arg(path, QString::fromStdString(why));
        return false;
    }
    lib->registerServer(); // every start, whatever it answers: creation below tells
    // Built in a local: if the third creation throws, the first two go with it and the caller
    // never sees half a set.
    ServerObjects objects;
    try {
        objects.SrvForm = ObjectRef::create(QStringLiteral("Quillon2.Form"));
        objects.SrvFile = ObjectRef::create(QStringLiteral("Quillon2.File"));
        objects.SrvString = ObjectRef::create(QStringLiteral("Quillon2.String"));
        objects.SrvSystem = ObjectRef::create(QStringLiteral("Quillon2.System"));
    } catch (const AutomationError &e) {
        *error = QStringLiteral("%1 (%2)").arg(e.text()).arg(e.number());
        return false;
    }
    started = std::move(objects);
    return true;
}

void ReleaseServerObjects(ServerObjects &objects) { objects = ServerObjects(); }

QString MakeFullName(const ServerObjects &server, const QString &directory, const QString &file)
{
    return server.SrvFile.call(QStringLiteral("MakeFullName"), {directory, file}).toText();
}

QString ExtractPath(const ServerObjects &server, const QString &path)
{
    return server.SrvFile.call(QStringLiteral("ExtractPath"), {path}).toText();
}

QString ExtractName(const ServerObjects &server, const QString &path)
{
    return server.SrvFile.call(QStringLiteral("ExtractName"), {path}).toText();
}

QString GetTempFileName(const ServerObjects &server)
{
    return server.SrvFile.call(QStringLiteral("GetTempFileName")).toText();
}

bool UpdateKey(const ServerObjects &server, uint32_t root, const QString &key, const QString &name,
               const QString &value)
{
    // The cast keeps the bits but makes the root signed: 0x80000000 is passed as -2147483648.
    return server.SrvSystem.call(QStringLiteral("UpdateKey"), {Variant(static_cast<int32_t>(root)), key, name, value})
        .toBool();
}

QString SystemDirectory(const ServerObjects &server)
{
    return server.SrvSystem.get(QStringLiteral("SystemDirectory")).toText();
}

int OSType(const ServerObjects &server) { return server.SrvSystem.get(QStringLiteral("OSType")).toLong(); }

void CenterWindow(const ServerObjects &server, QWidget *window)
{
    // The local holds the wrapper until the call returns, since the argument is made from its bare
    // pointer.
    const ObjectRef w = WindowObject::make(window);
    server.SrvForm.call(QStringLiteral("Center"), {Variant(w.get())});
}

void RemoveSysMenu(const ServerObjects &server, QWidget *window)
{
    const ObjectRef w = WindowObject::make(window);
    server.SrvForm.call(QStringLiteral("RemoveSysMenu"), {Variant(w.get())});
}

QString ProgramPath(const ServerObjects &server)
{
    const QString program = QString::fromStdString(platform::programPath());
    return MakeFullName(server, QString::fromStdString(platform::programFolder()), QFileInfo(program).fileName());
}

void RegisterFileType(const ServerObjects &server, const QString &programPath, const QString &extension,
                      const QString &description, int iconIndex)
{
    // With extension abc and icon index 3, .abc names the type abcfile, whose DefaultIcon value
    // ends in iconTarn.dll,3.
    const QString type = extension + QStringLiteral("file");
    const uint32_t root = platform::HKEY_CLASSES_ROOT;
    // One try surrounds all four writes: the first automation error skips the rest and leaves the
    // keys already written. A false result from UpdateKey is ignored, and the next write still
    // runs.
    try {
        UpdateKey(server, root, QStringLiteral(".") + extension, QString(), type);
        UpdateKey(server, root, type, QString(), description);
        UpdateKey(server, root, type + QStringLiteral("\\DefaultIcon"), QString(),
                  MakeFullName(server, SystemDirectory(server), QStringLiteral("iconTarn.dll")) + u','
                      + QString::number(iconIndex));
        // The quotes keep a program path with spaces in one piece.
        UpdateKey(server, root, type + QStringLiteral("\\shell\\open\\command"), QString(),
                  u'"' + programPath + QStringLiteral("\" %1"));
    } catch (const AutomationError &) {
        // The association is a convenience: start-up goes on without it.
    }
}

} // namespace korvane
