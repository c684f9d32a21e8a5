// Helpers shared by the catalogue commands of korvane-cli.
#pragma once

#include <QString>

namespace cli {

// Opens FILE as the current catalogue; on failure prints the program's messages (text 15
// for a newer version, then text 1318, " : " and the path) and returns false.
bool openCatalogue(const QString &path);
// Closes the current catalogue, errors ignored.
void closeCatalogue();

// A value for tab-separated output: tab, line breaks and backslash written as \t \n \r \\,
// so that every row stays one line.
QString tsvField(const QString &value);

} // namespace cli
