// CliCommand: the sub-commands of korvane-cli. Each command's source file registers itself
// with a static CliRegistration, so adding a command touches no other file.
#pragma once

#include <QStringList>
#include <QTextStream>

namespace korvane {
class AppContext;
}

namespace cli {

struct CliCommand {
    const char *name;
    const char *usage;   // "create FILE"
    const char *summary; // one line for --help
    // Runs with the arguments after the command name; returns the exit code.
    int (*run)(korvane::AppContext &ctx, const QStringList &args);
};

const QList<CliCommand> &commands();

struct CliRegistration {
    explicit CliRegistration(const CliCommand &c);
};

// Shared output streams (UTF-8).
QTextStream &out();
QTextStream &err();

// Prints "usage: korvane-cli USAGE" on stderr and returns 2.
int usageError(const CliCommand &c, const QString &why = {});

} // namespace cli
