// korvane-cli drives: the drive letters of this machine, one tab-separated line each.
#include "cli/CliCommand.h"
#include "core/app/AppContext.h"
#include "core/drives/LogicalDrive.h"

namespace {

int run(korvane::AppContext &ctx, const QStringList &args);

const cli::CliCommand kDrives{
    "drives", "drives", "list the drive letters: letter, type, label, serial, file system, total, free, ready, folder",
    run};

int run(korvane::AppContext &ctx, const QStringList &args)
{
    if (!args.isEmpty())
        return cli::usageError(kDrives, QStringLiteral("drives takes no arguments"));
    platform::DriveTable &table = ctx.drives();
    korvane::LogicalDrive d(table);
    for (const QString &letter : korvane::LogicalDriveLetters(table)) {
        d.init(letter);
        const bool ready = d.IsReady();
        cli::out() << letter << '\t' << d.TypeDrive() << '\t' << d.VolumeName() << '\t'
                   << QStringLiteral("%1").arg(quint32(d.VolumeSerialNumber()), 8, 16, QChar(u'0')).toUpper() << '\t'
                   << d.FileSystemName() << '\t' << QString::number(d.TotalSpace(), 'f', 0) << '\t'
                   << QString::number(d.FreeSpace(), 'f', 0) << '\t' << (ready ? 1 : 0) << '\t'
                   << QString::fromLocal8Bit(d.RootFolder()) << '\n';
    }
    cli::out().flush();
    return 0;
}

const cli::CliRegistration registration(kDrives);

} // namespace
