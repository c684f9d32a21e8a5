// ScopeVolume: a volume as the search lists it, in the order of the browser's tree
// (rqVol_GetListe1Asc: type, then description).
#pragma once

#include "core/db/DbError.h"

#include <QList>
#include <QString>
#include <optional>

namespace korvane::db {
class Database;
}

namespace korvane::search {

struct ScopeVolume {
    qint32 volId = 0;
    QString name;   // VolName
    QString letter; // VolLetterDrive
};

std::optional<QList<ScopeVolume>> scopeVolumes(db::Database &database, db::DbError *error = nullptr);

} // namespace korvane::search
