#include "quillon2/VBide.h"

#include "platform/component/ObjectRef.h"
#include "quillon2/File.h"

#include <QFile>

using namespace platform::com;

namespace quillon2 {

VBide::VBide() : ServerObject(ClassKind::VBide)
{
    // Found when the object is created: nothing, as no design environment runs here.
    for (const char *name : {"VBhwnd", "VBToolBoxhwnd", "VBProjecthwnd", "VBPropertieshwnd"})
        getter(QString::fromLatin1(name), [](Args &) { return Variant(0); });
    auto nothing = [](Args &) { return Variant(); };
    method("TextChange", 1, 1, nothing);
    method("TextEnd", 0, 0, nothing);
    method("PercentStart", 0, 0, nothing);
    // No progress area to fill, but the value is a Long all the same.
    method("PercentChange", 1, 1, [](Args &a) {
        (void)a[0].toLong();
        return Variant();
    });
    method("PercentEnd", 0, 0, nothing);
    method("InsertCodeFromString", 2, 2, [](Args &a) {
        const QString code = a[0].toText();
        ObjectRef module(a[1].toObject());
        const QString path = File::getTempFileName();
        QFile f(path);
        if (path.isEmpty() || !f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw AutomationError::standard(err::FileNotFound);
        f.write((code + u'\n').toUtf8());
        f.close();
        module.call("InsertFile", {Variant(path)}); // an error leaves the file behind, as documented
        QFile::remove(path);
        return Variant();
    });
}

} // namespace quillon2
