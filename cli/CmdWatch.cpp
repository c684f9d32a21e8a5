// korvane-cli watch FILE: one line per disk that appears or disappears while it runs, matched
// with the catalogue FILE as adding a volume matches, until Ctrl+C (exit 130). The catalogue
// is opened only for each match, so a script may record into it (korvane-cli add) meanwhile.
#include "cli/CliCommand.h"
#include "cli/InterruptGuard.h"
#include "cli/Output.h"
#include "core/app/AppContext.h"
#include "core/catalogue/FailureText.h"
#include "core/common/Settings.h"
#include "core/common/Texts.h"
#include "core/db/Database.h"
#include "core/drives/MountWatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Reports disks as they come and go, driven by the Qt event loop. After a trial opening of the
// catalogue and one reading of the settings, run connects two sources to the loop: the mount
// watcher, whose signals call report, and a pipe that the signal handler writes to. The pipe must
// exist before the handler is installed and stay open until the handler is removed.
int run(korvane::AppContext &ctx, const cli::CliArgs &args);

const cli::CliCommand kWatch{
    "watch",
    "watch FILE",
    "until Ctrl+C, one line per disk that appears or disappears: appeared|disappeared, letter, label, serial, "
    "in the catalogue FILE (yes/no), the volume's description",
    {},
    run};

const cli::CliRegistration registration(kWatch);

// Read end first, write end second; global because the handler can be given no argument of its
// own.
int g_wake[2] = {-1, -1};

void onInterrupt(int) // write() is safe in a signal handler
{
    const char byte = 0;
    // The byte only makes the read end readable. A write that fails because the pipe is full loses
    // nothing, since a wake-up is already waiting there, so the result is ignored.
    [[maybe_unused]] const ssize_t n = ::write(g_wake[1], &byte, 1);
}

int run(korvane::AppContext &ctx, const cli::CliArgs &args)
{
    using namespace korvane;
    if (args.positional.size() != 1)
        return cli::usageError(kWatch);
    const QString file = args.positional[0];
    auto openCatalogue = [&file](db::DbError *e) { return db::Database::open(file, e); };
    {
        db::DbError e;
        // The catalogue is opened and dropped again at once, so that a wrong path fails at the
        // start and not when the first disk appears.
        if (!openCatalogue(&e)) {
            const QString why = failureReason(e);
            cli::err() << LoadText(text::ErrCantOpenFile) << " : " << file << " (" << (why.isEmpty() ? e.message : why)
                       << ")" << Qt::endl;
            return cli::ExitFailure;
        }
    }
    bool update = true;
    int method = 0;
    try {
        // Read once, so a change of these settings during the run has no effect on later matches.
        const SettingsStore store;
        update = store.readBool(QStringLiteral("Main"), QStringLiteral("Update"), true);
        method = store.readInt(QStringLiteral("Main"), QStringLiteral("UpdateMethod"), 0);
    } catch (const SettingsError &e) {
        cli::err() << "korvane-cli: " << e.message() << Qt::endl;
        return cli::ExitFailure;
    }

    // Ctrl+C and SIGTERM write to a pipe, whichever thread takes them, so the event loop
    // ends cleanly.
    if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        cli::err() << "korvane-cli: cannot wait for Ctrl+C" << Qt::endl;
        return cli::ExitFailure;
    }
    std::optional<cli::InterruptGuard> interrupts(std::in_place, onInterrupt);
    QSocketNotifier interrupt(g_wake[0], QSocketNotifier::Read);
    // Runs in the event loop, not in the handler, and makes exec() return the cancelled code. A
    // signal that comes before exec() is not lost, because its byte stays in the pipe until the
    // loop looks.
    QObject::connect(&interrupt, &QSocketNotifier::activated, [] { QCoreApplication::exit(cli::ExitCancelled); });

    auto report = [&](bool appeared, const platform::DriveInfo &d) {
        QString inCatalogue = QStringLiteral("no"), description;
        db::DbError e;
        // The catalogue lives only for this if statement and is released before the line is
        // printed, so a script that reacts to the line does not meet this command's own handle.
        if (auto catalogue = openCatalogue(&e)) {
            const CatalogueMatch m = matchDisk(*catalogue, d, update, method);
            if (m.found) {
                inCatalogue = QStringLiteral("yes");
                description = m.description;
            }
        } else {
            inCatalogue = QStringLiteral("?"); // busy (the window holds it) or gone
            cli::err() << LoadText(text::ErrCantOpenFile) << " : " << file << Qt::endl;
        }
        // Padded to eight digits: a serial of 1A2B3C hexadecimal is printed as 001A2B3C.
        const QString serial = QStringLiteral("%1").arg(d.serial, 8, 16, QChar(u'0')).toUpper();
        // Ends with Qt::endl, which flushes, so a program reading through a pipe gets each line at
        // once.
        cli::out() << (appeared ? "appeared" : "disappeared") << '\t' << QChar(d.letter) << '\t'
                   << cli::escaped(d.label) << '\t' << serial << '\t' << inCatalogue << '\t'
                   << cli::escaped(description) << Qt::endl;
    };
    MountWatcher watcher(ctx.drives(), mountTablePath());
    // Connected before start(), so that no signal sent from then on is missed.
    QObject::connect(&watcher, &MountWatcher::diskAppeared, [&](const platform::DriveInfo &d) { report(true, d); });
    QObject::connect(&watcher, &MountWatcher::diskDisappeared, [&](const platform::DriveInfo &d) { report(false, d); });
    // Remains the result when the watcher cannot start; otherwise the exit code of the event loop
    // replaces it.
    int code = cli::ExitFailure;
    if (watcher.start()) {
        cli::err() << "korvane-cli: watching for disks; Ctrl+C stops" << Qt::endl;
        code = QCoreApplication::exec();
    } else
        cli::err() << "korvane-cli: cannot watch " << cli::escaped(mountTablePath()) << Qt::endl;
    // The handler goes first, because a signal arriving after the close would write to a
    // descriptor number that is no longer the pipe's.
    interrupts.reset();
    ::close(g_wake[0]);
    ::close(g_wake[1]);
    return code;
}

} // namespace
