// Settings: the in-memory copy of every per-user setting, and its store.
//
// The store is an INI file at $XDG_CONFIG_HOME/Korvane/Korvane.ini (~/.config when the
// variable is unset), sections Main, List, Tree and Find. Every value is text: numbers in
// decimal, booleans "-1"/"0". Window geometry is in twips, column and tree widths in pixels.
// Defaults that depend on the screen (and default column widths, on its font) are computed from
// the ScreenMetrics given at the moment
// of reading. A value that is not the number or boolean it should be raises SettingsError.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

class QSettings;

namespace korvane {

// The screen in twips, with the twips-per-pixel ratios of its axes.
struct ScreenMetrics {
    int widthTwips = 28800;  // 1920 px at 96 dpi
    int heightTwips = 16200; // 1080 px
    double twipsPerPixelX = 15.0;
    double twipsPerPixelY = 15.0;
    // How much larger today's font is than the one the default column widths were made for.
    double designScale = 1.0;
};

// 1440 twips make an inch; a screen of `dpi` logical dots per inch has 1440 / dpi twips per pixel.
double twipsPerPixel(double dpi);

class SettingsError : public std::runtime_error {
public:
    SettingsError(QString section, QString key, QString value);
    const QString &section() const { return m_section; }
    const QString &key() const { return m_key; }
    const QString &value() const { return m_value; }
    // "Main/Top" and the bad value, for the start-up message.
    QString message() const;

private:
    QString m_section, m_key, m_value;
};

// The per-user text store. Each instance opens the file once; values are flushed on sync()
// and on destruction, and by default also at the event loop's next turn. Stores of one file in
// one process share what was written and not yet flushed, and any of them flushes it all.
// Write failures are not reported.
class SettingsStore {
public:
    enum class Flush {
        Soon,  // also at the event loop's next turn
        OnSync // only on sync() and destruction: the owner chooses when the file is written
    };
    SettingsStore();                                                           // the user's file
    explicit SettingsStore(Flush flush);                                       // the user's file
    explicit SettingsStore(const QString &iniPath, Flush flush = Flush::Soon); // tests, tools
    ~SettingsStore();
    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    static QString defaultPath();
    QString path() const;

    std::optional<QString> read(const QString &section, const QString &key) const;
    QString readText(const QString &section, const QString &key, const QString &def) const;
    int readInt(const QString &section, const QString &key, int def) const;
    double readNumber(const QString &section, const QString &key, double def) const;
    bool readBool(const QString &section, const QString &key, bool def) const;

    void write(const QString &section, const QString &key, const QString &value);
    void writeInt(const QString &section, const QString &key, int value);
    void writeNumber(const QString &section, const QString &key, double value);
    void writeBool(const QString &section, const QString &key, bool value);
    void sync();

private:
    QSettings *m_settings;
};

// Conversions of stored texts; nullopt when the text is not of that kind.
std::optional<int> settingToInt(const QString &text);
std::optional<double> settingToNumber(const QString &text);
std::optional<bool> settingToBool(const QString &text);

// The recent-catalogue list after `path` was opened: first, once, at most five entries.
QStringList withRecentFile(QStringList recent, const QString &path);

struct Settings {
    // Main
    int mainTop = 0, mainLeft = 0, mainHeight = 0, mainWidth = 0;
    bool toolBarVisible = true, statusVisible = true;
    bool useLastUseFile = true;
    QString lastUseFile;
    QStringList recentFiles; // Main/Recent1..Recent5, the last catalogue opened first
    bool update = true;
    int updateMethod = 0;                            // 0 by serial number, 1 by volume label
    bool watchDisks = true;                          // the main window notices disks as they are plugged in
    bool archiveContents = false, checksums = false; // what a scan looks for inside files
    // List
    int sortColVol = 1, sortColRep = 1;
    bool sortSens = true; // true = ascending
    int iconState = 0;    // 0 large icons, 1 small icons, 2 list, 3 report
    int reorgAuto = 2;
    QList<double> repCol{200, 35, 74, 120};
    QList<double> volCol{200, 75, 75, 22, 39};
    // Tree
    int treeWidth = 0;
    // Find
    int findTop = 0, findLeft = 0, findHeight = 0, findWidth = 0;
    QList<double> findCol{100, 200, 100};
    // The screen's designScale at the last reading: default column widths grow with the font.
    double columnScale = 1.0;

    // Main (but Language), List and Tree, in the order of the table, then the corrections.
    void LoadSettings(const SettingsStore &store, const ScreenMetrics &screen);
    // Main (Language from languageNext; LastUseFile only when currentFile is not ""),
    // List (sort, view, arrangement), Tree/Width.
    void SaveSettings(SettingsStore &store, const QString &currentFile, int languageNext) const;
    void LoadFindSettings(const SettingsStore &store, const ScreenMetrics &screen);
    void SaveFindSettings(SettingsStore &store) const;
    void LoadColumnWidths(const SettingsStore &store);
    // The default widths of the folder list's (4) or the volume list's (5) columns at `scale`.
    static QList<double> defaultColumnWidths(int columns, double scale);
    // Four widths go to List/RepCol1-4, five to List/VolCol1-5; any other count writes nothing.
    // `flush`: the store is synced at once.
    void SaveColumnWidths(SettingsStore &store, const QList<double> &widths, bool flush = true);
};

// Main/Language as a number, default 0; SettingsError unless it is 0 or 10000.
int readLanguage(const SettingsStore &store);

} // namespace korvane
