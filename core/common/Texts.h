// Texts: the numbered string table and the small formatters built on it.
//
// Every visible text is a row of one table, English under N and French under N + 10000.
// The table is compiled in (resources/texts.tsv) and parsed once, on first use; after that
// the functions here are read-only and safe to call from any thread.
#pragma once

#include "korvane/TextIds.h" // text::Name, the numbers the code passes to LoadText

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <stdexcept>

namespace korvane {

// Raised by LoadText for a number that has no text. It is meant to reach the caller:
// a missing text is a programming fault, not something to paper over.
class TextError : public std::runtime_error {
public:
    explicit TextError(int number);
    int number() const { return m_number; }

private:
    int m_number;
};

// Language of this run: 0 English, 10000 French. Set once at start-up.
int languageOffset();
void setLanguageOffset(int offset);

// Text number n (a text:: name) in the language of the run. The sum n + offset is taken as
// a 16-bit number, as the table's numbering was designed for. Throws TextError when absent.
QString LoadText(int n);

// The text of an exact table number, no language offset; nullptr-free: throws when absent.
QString tableText(int number);
bool hasText(int number);
// Every number present in the table, ascending.
QList<int> textNumbers();

// The number formed by a caption's leading digits ("1606" -> 1606, "&Affichage" -> 0).
int captionNumber(const QString &caption);

// Name of a drive type 1..6, "" for any other number.
QString DriveTypeText(int type);

// A byte count with its unit: below 1000 in Bytes, below 1000000 in Kb (/1024),
// else in Mb (/1024000), the last two in the locale's number format with two decimals.
QString SizeText(double bytes, const QLocale &locale = QLocale());

// Formats a date-time with the patterns of texts 102 and 104: dd mm yyyy hh nn ss,
// dddd (weekday) and mmmm (month) in the locale's language; other characters copied.
QString FormatDate(const QDateTime &when, const QString &pattern, const QLocale &locale = QLocale());
// FormatDate of a valid date and time, given by its fields, appended to `out` in UTF-8, for a
// pattern without weekday or month names; false, `out` unchanged, for any other pattern.
bool AppendNumericDate(QByteArray &out, int year, int month, int day, int hour, int minute, int second,
                       const QString &pattern);

} // namespace korvane
