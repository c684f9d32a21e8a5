// Helpers shared by the catalogue commands of korvane-cli.
#pragma once

#include <QString>

namespace korvane {
class AppContext;
}

namespace cli {

// Opens FILE as the context's catalogue; on failure prints the program's messages (text 15
// for a newer version, then text 1318, " : ", the path and why) and returns false.
bool openCatalogue(korvane::AppContext &ctx, const QString &path);
// The same for a command that only reads the catalogue: other readers may read it at the
// same time unless the open must write (Catalogue::openFileToRead).
bool openCatalogueToRead(korvane::AppContext &ctx, const QString &path);
// Closes the context's catalogue, errors ignored.
void closeCatalogue(korvane::AppContext &ctx);

} // namespace cli
