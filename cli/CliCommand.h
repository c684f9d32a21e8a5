// CliCommand: the sub-commands of korvane-cli. Each command's source file registers itself
// with a static CliRegistration, so adding a command touches no other file.
//
// A command declares its options; main() parses every command's arguments the same way
// (parseArguments): `--opt value` and `--opt=value`, short flags (`-0`), `--` ends the
// options, `-h/--help` and `-V/--version` everywhere, an unknown option is a usage error
// (exit 2) that names it. The command then gets its positional arguments and values.
#pragma once

#include <QHash>
#include <QList>
#include <QStringList>
#include <QTextStream>
#include <optional>

namespace korvane {
class AppContext;
}

namespace cli {

struct CliOption {
    const char *name;        // long name without "--"
    char shortName;          // 0: none
    const char *valueName;   // nullptr: a flag without value
    const char *description; // one line for the command's --help
};

// What the command line gave, options by long name in the order given.
struct CliArgs {
    QStringList positional;
    QHash<QString, QStringList> options; // a flag holds one empty value per occurrence

    bool has(const char *name) const { return options.contains(QString::fromLatin1(name)); }
    // The last value given, or nothing.
    std::optional<QString> value(const char *name) const;
    QStringList values(const char *name) const { return options.value(QString::fromLatin1(name)); }
};

struct CliCommand {
    const char *name;
    const char *usage;   // "create FILE"
    const char *summary; // one line for --help
    QList<CliOption> options;
    // Runs with the parsed arguments after the command name; returns the exit code.
    int (*run)(korvane::AppContext &ctx, const CliArgs &args);
};

const QList<CliCommand> &commands();

struct CliRegistration {
    explicit CliRegistration(const CliCommand &c);
};

// Splits `args` by `options` plus -h/--help and -V/--version (which land in CliArgs as
// "help" and "version"). On a usage error returns nothing with `why` saying what is wrong.
std::optional<CliArgs> parseArguments(const QList<CliOption> &options, const QStringList &args, QString *why);

// The command's usage, summary and options, as `korvane-cli COMMAND --help` prints them.
QString commandHelp(const CliCommand &c);

// Shared output streams (UTF-8).
QTextStream &out();
QTextStream &err();

// Prints "usage: korvane-cli USAGE" on stderr and returns 2.
int usageError(const CliCommand &c, const QString &why = {});

// Exit codes of every command.
enum ExitCode { ExitOk = 0, ExitFailure = 1, ExitUsage = 2, ExitCancelled = 130 };

} // namespace cli
