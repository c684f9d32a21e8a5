/*
 * Reads and writes typed settings kept as texts in an INI file, and moves groups of them between
 * that file and the fields of Settings. In SettingsStore the typed reads go through read and a
 * settingTo conversion: an absent key gives the caller's default, a text that does not convert
 * throws SettingsError. The typed writes all end in write, which skips unchanged values. The Load
 * and Save methods of Settings are built on these. Some defaults are worked out from fields loaded
 * just before, so the order of the reads matters.
 */
#include "core/common/Settings.h"

#include <QDir>
#include <QEvent>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <cmath>
#include <limits>

namespace korvane {

// An inch has 1440 twips, so 96 dpi gives 15 twips a pixel, which is also the answer for a dpi
// that is not positive.
double twipsPerPixel(double dpi) { return dpi > 0 ? 1440.0 / dpi : 15.0; }

// The base class is initialized before the members, so the message is built from the three texts
// before they are moved away.
SettingsError::SettingsError(QString section, QString key, QString value)
    : std::runtime_error(
        QStringLiteral("Type mismatch in setting %1/%2: \"%3\"").arg(section, key, value).toStdString()),
      m_section(std::move(section)), m_key(std::move(key)), m_value(std::move(value))
{
}

// toStdString encoded the text as UTF-8, and fromStdString decodes it as such.
QString SettingsError::message() const { return QString::fromStdString(what()); }

std::optional<double> settingToNumber(const QString &text)
{
    bool ok = false;
    // The C locale keeps the decimal point whatever the user's language is, matching what
    // writeNumber writes.
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    // Finite values only: a NaN would pass both range tests in settingToInt and reach its cast.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<int> settingToInt(const QString &text)
{
    const auto v = settingToNumber(text);
    if (!v)
        return std::nullopt;
    // 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(*v); // half to even, as the stored files were written to expect
    // The range is tested before the cast, which is undefined for a double outside int. It is
    // tested after rounding, so 2147483647.4 still passes and 2147483647.6 does not.
    if (r < std::numeric_limits<int>::min() || r > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(r);
}

std::optional<bool> settingToBool(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(u"True", Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(u"False", Qt::CaseInsensitive) == 0)
        return false;
    const auto v = settingToNumber(t);
    if (!v)
        return std::nullopt;
    // No rounding here: "-1" and "0.4" are both true, and only zero is false.
    return *v != 0.0;
}

namespace {

// Keeps a store's changes in memory until its owner syncs: QSettings flushes them at the event
// loop's next turn through an UpdateRequest to itself.
class HoldUpdates final : public QObject {
public:
    using QObject::QObject;
    // Returning true ends the event's delivery, so the QSettings object never acts on it and the
    // changes wait for sync().
    bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::UpdateRequest; }
};

} // namespace

SettingsStore::SettingsStore() : SettingsStore(defaultPath()) {}

SettingsStore::SettingsStore(Flush flush) : SettingsStore(defaultPath(), flush) {}

SettingsStore::SettingsStore(const QString &iniPath, Flush flush)
    : m_settings(new QSettings(iniPath, QSettings::IniFormat))
{
    // The filter is a child of the QSettings object and is deleted with it.
    if (flush == Flush::OnSync)
        m_settings->installEventFilter(new HoldUpdates(m_settings));
}

SettingsStore::~SettingsStore()
{
    // Changes still held in memory reach the file here at the latest.
    m_settings->sync();
    delete m_settings;
}

QString SettingsStore::defaultPath()
{
    // The generic location does not contain the application's name, so programs with different
    // names open the same file.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Korvane/Korvane.ini");
}

QString SettingsStore::path() const { return m_settings->fileName(); }

std::optional<QString> SettingsStore::read(const QString &section, const QString &key) const
{
    // An absent key gives an invalid value, while a key with nothing after its "=" gives an empty
    // text; the callers' defaults apply to the first only.
    const QVariant v = m_settings->value(section + u'/' + key);
    if (!v.isValid())
        return std::nullopt;
    // An unquoted comma makes the INI reader split the value; the store only holds texts.
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(u',');
    return v.toString();
}

QString SettingsStore::readText(const QString &section, const QString &key, const QString &def) const
{
    return read(section, key).value_or(def);
}

int SettingsStore::readInt(const QString &section, const QString &key, int def) const
{
    const auto text = read(section, key);
    if (!text)
        return def;
    // A fraction is rounded, not refused: "12.6" reads as 13.
    const auto v = settingToInt(*text);
    if (!v)
        throw SettingsError(section, key, *text);
    return *v;
}

double SettingsStore::readNumber(const QString &section, const QString &key, double def) const
{
    const auto text = read(section, key);
    if (!text)
        return def;
    const auto v = settingToNumber(*text);
    if (!v)
        throw SettingsError(section, key, *text);
    return *v;
}

bool SettingsStore::readBool(const QString &section, const QString &key, bool def) const
{
    const auto text = read(section, key);
    if (!text)
        return def;
    const auto v = settingToBool(*text);
    if (!v)
        throw SettingsError(section, key, *text);
    return *v;
}

void SettingsStore::write(const QString &section, const QString &key, const QString &value)
{
    const QString name = section + u'/' + key;
    // A key that already holds this text is left alone, so a store whose values did not change
    // is not written (and flushed to disk) again: the list saves its column widths at every
    // switch between volumes and contents.
    const QVariant held = m_settings->value(name);
    // The type is tested as well because an absent key also converts to an empty text: without the
    // test, an empty value would not be written for it. A value the reader split at a comma is no
    // QString either, and is written again as one text.
    if (held.typeId() == QMetaType::QString && held.toString() == value)
        return;
    m_settings->setValue(name, value);
}

void SettingsStore::writeInt(const QString &section, const QString &key, int value)
{
    write(section, key, QString::number(value));
}

void SettingsStore::writeNumber(const QString &section, const QString &key, double value)
{
    // Fifteen significant digits keep 0.1 as "0.1", without the tail of its binary form.
    write(section, key, QString::number(value, 'g', 15));
}

void SettingsStore::writeBool(const QString &section, const QString &key, bool value)
{
    // Written as numbers, which settingToBool reads back through its last step.
    write(section, key, value ? QStringLiteral("-1") : QStringLiteral("0"));
}

void SettingsStore::sync() { m_settings->sync(); }

namespace {

const QString kMain = QStringLiteral("Main");
const QString kList = QStringLiteral("List");
const QString kTree = QStringLiteral("Tree");
const QString kFind = QStringLiteral("Find");

// Bounds the list in withRecentFile as well as the keys Recent1 to Recent5, so the two agree.
constexpr int kRecentFiles = 5;

// The value must lie in int's range, since nothing tests it before the cast.
int rounded(double v) { return static_cast<int>(std::nearbyint(v)); }

void readWidths(const SettingsStore &store, const QString &section, const QString &prefix, QList<double> &widths,
                const QList<double> &defaults)
{
    // The number of defaults decides how many widths are read; the keys count from 1, as in
    // RepCol1 to RepCol4.
    widths.resize(defaults.size());
    for (qsizetype i = 0; i < defaults.size(); ++i) {
        const double w = store.readNumber(section, prefix + QString::number(i + 1), defaults[i]);
        // Zero or a negative width becomes 1, so the widths handed on are positive.
        widths[i] = w <= 0 ? 1 : w;
    }
}

// Default widths at today's font, in whole pixels; stored widths are taken as they are.
QList<double> scaled(QList<double> widths, double scale)
{
    // Halves go away from zero: 22 at scale 1.25 is 27.5 and becomes 28.
    for (double &w : widths)
        w = std::round(w * scale);
    return widths;
}

void writeWidths(SettingsStore &store, const QString &section, const QString &prefix, const QList<double> &widths)
{
    for (qsizetype i = 0; i < widths.size(); ++i)
        store.writeNumber(section, prefix + QString::number(i + 1), widths[i]);
}

} // namespace

QStringList withRecentFile(QStringList recent, const QString &path)
{
    // Removing the path before putting it in front moves a known file up without a duplicate: a,
    // b, c with c opened gives c, a, b. Paths are compared as exact texts.
    recent.removeAll(path);
    recent.prepend(path);
    while (recent.size() > kRecentFiles)
        recent.removeLast();
    return recent;
}

int readLanguage(const SettingsStore &store)
{
    const QString key = QStringLiteral("Language");
    // A text that is no number already throws here; the test below deals with numbers outside the
    // table.
    const int offset = store.readInt(kMain, key, 0);
    // The table holds two languages: any other offset names texts that do not exist, and the
    // first text asked for would end the program.
    if (offset != 0 && offset != 10000)
        throw SettingsError(kMain, key, store.readText(kMain, key, QString()));
    return offset;
}

void Settings::LoadSettings(const SettingsStore &s, const ScreenMetrics &screen)
{
    // A SettingsError from any read leaves the fields before it loaded and the later ones as they
    // were. The default window is centred: on a screen 12000 twips high the top is 2000 and the
    // height 8000, which leaves 2000 below.
    mainTop = s.readInt(kMain, QStringLiteral("Top"), rounded(screen.heightTwips / 6.0));
    mainLeft = s.readInt(kMain, QStringLiteral("Left"), rounded(screen.widthTwips / 6.0));
    mainHeight = s.readInt(kMain, QStringLiteral("Height"), rounded(screen.heightTwips * 2 / 3.0));
    mainWidth = s.readInt(kMain, QStringLiteral("Width"), rounded(screen.widthTwips * 2 / 3.0));
    toolBarVisible = s.readBool(kMain, QStringLiteral("ToolBarVisible"), true);
    statusVisible = s.readBool(kMain, QStringLiteral("StatusVisible"), true);
    useLastUseFile = s.readBool(kMain, QStringLiteral("UseLastUseFile"), true);
    lastUseFile = s.readText(kMain, QStringLiteral("LastUseFile"), QString());
    // Emptied first so that a second load does not add to the first. Empty entries are skipped and
    // gaps close: with only Recent1 and Recent3 set, the list has two files.
    recentFiles.clear();
    for (int i = 1; i <= kRecentFiles; ++i)
        if (const QString f = s.readText(kMain, QStringLiteral("Recent%1").arg(i), QString()); !f.isEmpty())
            recentFiles.append(f);
    update = s.readBool(kMain, QStringLiteral("Update"), true);
    updateMethod = s.readInt(kMain, QStringLiteral("UpdateMethod"), 0);
    watchDisks = s.readBool(kMain, QStringLiteral("WatchDisks"), true);
    archiveContents = s.readBool(kMain, QStringLiteral("ArchiveContents"), false);
    checksums = s.readBool(kMain, QStringLiteral("Checksums"), false);

    sortColVol = s.readInt(kList, QStringLiteral("SortColVol"), 1);
    sortColRep = s.readInt(kList, QStringLiteral("SortColRep"), 1);
    sortSens = s.readBool(kList, QStringLiteral("SortSens"), true);
    iconState = s.readInt(kList, QStringLiteral("IconState"), 0);
    reorgAuto = s.readInt(kList, QStringLiteral("ReorgAuto"), 2);
    // Must come before LoadColumnWidths, which multiplies the default widths by it.
    columnScale = screen.designScale;
    LoadColumnWidths(s);

    // A quarter of the window's width, turned from twips into pixels: 14400 twips at 15 a pixel
    // are 960 pixels, so 240. mainWidth must be loaded by now.
    treeWidth = s.readInt(kTree, QStringLiteral("Width"), rounded(mainWidth / screen.twipsPerPixelX / 4.0));

    // The lists have five and four sortable columns; queries exist only for those.
    if (sortColVol > 5)
        sortColVol = 5;
    if (sortColRep > 4)
        sortColRep = 4;
}

void Settings::SaveSettings(SettingsStore &s, const QString &currentFile, int languageNext) const
{
    s.writeInt(kMain, QStringLiteral("Top"), mainTop);
    s.writeInt(kMain, QStringLiteral("Left"), mainLeft);
    s.writeInt(kMain, QStringLiteral("Height"), mainHeight);
    s.writeInt(kMain, QStringLiteral("Width"), mainWidth);
    s.writeBool(kMain, QStringLiteral("ToolBarVisible"), toolBarVisible);
    s.writeBool(kMain, QStringLiteral("StatusVisible"), statusVisible);
    s.writeBool(kMain, QStringLiteral("UseLastUseFile"), useLastUseFile);
    // Without a current file the stored LastUseFile stays as it is.
    if (!currentFile.isEmpty())
        s.write(kMain, QStringLiteral("LastUseFile"), currentFile);
    // value() gives an empty text past the end of the list, so all five keys are written and
    // entries of a longer, earlier list do not come back.
    for (int i = 1; i <= kRecentFiles; ++i)
        s.write(kMain, QStringLiteral("Recent%1").arg(i), recentFiles.value(i - 1));
    s.writeBool(kMain, QStringLiteral("Update"), update);
    s.writeBool(kMain, QStringLiteral("ArchiveContents"), archiveContents);
    s.writeBool(kMain, QStringLiteral("Checksums"), checksums);
    s.writeInt(kMain, QStringLiteral("UpdateMethod"), updateMethod);
    s.writeBool(kMain, QStringLiteral("WatchDisks"), watchDisks);
    // Must be 0 or 10000: readLanguage throws on any other offset.
    s.writeInt(kMain, QStringLiteral("Language"), languageNext);

    s.writeInt(kList, QStringLiteral("SortColVol"), sortColVol);
    s.writeInt(kList, QStringLiteral("SortColRep"), sortColRep);
    s.writeBool(kList, QStringLiteral("SortSens"), sortSens);
    s.writeInt(kList, QStringLiteral("IconState"), iconState);
    s.writeInt(kList, QStringLiteral("ReorgAuto"), reorgAuto);

    s.writeInt(kTree, QStringLiteral("Width"), treeWidth);
    // The column widths are not among these values; SaveColumnWidths stores them. For a store
    // opened with Flush::OnSync, this call brings the changes to the file.
    s.sync();
}

void Settings::LoadFindSettings(const SettingsStore &s, const ScreenMetrics &screen)
{
    // Same keys as the main window's, kept apart by their section.
    findTop = s.readInt(kFind, QStringLiteral("Top"), rounded(screen.heightTwips / 6.0));
    findLeft = s.readInt(kFind, QStringLiteral("Left"), rounded(screen.widthTwips / 6.0));
    findHeight = s.readInt(kFind, QStringLiteral("Height"), rounded(screen.heightTwips * 2 / 3.0));
    findWidth = s.readInt(kFind, QStringLiteral("Width"), rounded(screen.widthTwips * 2 / 3.0));
    columnScale = screen.designScale;
    // Three defaults, so Col1 to Col3 are read.
    readWidths(s, kFind, QStringLiteral("Col"), findCol, scaled({100, 200, 100}, columnScale));
}

void Settings::SaveFindSettings(SettingsStore &s) const
{
    s.writeInt(kFind, QStringLiteral("Top"), findTop);
    s.writeInt(kFind, QStringLiteral("Left"), findLeft);
    s.writeInt(kFind, QStringLiteral("Height"), findHeight);
    s.writeInt(kFind, QStringLiteral("Width"), findWidth);
    writeWidths(s, kFind, QStringLiteral("Col"), findCol);
    s.sync();
}

void Settings::LoadColumnWidths(const SettingsStore &s)
{
    // Relies on columnScale, which LoadSettings and LoadFindSettings set; it affects only widths
    // that are not stored.
    readWidths(s, kList, QStringLiteral("RepCol"), repCol, defaultColumnWidths(4, columnScale));
    readWidths(s, kList, QStringLiteral("VolCol"), volCol, defaultColumnWidths(5, columnScale));
}

QList<double> Settings::defaultColumnWidths(int columns, double scale)
{
    // Five columns mean the volume list; any other number gets the four widths of the contents
    // list.
    return scaled(columns == 5 ? QList<double>{200, 75, 75, 22, 39} : QList<double>{200, 35, 74, 120}, scale);
}

void Settings::SaveColumnWidths(SettingsStore &s, const QList<double> &widths, bool flush)
{
    // The number of widths alone tells the lists apart, four for contents and five for volumes, so
    // the two must keep different column counts.
    if (widths.size() == 4) {
        repCol = widths;
        writeWidths(s, kList, QStringLiteral("RepCol"), widths);
    } else if (widths.size() == 5) {
        volCol = widths;
        writeWidths(s, kList, QStringLiteral("VolCol"), widths);
    } else {
        // Any other count changes nothing and does not sync, even with flush set.
        return;
    }
    // Without flush the widths are already in the fields and in the store, and a later sync writes
    // them out.
    if (flush)
        s.sync();
}

} // namespace korvane
