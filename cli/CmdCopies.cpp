/*
 * Gathers the catalogue already open in the context and the ones opened for --also, then writes
 * each copy as a tab-separated line or a JSON object. A copy carries the index of its catalogue,
 * which selects both the name and the places, so the constructor fills the lists in one order with
 * the first catalogue at 0. The context owns the first database and m_others the rest; the
 * pointers held here require both to stay open as long as the object is used.
 */
#include "cli/CmdCopies.h"

#include "core/app/AppContext.h"
#include "core/catalogue/Catalogue.h"
#include "core/db/Database.h"
#include "core/db/NodeKey.h"

namespace cli {

QuestionedCatalogues::QuestionedCatalogues(korvane::AppContext &ctx, const QString &first, const CliArgs &args)
    : m_named(args.has("also"))
{
    korvane::db::Database &database = *ctx.catalogue().database();
    m_others = openOtherCatalogues(args.values("also"), database);
    m_databases.push_back(&database);
    m_names.append(first);
    // Names come from m_others, not from the arguments: with --also A --also B and A left out, B
    // gets index 1 in every list.
    for (size_t k = 0; k < m_others.databases.size(); ++k) {
        m_databases.push_back(m_others.databases[k].get());
        m_names.append(m_others.names[qsizetype(k)]);
    }
    for (korvane::db::Database *d : m_databases)
        m_places.emplace_back(*d);
}

void QuestionedCatalogues::write(const korvane::search::CopyFile &f, bool json, const QString &leadingLine,
                                 JsonLine leadingJson)
{
    korvane::search::EntryPlaces &places = m_places[size_t(f.catalogue)];
    const QString folder = places.folderOf(f.volId, f.parentId);
    const QString volume = places.volumeName(f.volId);
    const QString key = korvane::db::entryKey(f.ficId, false);
    if (json) {
        leadingJson.number("size", f.size)
            .text("name", f.name)
            .text("folder", folder)
            .text("volume", volume)
            .text("key", key);
        // Follows the option, not the number of catalogues opened, so the field is there even when
        // every --also file was left out.
        if (m_named)
            leadingJson.text("catalogue", m_names[f.catalogue]);
        out() << leadingJson.toString() << '\n';
        return;
    }
    // leadingLine brings its own trailing tab, since nothing is put between it and the size.
    out() << leadingLine << f.size << '\t' << escaped(f.name) << '\t' << escaped(folder) << '\t' << escaped(volume)
          << '\t' << key;
    if (m_named)
        out() << '\t' << escaped(m_names[f.catalogue]);
    out() << '\n';
}

QString QuestionedCatalogues::groupingText(korvane::search::CopyGrouping g)
{
    switch (g) {
    case korvane::search::CopyGrouping::Checksum: return QStringLiteral("checksum and size");
    case korvane::search::CopyGrouping::Mixed:
        return QStringLiteral("checksum and size where recorded, else name and size");
    case korvane::search::CopyGrouping::NameAndSize: break;
    }
    return QStringLiteral("name and size");
}

} // namespace cli
