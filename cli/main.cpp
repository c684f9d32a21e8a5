// korvane-cli: the command registry, the one argument parser every command uses, the
// program's and each command's --help and --version, then the chosen command.
#include "cli/CliCommand.h"
#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/common/Settings.h"
#include "core/common/Texts.h"
#include "core/db/Connection.h"

#include <QCoreApplication>
#include <clocale>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace cli {

namespace {
QList<CliCommand> &registry()
{
    static QList<CliCommand> list;
    return list;
}

const CliOption kHelp{"help", 'h', nullptr, "show this help and exit"};
const CliOption kVersion{"version", 'V', nullptr, "show the version and exit"};
} // namespace

const QList<CliCommand> &commands() { return registry(); }

CliRegistration::CliRegistration(const CliCommand &c) { registry().append(c); }

std::optional<QString> CliArgs::value(const char *name) const
{
    const auto it = options.constFind(QString::fromLatin1(name));
    if (it == options.constEnd() || it->isEmpty())
        return std::nullopt;
    return it->last();
}

std::optional<CliArgs> parseArguments(const QList<CliOption> &options, const QStringList &args, QString *why)
{
    QList<CliOption> all = options;
    all << kHelp << kVersion;
    CliArgs parsed;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (optionsEnded || a.size() < 2 || a[0] != u'-') { // "-" alone is a file name
            parsed.positional << a;
            continue;
        }
        if (a == u"--") {
            optionsEnded = true;
            continue;
        }
        const CliOption *found = nullptr;
        std::optional<QString> inlineValue;
        QString shown = a;
        if (a.startsWith(u"--")) {
            const qsizetype eq = a.indexOf(u'=');
            const QString name = a.mid(2, eq < 0 ? -1 : eq - 2);
            if (eq >= 0) {
                inlineValue = a.mid(eq + 1);
                shown = a.left(eq);
            }
            for (const CliOption &o : all)
                if (name == QLatin1String(o.name))
                    found = &o;
        } else if (a.size() == 2) {
            for (const CliOption &o : all)
                if (o.shortName && a[1] == QLatin1Char(o.shortName))
                    found = &o;
        }
        if (!found) {
            *why = QStringLiteral("unknown option %1").arg(shown);
            return std::nullopt;
        }
        QString value;
        if (found->valueName) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                *why = QStringLiteral("%1 needs a value").arg(shown);
                return std::nullopt;
            }
        } else if (inlineValue) {
            *why = QStringLiteral("%1 takes no value").arg(shown);
            return std::nullopt;
        }
        parsed.options[QString::fromLatin1(found->name)] << value;
    }
    return parsed;
}

QString commandHelp(const CliCommand &c)
{
    QString s = QStringLiteral("usage: korvane-cli %1\n  %2\n\noptions:\n")
                    .arg(QString::fromUtf8(c.usage), QString::fromUtf8(c.summary));
    QList<CliOption> all = c.options;
    all << kHelp << kVersion;
    for (const CliOption &o : all) {
        QString left = o.shortName ? QStringLiteral("-%1, ").arg(QLatin1Char(o.shortName)) : QStringLiteral("    ");
        left += QStringLiteral("--") + QLatin1String(o.name);
        if (o.valueName)
            left += u' ' + QLatin1String(o.valueName);
        s += QStringLiteral("  ") + left.leftJustified(24) + u' ' + QString::fromUtf8(o.description) + u'\n';
    }
    return s;
}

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
    return ExitUsage;
}

} // namespace cli

namespace {

void printHelp(QTextStream &s)
{
    s << "usage: korvane-cli COMMAND [ARG ...] [OPTION ...]\n"
         "       korvane-cli COMMAND --help\n"
         "       korvane-cli --help | --version\n\n"
         "Reads and writes Korvane disk catalogues (.vdb) without the windows.\n";
    if (!cli::commands().isEmpty()) {
        s << "\ncommands:\n";
        for (const auto &c : cli::commands())
            s << "  " << c.usage << "\n      " << c.summary << '\n';
    }
    s << "\nOptions are --name VALUE or --name=VALUE; -- ends the options.\n"
         "Exit status: 0 success, 1 failure, 2 usage error, 130 cancelled (Ctrl+C).\n";
    s.flush();
}

void printVersion() { cli::out() << "korvane-cli " << korvane::versionLabel() << Qt::endl; }

// The command, run in the context `ctx` with the arguments after the program's name.
int runCommand(korvane::AppContext &ctx, QStringList args)
{
    using namespace korvane;
    AppState &st = ctx.state;
    st.AppName = tableText(text::AppName);
    // Help, version and usage errors are the same in any language: a bad setting does not stop them.
    const auto takeLanguage = [&st] {
        try {
            SettingsStore store;
            st.LanguageOffset = st.LanguageNext = readLanguage(store);
            setLanguageOffset(st.LanguageOffset);
            return true;
        } catch (const SettingsError &e) {
            cli::err() << "korvane-cli: " << e.message() << Qt::endl;
            return false;
        }
    };

    if (args.isEmpty()) {
        printHelp(cli::err());
        return cli::ExitUsage;
    }
    QString first = args.takeFirst();
    if (first == u"help" && !args.isEmpty()) { // "help COMMAND" is "COMMAND --help"
        first = args.takeFirst();
        args = QStringList{QStringLiteral("--help")};
    }
    if (first == u"--help" || first == u"-h" || first == u"help") {
        printHelp(cli::out());
        return cli::ExitOk;
    }
    if (first == u"--version" || first == u"-V") {
        printVersion();
        return cli::ExitOk;
    }
    for (const auto &c : cli::commands()) {
        if (first != QString::fromUtf8(c.name))
            continue;
        QString why;
        const auto parsed = cli::parseArguments(c.options, args, &why);
        if (!parsed)
            return cli::usageError(c, why);
        if (parsed->has("help")) {
            cli::out() << cli::commandHelp(c) << Qt::flush;
            return cli::ExitOk;
        }
        if (parsed->has("version")) {
            printVersion();
            return cli::ExitOk;
        }
        if (!takeLanguage())
            return cli::ExitFailure;
        return c.run(ctx, *parsed);
    }
    cli::err() << "korvane-cli: unknown command '" << first << "'\n";
    printHelp(cli::err());
    return cli::ExitUsage;
}

// Commands that run from start to end on this thread and wait for no event go without a
// QCoreApplication and its event dispatcher, which they would only make and tear down again.
// Every other command, and any new one, gets it.
bool needsApplication(const QStringList &args)
{
    if (args.isEmpty())
        return false;
    for (const char *quick : {"search", "query", "info", "help", "--help", "-h", "--version", "-V"})
        if (args.first() == QLatin1String(quick))
            return false;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    korvane::db::configureEngine(); // before any catalogue opens

    QStringList args; // as QCoreApplication::arguments() has them, without the program
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    std::optional<QCoreApplication> app;
    if (needsApplication(args))
        app.emplace(argc, argv);
    else
        std::setlocale(LC_ALL, ""); // what QCoreApplication does first
    int code = 0;
    {
        korvane::AppContext ctx;
        code = runCommand(ctx, std::move(args));
        ctx.catalogue().closeFile();
    }
    cli::out().flush();
    cli::err().flush();
#if defined(__SANITIZE_ADDRESS__)
    return code; // the leak check runs at exit
#else
    // Everything is written and the catalogue is closed: what is left of an exit is freeing
    // memory and unloading libraries, which the system does faster when the process ends.
    std::fflush(nullptr);
    _exit(code);
#endif
}
