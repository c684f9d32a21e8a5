/*
 * Answers questions about one drive letter by querying the drive table anew on each call. Label,
 * file system, serial and size getters run RefreshInfo, which overwrites the shared members, and
 * then return from them; the others use the lookup result directly. The letter has to be set
 * first, since an empty one finds no drive.
 */
#include "core/drives/LogicalDrive.h"

namespace korvane {

LogicalDrive::LogicalDrive(platform::DriveTable &table) : m_table(&table) {}

void LogicalDrive::init(const QString &Letter) { m_letter = Letter; }

QString LogicalDrive::Letter() const { return m_letter; }

// Upper case is what the A and B test in TypeDrive matches.
void LogicalDrive::setLetter(const QString &value) { m_letter = value.toUpper(); }

std::optional<platform::DriveInfo> LogicalDrive::lookup() const
{
    // Only the first character counts, and the ASCII limit lets it fit a char unchanged.
    if (m_letter.isEmpty() || m_letter[0].unicode() > 0x7F)
        return std::nullopt;
    return m_table->drive(char(m_letter[0].unicode()));
}

// Cuts at the first NUL, then drops trailing spaces; leading ones stay.
QString LogicalDrive::StripNul(const QString &text)
{
    QString t = text;
    const qsizetype nul = t.indexOf(QChar(0));
    if (nul >= 0)
        t.truncate(nul);
    qsizetype end = t.size();
    while (end > 0 && t[end - 1] == u' ')
        --end;
    t.truncate(end);
    return t;
}

void LogicalDrive::RefreshInfo()
{
    m_sectorsPerCluster = m_bytesPerSector = m_freeClusters = m_totalClusters = 0;
    m_volumeName.clear();
    m_fileSystemName.clear();
    const auto info = lookup();
    if (!info || !info->rootExists)
        return; // a failed query: names "", sizes 0, the serial as it was
    m_volumeName = StripNul(info->label);
    m_fileSystemName = StripNul(info->fileSystem);
    m_serial = static_cast<std::int32_t>(info->serial);
    // If only this query fails, names and serial are new while the sizes stay 0.
    if (const auto s = platform::DriveTable::space(info->root)) {
        m_sectorsPerCluster = s->sectorsPerCluster;
        m_bytesPerSector = s->bytesPerSector;
        m_freeClusters = s->freeClusters;
        m_totalClusters = s->totalClusters;
    }
}

std::int32_t LogicalDrive::BytesPerSector()
{
    RefreshInfo();
    return m_bytesPerSector;
}

QString LogicalDrive::DeviceName()
{
    const auto info = lookup();
    return info ? StripNul(info->device) : QString();
}

QString LogicalDrive::FileSystemName()
{
    RefreshInfo();
    return m_fileSystemName;
}

double LogicalDrive::FreeSpace()
{
    RefreshInfo();
    // The cast makes the whole product a double: 8 * 512 * 1,000,000 is 4,096,000,000, too large
    // for a signed 32-bit integer.
    return double(m_sectorsPerCluster) * m_bytesPerSector * m_freeClusters;
}

std::int32_t LogicalDrive::NumberOfFreeClusters()
{
    RefreshInfo();
    return m_freeClusters;
}

std::int32_t LogicalDrive::SectorsPerCluster()
{
    RefreshInfo();
    return m_sectorsPerCluster;
}

std::int32_t LogicalDrive::TotalNumberOfClusters()
{
    RefreshInfo();
    return m_totalClusters;
}

double LogicalDrive::TotalSpace()
{
    RefreshInfo();
    // Total and free space asked one after the other come from two separate queries, so the disk
    // may change in between.
    return double(m_sectorsPerCluster) * m_bytesPerSector * m_totalClusters;
}

std::int32_t LogicalDrive::TypeDrive()
{
    const auto info = lookup();
    const int t = info ? info->type : platform::DriveNoRoot;
    // A removable drive under A or B is reported like a letter with no drive; other types there
    // keep their value.
    if (t == platform::DriveRemovable && (m_letter == u"A" || m_letter == u"B"))
        return platform::DriveNoRoot;
    return t;
}

QString LogicalDrive::VolumeName()
{
    RefreshInfo();
    return m_volumeName;
}

void LogicalDrive::setVolumeName(const QString &value)
{
    // The same letter test as in lookup(); without a usable letter the call does nothing.
    if (!m_letter.isEmpty() && m_letter[0].unicode() <= 0x7F)
        m_table->setLabel(char(m_letter[0].unicode()), value);
}

std::int32_t LogicalDrive::VolumeSerialNumber()
{
    RefreshInfo();
    return m_serial;
}

bool LogicalDrive::IsReady()
{
    const auto info = lookup();
    // The root is probed only once the table says it exists.
    return info && info->rootExists && platform::DriveTable::isReady(info->root);
}

bool LogicalDrive::IsMapping()
{
    const auto info = lookup();
    return info && info->mapped;
}

QByteArray LogicalDrive::RootFolder()
{
    const auto info = lookup();
    // Empty means the letter has no drive; rootExists is not consulted here.
    return info ? info->root : QByteArray();
}

QStringList LogicalDriveLetters(platform::DriveTable &table)
{
    QStringList out;
    for (char l : table.letters())
        out << QString(QChar(l));
    return out;
}

} // namespace korvane
