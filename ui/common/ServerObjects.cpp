#include "ui/common/ServerObjects.h"

#include "ui/common/WindowObject.h"
#include "platform/ProgramFolder.h"
#include "platform/component/ServerLibrary.h"
#include "platform/registry/Registry.h"

#include <QFileInfo>

using namespace platform::com;

namespace korvane {

ServerObjects &serverObjects()
{
    static ServerObjects objects;
    return objects;
}

QString serverLibraryPath(const QString &folder)
{
    const QString dir = folder.isEmpty() ? QString::fromStdString(platform::programFolder()) : folder;
    return dir + QStringLiteral("/libQuillon2.so");
}

bool StartServerObjects(QString *error, const QString &folder)
{
    ReleaseServerObjects();
    const QString path = serverLibraryPath(folder);
    std::string why;
    ServerLibrary *lib = ServerLibrary::load(path.toStdString(), &why);
    if (!lib) {
        *error = QStringLiteral("%1: %2").arg(path, QString::fromStdString(why));
        return false;
    }
    lib->registerServer(); // every start, whatever it answers: creation below tells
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
    serverObjects() = std::move(objects);
    return true;
}

void ReleaseServerObjects()
{
    serverObjects() = ServerObjects();
}

QString MakeFullName(const QString &directory, const QString &file)
{
    return serverObjects().SrvFile.call(QStringLiteral("MakeFullName"), {directory, file}).toText();
}

QString ExtractPath(const QString &path)
{
    return serverObjects().SrvFile.call(QStringLiteral("ExtractPath"), {path}).toText();
}

QString ExtractName(const QString &path)
{
    return serverObjects().SrvFile.call(QStringLiteral("ExtractName"), {path}).toText();
}

QString GetTempFileName()
{
    return serverObjects().SrvFile.call(QStringLiteral("GetTempFileName")).toText();
}

bool UpdateKey(uint32_t root, const QString &key, const QString &name, const QString &value)
{
    return serverObjects()
        .SrvSystem.call(QStringLiteral("UpdateKey"), {Variant(static_cast<int32_t>(root)), key, name, value})
        .toBool();
}

QString SystemDirectory()
{
    return serverObjects().SrvSystem.get(QStringLiteral("SystemDirectory")).toText();
}

int OSType()
{
    return serverObjects().SrvSystem.get(QStringLiteral("OSType")).toLong();
}

void CenterWindow(QWidget *window)
{
    const ObjectRef w = WindowObject::make(window);
    serverObjects().SrvForm.call(QStringLiteral("Center"), {Variant(w.get())});
}

void RemoveSysMenu(QWidget *window)
{
    const ObjectRef w = WindowObject::make(window);
    serverObjects().SrvForm.call(QStringLiteral("RemoveSysMenu"), {Variant(w.get())});
}

QString ProgramPath()
{
    const QString program = QString::fromStdString(platform::programPath());
    return MakeFullName(QString::fromStdString(platform::programFolder()), QFileInfo(program).fileName());
}

void RegisterFileType(const QString &programPath, const QString &extension, const QString &description,
                      int iconIndex)
{
    const QString type = extension + QStringLiteral("file");
    const uint32_t root = platform::HKEY_CLASSES_ROOT;
    try {
        UpdateKey(root, QStringLiteral(".") + extension, QString(), type);
        UpdateKey(root, type, QString(), description);
        UpdateKey(root, type + QStringLiteral("\\DefaultIcon"), QString(),
                  MakeFullName(SystemDirectory(), QStringLiteral("iconTarn.dll")) + u',' + QString::number(iconIndex));
        UpdateKey(root, type + QStringLiteral("\\shell\\open\\command"), QString(),
                  u'"' + programPath + QStringLiteral("\" %1"));
    } catch (const AutomationError &) {
        // The association is a convenience: start-up goes on without it.
    }
}

} // namespace korvane
