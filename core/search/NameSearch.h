// NameSearch: one search pattern, compiled once and run over the name index volume by volume.
//
// The pattern is the catalogue's LIKE dialect (db/LikePattern.h) applied to the whole name
// without regard to case; the full matcher decides every result. Before it, the literal
// characters of the pattern narrow the names to read:
//   Prefix     the pattern starts with literal characters: names opening with them, looked
//              for as Substring does (literals of three bytes or more) or compared in place;
//   Placed     it opens with "?" and "#" only, then literal characters ("?x#*"): names
//              whose folded text has that literal after as many characters;
//   Substring  otherwise its longest literal run, searched for in the volume's folded names,
//              in the blocks of names that hold every three-byte run of it;
//   Scan       no literal at all ("?#*", "[a-c]*"): every name of the volume is matched;
//   Everything only "*": every entry, nothing to match;
//   Nothing    the empty pattern, which finds nothing.
// Results of a volume come in the order of their folder (FicIDParent), then of FicID.
//
// Strategies that match names are run over slices of a volume's entries (kSliceShift, whole
// blocks of the gram filter) on a few threads: the slices' matches are joined in slice
// order, so the answer is the one-thread answer, limit included, and no slice is started
// once those finished from the volume's start hold the limit.
#pragma once

#include "core/db/DbError.h"
#include "core/db/LikePattern.h"

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::search {

class NameIndex;
class SearchTeam;

// A further test of the entries whose name matched (see Criteria.h). accepts() may be asked
// on several threads at once.
class EntryFilter {
public:
    virtual ~EntryFilter() = default;
    virtual bool accepts(const NameIndex &index, quint32 entry) const = 0;
};

// Where `needle` first occurs in `hay`, as memmem answers (hay.size() when nowhere; 0 for an
// empty needle). A short literal's first and last bytes are compared at 16 places at once,
// and only places where both are right are compared whole.
size_t findBytes(std::string_view hay, std::string_view needle);

class NameSearch {
public:
    enum class Strategy { Nothing, Everything, Prefix, Placed, Substring, Scan };

    // nullopt (and *error, InvalidArgument) for a pattern the dialect rejects.
    static std::optional<NameSearch> compile(const QString &pattern, db::DbError *error = nullptr);

    const QString &pattern() const { return m_pattern; }
    Strategy strategy() const { return m_strategy; }
    // The folded literal the strategy narrows on: the prefix or the substring ("" otherwise).
    const std::string &literal() const { return m_literal; }

    // Entries of volume `volId` that match, in result order; at most `limit` (0: no limit).
    std::vector<quint32> inVolume(const NameIndex &index, qint32 volId, size_t limit = 0) const;
    // The same on up to `threads` threads (0: searchThreads(), or the calling thread alone
    // when the literal's grams leave fewer than a few slices that may hold it). `proceed`,
    // when given, is asked on the calling thread between slices; nullopt when it answered false.
    // With a filter, only the matches it accepts count, the limit among them; it is asked on
    // the slices' threads.
    std::optional<std::vector<quint32>> inVolume(const NameIndex &index, qint32 volId, size_t limit, unsigned threads,
                                                 const std::function<bool()> &proceed,
                                                 const EntryFilter *filter = nullptr, SearchTeam *team = nullptr) const;
    // Threads for a search: the processors this process may run on, at most eight. A pattern
    // that reads every name spends most of its time taking fresh pages of the companion, which
    // goes on getting faster up to about eight threads (four were 15-20 % slower).
    static unsigned searchThreads();
    static constexpr unsigned kMaxThreads = 8;
    // Threads share a volume's entries in slices of 1 << kSliceShift, each a whole number of
    // the gram filter's blocks: slices of a few blocks keep a scan's reads long and its
    // threads' turns few, blocks of fewer entries let a literal skip more names.
    static constexpr unsigned kSliceShift = 12;
    bool matches(const NameIndex &index, quint32 entry) const;
    // The same test, given the entry's folded name.
    bool matchesFolded(const NameIndex &index, quint32 entry, std::string_view folded) const;
    // The same test for a name that is not in the index (a member of an archive).
    bool matchesName(QStringView name) const;

private:
    NameSearch() = default;
    // Substring matches among entries [begin, end), appended to `out` up to `cap` of them;
    // `anchored`: only where the literal opens the name.
    void substringIn(const NameIndex &index, quint32 begin, quint32 end, size_t cap, bool anchored,
                     std::vector<quint32> &out) const;
    // The same in the gram blocks of [begin, end) that may hold the literal; whether any may.
    void inBlocksThatMayHold(const NameIndex &index, quint32 begin, quint32 end, size_t cap, bool anchored,
                             std::vector<quint32> &out) const;
    bool mayHold(const NameIndex &index, quint32 begin, quint32 end) const;
    // Whether a search of entries [begin, end) will likely read most of their folded names.
    bool readsMostNames(const NameIndex &index, quint32 begin, quint32 end, size_t limit) const;
    // Names among entries [begin, end) holding the literal after `lead` characters.
    void placedIn(const NameIndex &index, quint32 begin, quint32 end, size_t lead, size_t cap,
                  std::vector<quint32> &out) const;

    QString m_pattern;
    std::optional<db::LikePattern> m_like;
    Strategy m_strategy = Strategy::Nothing;
    std::string m_literal;
    int m_lead = 0; // Placed: characters before the literal
};

} // namespace korvane::search
