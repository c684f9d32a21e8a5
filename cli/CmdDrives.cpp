// korvane-cli drives [--json]: the drive letters of this machine, one tab-separated line (or
// JSON object) each. Labels, file systems and folders go through the shared escaping.
#include "cli/CliCommand.h"
#include "cli/Output.h"
#include "core/app/AppContext.h"
#include "core/drives/LogicalDrive.h"
#include "core/drives/NameCodec.h"

namespace {

// Declared ahead because kDrives stores its address, while the body uses kDrives for the usage
// message.
int run(korvane::AppContext &ctx, const cli::CliArgs &args);

const cli::CliCommand kDrives{
    "drives",
    "drives [--json]",
    "list the drive letters: letter, type, label, serial, file system, total, free, ready, folder",
    {{"json", 0, nullptr,
      "one JSON object per line: letter, type, label, serial, fileSystem, total, free, ready, folder"}},
    run};

int run(korvane::AppContext &ctx, const cli::CliArgs &args)
{
    // An extra argument is refused rather than ignored, so a catalogue name given by mistake does
    // not pass unnoticed.
    if (!args.positional.isEmpty())
        return cli::usageError(kDrives, QStringLiteral("drives takes no arguments"));
    const bool json = args.has("json");
    platform::DriveTable &table = ctx.drives();
    // One object serves all the letters: init() turns it to the next drive, so everything about a
    // drive must be read before the loop goes round again.
    korvane::LogicalDrive d(table);
    for (const QString &letter : korvane::LogicalDriveLetters(table)) {
        d.init(letter);
        const bool ready = d.IsReady();
        // Unsigned and padded to eight digits, so a serial with the top bit set gets no minus sign
        // and 0x1A2B shows as 00001A2B.
        const QString serial = QStringLiteral("%1").arg(quint32(d.VolumeSerialNumber()), 8, 16, QChar(u'0')).toUpper();
        const QString folder = korvane::nameFromBytes(d.RootFolder()); // keeps bytes that are not UTF-8
        if (json) {
            cli::out() << cli::JsonLine()
                              .text("letter", letter)
                              .number("type", qint64(d.TypeDrive()))
                              .text("label", d.VolumeName())
                              .text("serial", serial)
                              .text("fileSystem", d.FileSystemName())
                              .number("total", d.TotalSpace())
                              .number("free", d.FreeSpace())
                              .boolean("ready", ready)
                              .text("folder", folder)
                              .toString()
                       << '\n';
            continue;
        }
        // A drive that is not ready still gets its line, with 0 in the ready column where JSON has
        // a boolean. The letter and the serial go out unescaped, the serial being hexadecimal
        // digits only, and the sizes are written in full without an exponent.
        cli::out() << letter << '\t' << d.TypeDrive() << '\t' << cli::escaped(d.VolumeName()) << '\t' << serial << '\t'
                   << cli::escaped(d.FileSystemName()) << '\t' << QString::number(d.TotalSpace(), 'f', 0) << '\t'
                   << QString::number(d.FreeSpace(), 'f', 0) << '\t' << (ready ? 1 : 0) << '\t' << cli::escaped(folder)
                   << '\n';
    }
    cli::out().flush();
    return cli::ExitOk;
}

// Objects at namespace scope in one file are initialised from top to bottom, so the registration
// has to stay below kDrives.
const cli::CliRegistration registration(kDrives);

} // namespace
