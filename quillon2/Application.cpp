/*
 * Registers the About method, which shows the library's own about box through Form::aboutForm(),
 * and the Version getter; both take the text that version() builds from the three version
 * constants.
 */
#include "quillon2/Application.h"

#include "quillon2/Form.h"
#include "quillon2/LibraryVersion.h"

namespace quillon2 {

Application::Application() : ServerObject(ClassKind::Application)
{
    method("About", 0, 0, [](Args &) {
        Form::aboutForm(QStringLiteral("Quillon 2.0"), QStringLiteral("1996-2024 Korvane developers"),
                        QString::fromUtf8(kTypeLibHelp), QStringLiteral("korvane@localhost"), version(), 13,
                        Form::libraryIcon());
        return Variant();
    });
    getter("Version", [](Args &) { return Variant(version()); });
}

QString Application::version() { return versionText(kVersionMajor, kVersionMinor, kVersionRevision); }

} // namespace quillon2
