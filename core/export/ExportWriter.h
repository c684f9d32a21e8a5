// ExportWriter: lays out the export text of volumes, line by line.
//
// The writer knows the layout only: a 13-line block per volume, a header per folder and one
// line per entry, every line ended by CR LF, the text in UTF-8. It reads nothing from the
// catalogue; ExportVolume feeds it. The names and fields it is given come from a catalogue
// and may hold control characters: each is written as a visible mark (visibleText), so no
// name can end a line or drive a terminal. Write failures (a full disk) are remembered and
// reported by ok(), so a caller can tell a finished export from a broken one.
#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

class QIODevice;

namespace korvane::exporting {

// The volume fields the block header shows.
struct VolumeBlock {
    qint32 volId = 0;
    QString name;     // VolName, the user's description
    QString reelName; // VolReelName, the disk's label
    QDateTime inserted;
    int type = 0;
    double totalSize = 0;
    double freeSize = 0;
    QString letter;
    QString fileSystem;
    qint64 records = 0; // files and folders recorded for the volume
};

struct EntryLine {
    QString name;
    bool directory = false;
    qint64 size = 0; // FicSize as stored
    QDateTime when;
    qint32 attributes = 0;
};

// "### ### ### ##0": digits in groups of three separated by one space, for any number of
// digits. The whole-number form keeps every digit of a count or a file size.
QString groupedNumber(double value);
QString groupedWholeNumber(qint64 value);
// text followed by spaces up to `width` characters; unchanged when already that long.
QString PadRight(const QString &text, int width);
// The five attribute characters: C S H R A or a space each.
QString attributeLetters(qint32 attributes);
// `text` with each character that could break or disturb a line replaced by a visible mark,
// one character for one so the columns stay: a C0 control by its picture U+2400 + code
// (line feed \u240A, carriage return \u240D, tab \u2409), DEL by \u2421, a C1 control and the
// line and paragraph separators (U+2028, U+2029) by the replacement character U+FFFD.
QString visibleText(const QString &text);
// A folder path as its header shows it: lower case, visible marks.
QString folderPathText(const QString &folderPath);

class ExportWriter {
public:
    // `out` must be open for writing; it is not owned and outlives the writer.
    explicit ExportWriter(QIODevice &out);

    void volumeHeader(const VolumeBlock &v);
    void folderHeader(const QString &folderPath);
    // The same header for a path already given as folderPathText in UTF-8: a long path is
    // written as it is, without being converted again for each header.
    void folderHeaderBytes(const QByteArray &folderPathUtf8);
    void entry(const EntryLine &e);
    // The line entry() writes for a record as the catalogue stores it: the name's bytes and
    // the date's stored text ("YYYY-MM-DD hh:mm:ss"). False, nothing written, when the name is
    // not all printable ASCII or the text is no valid date-time: the caller then converts
    // them and calls entry().
    bool entryStored(QByteArrayView name, bool directory, qint64 size, QByteArrayView storedDate, qint32 attributes);

    // False once any write failed.
    bool ok() const { return m_ok; }

    // The lines as they are written, without the device (tests, golden files).
    static QString volumeHeaderText(const VolumeBlock &v);
    static QString folderHeaderText(const QString &folderPath);
    static QString entryText(const EntryLine &e);

private:
    struct DateFields {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    };
    void write(const QString &text);
    // The rest of an entry line after its name (already in m_bytes, `column` characters).
    void finishLine(qsizetype column, bool directory, qint64 size, const DateFields *date, const QDateTime &when,
                    qint32 attributes);

    QIODevice &m_out;
    bool m_ok = true;
    QByteArray m_bytes; // reused for every line
    // Texts every entry line uses, looked up once per writer rather than once per line.
    QString m_datePattern;
    QByteArray m_folderMark; // "<Folder>" padded to the size column's width
};

} // namespace korvane::exporting
