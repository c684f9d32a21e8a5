#include "cli/CliCommand.h"
#include "core/app/AppContext.h"
#include "core/common/Settings.h"
#include "core/common/Texts.h"

#include <QCoreApplication>
#include <cstdio>

namespace cli {

namespace {
QList<CliCommand> &registry()
{
    static QList<CliCommand> list;
    return list;
}
} // namespace

const QList<CliCommand> &commands() { return registry(); }

CliRegistration::CliRegistration(const CliCommand &c) { registry().append(c); }

QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

int usageError(const CliCommand &c, const QString &why)
{
    if (!why.isEmpty())
        err() << "korvane-cli: " << why << '\n';
    err() << "usage: korvane-cli " << c.usage << Qt::endl;
    return 2;
}

} // namespace cli

namespace {

void printHelp(QTextStream &s)
{
    s << "usage: korvane-cli COMMAND [ARG ...]\n"
         "       korvane-cli --help | --version\n\n"
         "Reads and writes Korvane disk catalogues (.vdb) without the windows.\n";
    if (!cli::commands().isEmpty()) {
        s << "\ncommands:\n";
        for (const auto &c : cli::commands())
            s << "  " << QString::fromUtf8(c.usage).leftJustified(42) << ' ' << c.summary << '\n';
    }
    s.flush();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    using namespace korvane;
    AppContext ctx;
    AppState &st = ctx.state;
    st.AppName = tableText(text::AppName);
    try {
        SettingsStore store;
        st.LanguageOffset = st.LanguageNext = readLanguage(store);
        setLanguageOffset(st.LanguageOffset);
    } catch (const SettingsError &e) {
        cli::err() << "korvane-cli: " << e.message() << Qt::endl;
        return 1;
    }

    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.isEmpty()) {
        printHelp(cli::err());
        return 2;
    }
    const QString first = args.takeFirst();
    if (first == u"--help" || first == u"-h" || first == u"help") {
        printHelp(cli::out());
        return 0;
    }
    if (first == u"--version") {
        cli::out() << "korvane-cli " << versionLabel() << Qt::endl;
        return 0;
    }
    for (const auto &c : cli::commands()) {
        if (first == QString::fromUtf8(c.name)) {
            if (!args.isEmpty() && (args.front() == u"--help" || args.front() == u"-h")) {
                cli::out() << "usage: korvane-cli " << c.usage << "\n  " << c.summary << Qt::endl;
                return 0;
            }
            return c.run(ctx, args);
        }
    }
    cli::err() << "korvane-cli: unknown command '" << first << "'\n";
    printHelp(cli::err());
    return 2;
}
