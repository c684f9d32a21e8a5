/*
 * Turns the rows of one query into a list in their order; no rows give an empty list, not nullopt.
 */
#include "core/search/ScopeVolume.h"

#include "core/db/Database.h"
#include "core/db/VolumeRecord.h"

namespace korvane::search {

std::optional<QList<ScopeVolume>> scopeVolumes(db::Database &database, db::DbError *error)
{
    db::Statement st = database.openQuery(u"rqVol_GetListe1Asc", {}, error);
    if (!st.isValid())
        return std::nullopt;
    QList<ScopeVolume> out;
    while (st.next()) {
        const db::VolumeRecord v = db::volumeFromRow(st);
        out.append({v.VolID, v.VolName, v.VolLetterDrive});
    }
    // A failed read also ends the loop; without this test a partial list would pass for the whole.
    if (st.error()) {
        if (error)
            *error = st.error();
        return std::nullopt;
    }
    return out;
}

} // namespace korvane::search
