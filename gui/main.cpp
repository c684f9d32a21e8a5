// korvane: the windowed program. --help and --version answer on the terminal (no display
// needed) and exit; otherwise the whole argument text is the catalogue to open, either a
// path or a file:// URL (what desktops pass for %u); "--" before it lets a path begin with "-".
#include "core/app/AppState.h"
#include "core/db/Connection.h"
#include "ui/app/EntryProcedure.h"

#include <QApplication>
#include <QStringList>
#include <QUrl>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char *kHelp = "usage: korvane [FILE | file://URL]\n"
                              "       korvane --help | --version\n\n"
                              "Opens the Korvane disk catalogue FILE (.vdb) in the browser window; without FILE,\n"
                              "the last catalogue used when the options say so. The whole argument text is one\n"
                              "path; \"--\" before it ends the options. korvane-cli works on catalogues without\n"
                              "the windows.\n";

// The catalogue named by the command line.
QString startFile(QStringList args)
{
    if (!args.isEmpty() && args.front() == u"--")
        args.removeFirst();
    const QString text = args.join(u' '); // rejoin what the shell split
    if (text.startsWith(u"file:", Qt::CaseInsensitive)) {
        const QUrl url(text);
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc == 2 && (!std::strcmp(argv[1], "--version") || !std::strcmp(argv[1], "-V"))) {
        std::printf("korvane %s\n", qUtf8Printable(korvane::versionLabel()));
        return 0;
    }
    korvane::db::configureEngine(); // before any catalogue opens
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvane"));
    QApplication::setApplicationVersion(QStringLiteral(KORVANE_VERSION_STRING));
    QStringList args = QApplication::arguments();
    args.removeFirst();
    return korvane::runEntryProcedure(app, startFile(args));
}
