// What korvane-cli duplicates and single share: the catalogues of a question and the
// line or JSON object of one copy.
#pragma once

#include "cli/CmdQuestionShared.h"
#include "cli/Output.h"
#include "core/search/Copies.h"

#include <QString>
#include <deque>
#include <optional>
#include <vector>

namespace korvane {
class AppContext;
}

namespace cli {

// FILE (the context's catalogue, open) and the --also ones, with where their entries lie.
class QuestionedCatalogues {
public:
    QuestionedCatalogues(korvane::AppContext &ctx, const QString &first, const CliArgs &args);
    const std::vector<korvane::db::Database *> &databases() const { return m_databases; }
    // The line's or object's fields of `f`, after `leading` (the group number...).
    void write(const korvane::search::CopyFile &f, bool json, const QString &leadingLine, JsonLine leadingJson);
    // The words for how files were compared, for the stderr line and the JSON field.
    static QString groupingText(korvane::search::CopyGrouping g);

private:
    OtherCatalogues m_others;
    std::vector<korvane::db::Database *> m_databases;
    QStringList m_names;
    bool m_named;
    std::deque<korvane::search::EntryPlaces> m_places;
};

} // namespace cli
