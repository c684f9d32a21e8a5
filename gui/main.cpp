#include "ui/app/EntryProcedure.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvane"));
    QApplication::setApplicationVersion(QStringLiteral(KORVANE_VERSION_STRING));
    // The whole argument text is one path: rejoin what the shell split.
    QStringList args = QApplication::arguments();
    args.removeFirst();
    return korvane::runEntryProcedure(app, args.join(u' '));
}
