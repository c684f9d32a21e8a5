#include "core/search/NameSearch.h"

#include "core/db/TextCollation.h"
#include "core/search/NameIndex.h"

#include <algorithm>
#include <cstring>

namespace korvane::search {

namespace {

// The 0xFF end marks in [from, to), eight bytes at a time: a byte of ~w is zero exactly
// where w holds a mark, and the sum below sets the top bit of each byte that is not zero.
quint32 countMarks(const unsigned char *from, const unsigned char *to)
{
    constexpr quint64 low7 = 0x7F7F7F7F7F7F7F7Full;
    quint32 n = 0;
    for (; to - from >= 8; from += 8) {
        quint64 w;
        std::memcpy(&w, from, 8);
        const quint64 x = ~w;
        n += quint32(__builtin_popcountll(~(((x & low7) + low7) | x | low7)));
    }
    for (; from < to; ++from)
        n += *from == 0xFF;
    return n;
}

bool isWildcard(char32_t c) { return c == U'*' || c == U'?' || c == U'#' || c == U'['; }

// Runs of literal characters, in pattern order, each with whether it opens the pattern. A
// bracket set, even "[]", ends a run: treating one as a break is never wrong, only slower.
struct Literals {
    QString prefix;
    QString longest;
    bool onlyStars = true;
    int lead = 0;   // "?" and "#" the pattern opens with, before any other wildcard
    QString placed; // the literal run right after them
};

Literals literalsOf(const QString &pattern)
{
    Literals out;
    const auto *p = reinterpret_cast<const char16_t *>(pattern.utf16());
    const auto *end = p + pattern.size();
    QString run;
    bool atStart = true, leading = true;
    auto endRun = [&] {
        if (atStart)
            out.prefix = run;
        if (leading && out.lead > 0 && !run.isEmpty())
            out.placed = run;
        if (!run.isEmpty())
            leading = false;
        if (foldUtf8(run.toStdString()).size() > foldUtf8(out.longest.toStdString()).size())
            out.longest = run;
        run.clear();
        atStart = false;
    };
    while (p < end) {
        const auto *at = p;
        const char32_t c = db::decodeUtf16(p, end);
        if (!isWildcard(c)) {
            run.append(QStringView(at, p - at));
            out.onlyStars = false;
            continue;
        }
        endRun();
        if (leading && (c == U'?' || c == U'#'))
            ++out.lead;
        else
            leading = false;
        if (c != U'*')
            out.onlyStars = false;
        if (c == U'[') {
            // The set runs to the first "]" after the "["; the dialect has already
            // checked that there is one.
            while (p < end && *p != u']')
                ++p;
            if (p < end)
                ++p;
        }
    }
    endRun();
    return out;
}

} // namespace

std::optional<NameSearch> NameSearch::compile(const QString &pattern, db::DbError *error)
{
    db::clear(error);
    auto like = db::LikePattern::compile(pattern, error);
    if (!like)
        return std::nullopt;
    NameSearch s;
    s.m_pattern = pattern;
    s.m_like = std::move(like);
    if (pattern.isEmpty()) {
        s.m_strategy = Strategy::Nothing;
        return s;
    }
    const Literals lit = literalsOf(pattern);
    if (lit.onlyStars) {
        s.m_strategy = Strategy::Everything;
    } else if (!lit.prefix.isEmpty()) {
        s.m_strategy = Strategy::Prefix;
        s.m_literal = foldUtf8(lit.prefix.toStdString());
    } else if (!lit.placed.isEmpty()
               && foldUtf8(lit.placed.toStdString()).size() >= foldUtf8(lit.longest.toStdString()).size()) {
        // A longer literal further on narrows more through the blocks that hold it.
        s.m_strategy = Strategy::Placed;
        s.m_literal = foldUtf8(lit.placed.toStdString());
        s.m_lead = lit.lead;
    } else if (!lit.longest.isEmpty()) {
        s.m_strategy = Strategy::Substring;
        s.m_literal = foldUtf8(lit.longest.toStdString());
    } else {
        s.m_strategy = Strategy::Scan;
    }
    return s;
}

bool NameSearch::matches(const NameIndex &index, quint32 entry) const
{
    if (m_strategy == Strategy::Nothing)
        return false;
    thread_local std::string buffer;
    const std::string_view n = index.name(entry, buffer);
    return m_like->matchesUtf8(n.data(), int(n.size()));
}

bool NameSearch::matchesFolded(const NameIndex &index, quint32 entry, std::string_view folded) const
{
    // The matcher folds each character, and folding leaves an ASCII letter of either case
    // the same: the folded name answers for the stored one.
    if (m_strategy != Strategy::Nothing && index.caseOnly(entry))
        return m_like->matchesUtf8(folded.data(), int(folded.size()));
    return matches(index, entry);
}

bool NameSearch::matchesName(QStringView name) const
{
    return m_strategy != Strategy::Nothing && m_like->matches(name);
}

void NameSearch::substringIn(const NameIndex &index, quint32 begin, quint32 end, size_t cap, bool anchored,
                             std::vector<quint32> &out) const
{
    const std::string_view run = index.foldedRun(begin, end);
    constexpr size_t kWindow = 256 * 1024;
    // The entry at `pos` is told by the end marks passed on the way: hits come in order.
    quint32 entry = begin;
    size_t pos = 0, entryAt = 0; // where the search goes on; where `entry` starts
    while (pos < run.size() && out.size() < cap) {
        // A hit starting inside the window may end past it.
        const size_t windowEnd = std::min(run.size(), pos + kWindow);
        const size_t searchEnd = std::min(run.size(), windowEnd + m_literal.size() - 1);
        index.need(run.data() + pos, searchEnd - pos);
        const void *hit = memmem(run.data() + pos, searchEnd - pos, m_literal.data(), m_literal.size());
        if (!hit) {
            pos = windowEnd;
            continue;
        }
        const size_t hitPos = size_t(static_cast<const char *>(hit) - run.data());
        if (hitPos > entryAt) {
            const auto *from = reinterpret_cast<const unsigned char *>(run.data()) + entryAt;
            const auto *to = reinterpret_cast<const unsigned char *>(run.data()) + hitPos;
            const quint32 marks = countMarks(from, to);
            if (marks) {
                entry += marks;
                entryAt = size_t(static_cast<const char *>(memrchr(from, 0xFF, size_t(to - from))) - run.data()) + 1;
            }
        }
        if (entry >= end)
            break; // more names in the run than entries: a damaged file
        // On past this entry's end, and never back.
        const void *mark = std::memchr(run.data() + hitPos, 0xFF, run.size() - hitPos);
        const size_t stop = mark ? size_t(static_cast<const char *>(mark) - run.data()) : run.size();
        if ((!anchored || hitPos == entryAt) && matchesFolded(index, entry, run.substr(entryAt, stop - entryAt)))
            out.push_back(entry);
        pos = entryAt = std::min(stop + 1, run.size());
        ++entry;
    }
}

void NameSearch::placedIn(const NameIndex &index, quint32 begin, quint32 end, size_t lead, size_t cap,
                          std::vector<quint32> &out) const
{
    // The literal must start after `lead` characters: names whose first `lead` folded bytes
    // are ASCII (one character each) are told by a comparison; others go to the matcher.
    constexpr quint32 kSlice = 4096;
    for (quint32 from = begin; from < end && out.size() < cap; from += kSlice) {
        const quint32 to = std::min(end, from + kSlice);
        const std::string_view run = index.foldedRun(from, to);
        index.need(run.data(), run.size());
        size_t at = 0;
        for (quint32 e = from; e < to && out.size() < cap && at <= run.size(); ++e) {
            const void *mark = std::memchr(run.data() + at, 0xFF, run.size() - at);
            const size_t stop = mark ? size_t(static_cast<const char *>(mark) - run.data()) : run.size();
            const std::string_view f = run.substr(at, stop - at);
            at = stop + 1;
            bool ascii = f.size() >= lead;
            for (size_t k = 0; ascii && k < lead; ++k)
                ascii = static_cast<unsigned char>(f[k]) < 0x80;
            if (ascii && f.compare(lead, m_literal.size(), m_literal) != 0)
                continue;
            if (matchesFolded(index, e, f))
                out.push_back(e);
        }
    }
}

std::vector<quint32> NameSearch::inVolume(const NameIndex &index, qint32 volId, size_t limit) const
{
    std::vector<quint32> out;
    const NameIndex::Volume *v = index.volume(volId);
    if (!v || m_strategy == Strategy::Nothing)
        return out;
    const size_t cap = limit ? limit : size_t(-1);
    auto full = [&] { return out.size() >= cap; };
    // Block by block, skipping those whose names hold no run of the literal.
    auto inBlocksHolding = [&](bool atStart) {
        for (quint32 from = v->begin; from < v->end && !full();) {
            const quint32 block = from >> NameIndex::kGramBlockShift;
            const quint32 to = std::min<quint64>(v->end, quint64(block + 1) << NameIndex::kGramBlockShift);
            if (index.blockMayHold(block, m_literal))
                substringIn(index, from, to, cap, atStart, out);
            from = to;
        }
    };

    // Walks over entries read their pages in runs, a slice ahead of the walk, so a limit
    // reached early leaves the rest of the file unread.
    constexpr quint32 kSlice = 4096;
    switch (m_strategy) {
    case Strategy::Nothing: break;
    case Strategy::Everything:
        for (quint32 e = v->begin; e < v->end && !full(); ++e) {
            if ((e - v->begin) % kSlice == 0)
                index.prefetch(e, std::min(v->end, e + quint32(std::min<size_t>(kSlice, cap - out.size()))));
            out.push_back(e);
        }
        break;
    case Strategy::Scan:
        for (quint32 e = v->begin; e < v->end && !full(); ++e) {
            if ((e - v->begin) % kSlice == 0)
                index.prefetch(e, std::min(v->end, e + kSlice));
            if (matches(index, e))
                out.push_back(e);
        }
        break;
    case Strategy::Placed: placedIn(index, v->begin, v->end, size_t(m_lead), cap, out); break;
    case Strategy::Prefix:
        // A literal of three bytes or more is looked for in the blocks that may hold it, and
        // kept where it opens a name; a shorter one is compared at the start of each name.
        if (m_literal.size() < 3) {
            placedIn(index, v->begin, v->end, 0, cap, out);
            break;
        }
        inBlocksHolding(true);
        break;
    case Strategy::Substring: inBlocksHolding(false); break;
    }
    return out;
}

} // namespace korvane::search
