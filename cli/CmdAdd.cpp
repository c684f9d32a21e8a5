// korvane-cli add FILE LETTER|FOLDER: records the disk in a drive letter, as the add command
// does; a folder is first mapped to a letter of its own (the mapping stays for later adds).
#include "cli/CliCommand.h"
#include "cli/InterruptGuard.h"
#include "cli/Output.h"
#include "core/app/AppContext.h"
#include "core/catalogue/FailureText.h"
#include "core/common/Progress.h"
#include "core/common/Texts.h"
#include "core/db/Database.h"
#include "core/db/VolumeRecord.h"
#include "core/drives/DiskScanner.h"
#include "core/drives/LogicalDrive.h"
#include "core/drives/VolumeRecorder.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <optional>

#include <unistd.h>

namespace {

// Declared ahead because kAdd stores its address while its body needs kAdd for the usage errors.
int run(korvane::AppContext &ctx, const cli::CliArgs &args);

const cli::CliCommand kAdd{
    "add",
    "add FILE LETTER|FOLDER [--description TEXT] [--id HEX] [--checksums] [--archives]",
    "record the disk in drive LETTER (or FOLDER, mapped to a letter) into the catalogue FILE, replacing a volume of "
    "the same ID",
    {{"description", 0, "TEXT", "the volume's description (at most 50 characters; default: its label)"},
     {"id", 0, "HEX", "the volume number, up to 8 hexadecimal digits (default: the disk's serial number)"},
     {"checksums", 0, nullptr, "also record the XXH3-128 checksum of every file's content"},
     {"archives", 0, nullptr, "also record the members of zip, 7z, tar, ISO 9660 and rar archives"}},
    run};

// Stays below kAdd: objects in one source file are initialised in order, so the registration gets
// a finished command.
const cli::CliRegistration registration(kAdd);

// A bar on the terminal; nothing when stderr is not one.
class TerminalProgress final : public korvane::Progress {
public:
    TerminalProgress() : m_tty(::isatty(STDERR_FILENO) == 1) { m_clock.start(); }
    void status(const QString &text) override
    {
        m_folder = cli::escaped(text);
        // Redraws at most about every 100 ms, since folders can change far faster than a terminal
        // is worth updating. A skipped text stays in m_folder and shows with the next draw.
        if (m_clock.elapsed() - m_drawn > 100)
            draw();
    }
    void percent(int value) override
    {
        m_percent = value;
        draw();
    }
    void finish()
    {
        // m_drawn is negative until the first draw, so the line break appears only when there is a
        // bar line to end.
        if (m_tty && m_drawn >= 0)
            cli::err() << '\n' << Qt::flush;
    }

private:
    void draw()
    {
        if (!m_tty)
            return;
        m_drawn = m_clock.elapsed();
        // Whole-number division: 50 gives 15 of 30 marks and 99 gives 29, so the bar is full only
        // at 100.
        const int filled = m_percent * 30 / 100;
        QString folder = m_folder;
        // Keeps the end of a long path: 3 dots plus 37 characters make 40, the width that shorter
        // texts are padded to below. The fixed width lets each draw after the carriage return
        // cover the previous one completely.
        if (folder.size() > 40)
            folder = QStringLiteral("...") + folder.right(37);
        cli::err() << "\r[" << QString(filled, u'#') << QString(30 - filled, u' ') << "] "
                   << QString::number(m_percent).rightJustified(3) << " % " << folder.leftJustified(40) << Qt::flush;
    }

    bool m_tty;
    QElapsedTimer m_clock;
    // Far enough below zero that the first status call passes the 100 ms test even when the clock
    // still reads 0.
    qint64 m_drawn = -1000;
    int m_percent = 0;
    QString m_folder;
};

// Set only while a disk is being recorded; the signal handler has no other way to reach the
// progress object.
korvane::Progress *g_progress = nullptr;

void onInterrupt(int) // a lock-free atomic store: safe in a signal handler
{
    if (g_progress)
        g_progress->cancel();
}

// A number from 1 to 2147483647 that no volume of the file has.
std::optional<qint32> newVolumeId(korvane::db::Database &db)
{
    for (int tries = 0; tries < 1000; ++tries) {
        const qint32 id = qint32(QRandomGenerator::global()->bounded(1, 2147483647));
        korvane::db::DbError e;
        // Only a clear NotFound proves the number free. Any other read error counts as a failed
        // try, so a catalogue that cannot be read ends with no number after 1000 tries.
        if (!korvane::db::ReadVolumeRecord(db, id, &e) && e.code == korvane::db::DbError::NotFound)
            return id;
    }
    return std::nullopt;
}

// Goes through unsigned so that negative ids print as their bit pattern: 26 gives 0000001A and -1
// gives FFFFFFFF.
QString hex8(qint32 v) { return QStringLiteral("%1").arg(quint32(v), 8, 16, QChar(u'0')).toUpper(); }

// Checks all arguments before touching anything, then opens the catalogue, settles the drive
// letter and volume number, and records the scan. Usage errors return 2, failures 1 and a
// cancelled scan 130.
int run(korvane::AppContext &ctx, const cli::CliArgs &args)
{
    using namespace korvane;
    const QStringList &positional = args.positional;
    const std::optional<QString> description = args.value("description"), idText = args.value("id");
    if (positional.size() != 2)
        return cli::usageError(kAdd);
    const QString file = positional[0];
    // Accepts "d", "D" and "D:" alike. A one-letter name is always taken as a drive, so a folder
    // called d has to be given as ./d.
    QString letter = positional[1].toUpper().remove(u':');
    const bool isLetter = letter.size() == 1 && letter[0] >= u'A' && letter[0] <= u'Z';
    if (!isLetter && !QFileInfo(positional[1]).isDir())
        return cli::usageError(kAdd, QStringLiteral("LETTER must be one letter, A to Z, or a folder"));
    std::optional<qint32> id;
    if (idText) {
        bool ok = false;
        const quint32 v = idText->toUInt(&ok, 16);
        // Eight hex digits fill 32 bits exactly; FFFFFFFF is valid and is stored as -1.
        if (!ok || idText->size() > 8)
            return cli::usageError(kAdd, QStringLiteral("--id takes up to 8 hexadecimal digits"));
        id = qint32(v);
    }
    if (description && description->size() > 50)
        return cli::usageError(kAdd, QStringLiteral("the description holds at most 50 characters"));

    db::DbError e;
    auto catalogue = db::Database::open(file, &e);
    // Opened and checked for writing before a folder is mapped, because the mapping outlives this
    // call and a bad catalogue should not leave one behind.
    if (!catalogue || !catalogue->requireWritable(&e)) {
        const QString why = failureReason(e);
        cli::err() << LoadText(text::ErrCantOpenFile) << " : " << file << " (" << (why.isEmpty() ? e.message : why)
                   << ")" << Qt::endl;
        return 1;
    }
    if (!isLetter) {
        const auto mapped = ctx.drives().mapFolder(positional[1]);
        if (!mapped) {
            cli::err() << "korvane-cli: no free drive letter for " << cli::escaped(positional[1]) << Qt::endl;
            return 1;
        }
        letter = QString(QChar(*mapped));
    }
    LogicalDrive drive(ctx.drives());
    drive.init(letter);
    if (!drive.IsReady()) {
        cli::err() << "korvane-cli: " << LoadText(text::TheDisk) << " (" << letter << ":) "
                   << LoadText(text::ErrNotReady) << Qt::endl;
        return 1;
    }
    const QString label = drive.VolumeName();
    if (!id)
        id = drive.VolumeSerialNumber();
    // Zero counts as no number, whether it came from the disk or from --id 0, and is replaced by a
    // random free one.
    if (*id == 0) {
        id = newVolumeId(*catalogue);
        if (!id) {
            cli::err() << "korvane-cli: no free volume number" << Qt::endl;
            return 1;
        }
    }

    TerminalProgress progress;
    g_progress = &progress;
    // The order matters: g_progress already points to a live object when the handler is installed.
    // The optional allows the guard to be ended before the function returns.
    std::optional<cli::InterruptGuard> interrupts(std::in_place, onInterrupt);
    QString log;
    RecordOptions options;
    options.content.checksums = args.has("checksums");
    options.content.archiveContents = args.has("archives");
    // The label is passed as read, but trimmed when it stands in for a missing description. An
    // empty --description is still a given value and is kept.
    const RecordResult r = RecordVolume(
        *catalogue, *id, label, description.value_or(label.trimmed()), drive,
        [&](ScanSink &sink) {
            DiskScanner scanner(sink, progress);
            const bool done = scanner.scanDrive(drive, *id);
            // The scanner lives only inside this callback, so its log is copied out for printing
            // after the bar is finished.
            log = scanner.log();
            return done;
        },
        options);
    // Undone in reverse order: the guard goes first, then the pointer, and both before progress
    // leaves scope, so the handler never sees a dead object.
    interrupts.reset();
    g_progress = nullptr;
    progress.finish();

    switch (r.outcome) {
    case RecordResult::Recorded:
        if (!log.isEmpty()) {
            QStringList lines = log.split(u'\n');
            for (QString &line : lines)
                line = cli::escaped(line); // names in the warnings reach the terminal too
            cli::err() << lines.join(u'\n') << Qt::flush;
        }
        cli::out() << "recorded volume " << hex8(*id) << " from " << letter << ": (" << r.rows << " entries)"
                   << Qt::endl;
        return 0;
    case RecordResult::Cancelled:
        cli::err() << "korvane-cli: cancelled; the catalogue is unchanged" << Qt::endl;
        // The shell convention for a program stopped by Ctrl+C: 128 plus signal number 2.
        return 130;
    case RecordResult::Failed: break;
    }
    cli::err() << "korvane-cli: " << LoadText(text::TitleReadingDisk) << " : " << cli::escaped(r.error)
               << "; the catalogue is unchanged" << Qt::endl;
    return 1;
}

} // namespace
