#include "core/search/NameSearch.h"

#include "core/common/Processors.h"
#include "core/db/TextCollation.h"
#include "core/search/NameIndex.h"
#include "core/search/SearchTeam.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace korvane::search {

namespace {

// The 0xFF end marks in [from, to), eight bytes at a time: a byte of ~w is zero exactly
// where w holds a mark, and the sum below sets the top bit of each byte that is not zero.
// Those bits are added up by one multiplication (at most 8, so no byte carries into the
// next): the build's target has no population-count instruction, and its library call
// took a tenth of a long substring search.
quint32 countMarks(const unsigned char *from, const unsigned char *to)
{
    constexpr quint64 low7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr quint64 ones = 0x0101010101010101ull;
    quint32 n = 0;
    for (; to - from >= 8; from += 8) {
        quint64 w;
        std::memcpy(&w, from, 8);
        const quint64 x = ~w;
        const quint64 marks = ~(((x & low7) + low7) | x | low7) >> 7;
        n += quint32((marks * ones) >> 56);
    }
    for (; from < to; ++from)
        n += *from == 0xFF;
    return n;
}

} // namespace

size_t findBytes(std::string_view hay, std::string_view needle)
{
    const size_t m = needle.size(), n = hay.size();
    if (m == 0)
        return 0;
    if (m > n)
        return n;
    const char *h = hay.data(), *k = needle.data();
    if (m == 1) {
        const void *at = std::memchr(h, k[0], n);
        return at ? size_t(static_cast<const char *>(at) - h) : n;
    }
    const size_t starts = n - m + 1; // places a hit may start
    size_t i = 0;
#ifdef __SSE2__
    // The library's memmem hashes byte pairs one place at a time: over megabytes of names
    // this wide test is several times faster.
    const __m128i first = _mm_set1_epi8(k[0]), last = _mm_set1_epi8(k[m - 1]);
    for (; i + 16 <= starts; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + m - 1));
        auto both = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        for (; both; both &= both - 1) {
            const size_t at = i + size_t(__builtin_ctz(both));
            if (std::memcmp(h + at + 1, k + 1, m - 2) == 0)
                return at;
        }
    }
#endif
    for (; i < starts; ++i) {
        if (h[i] == k[0] && std::memcmp(h + i + 1, k + 1, m - 1) == 0)
            return i;
    }
    return n;
}

namespace {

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

static_assert(NameSearch::kSliceShift >= NameIndex::kGramBlockShift, "a slice is whole gram blocks");

bool NameSearch::readsMostNames(const NameIndex &index, quint32 begin, quint32 end, size_t limit) const
{
    switch (m_strategy) {
    case Strategy::Nothing: return false;
    case Strategy::Everything: return !limit || limit >= (end - begin) / 8; // the names of the answer
    case Strategy::Scan:
    case Strategy::Placed: return true;
    case Strategy::Prefix:
        if (m_literal.size() < 3)
            return true;
        [[fallthrough]];
    case Strategy::Substring: break;
    }
    // Blocks that may hold the literal: from about one in eight, each 2 MiB of names has
    // enough of them for its huge page to cost less than their small ones.
    constexpr unsigned kShift = NameIndex::kGramBlockShift;
    const quint32 first = begin >> kShift, last = (end - 1) >> kShift;
    const quint64 enough = (quint64(last - first) + 1 + 7) / 8;
    quint64 may = 0;
    for (quint32 block = first; block <= last && may < enough; ++block)
        may += index.blockMayHold(block, m_literal) ? 1 : 0;
    return may >= enough;
}

bool NameSearch::mayHold(const NameIndex &index, quint32 begin, quint32 end) const
{
    for (quint32 block = begin >> NameIndex::kGramBlockShift; quint64(block) << NameIndex::kGramBlockShift < end;
         ++block) {
        if (index.blockMayHold(block, m_literal))
            return true;
    }
    return false;
}

void NameSearch::inBlocksThatMayHold(const NameIndex &index, quint32 begin, quint32 end, size_t cap, bool anchored,
                                     std::vector<quint32> &out) const
{
    // Each run of neighbouring blocks that may hold it is searched in one pass.
    constexpr unsigned kShift = NameIndex::kGramBlockShift;
    auto blockEnd = [&](quint32 e) { return quint32(std::min<quint64>(end, (quint64(e >> kShift) + 1) << kShift)); };
    quint32 from = begin;
    while (from < end && out.size() < cap) {
        if (!index.blockMayHold(from >> kShift, m_literal)) {
            from = blockEnd(from);
            continue;
        }
        quint32 to = blockEnd(from);
        while (to < end && index.blockMayHold(to >> kShift, m_literal))
            to = blockEnd(to);
        substringIn(index, from, to, cap, anchored, out);
        from = to;
    }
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
        const std::string_view window = run.substr(pos, searchEnd - pos);
        const size_t found = findBytes(window, m_literal);
        if (found == window.size()) {
            pos = windowEnd;
            continue;
        }
        const size_t hitPos = pos + found;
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

unsigned NameSearch::searchThreads() { return std::clamp(usableProcessors(), 1u, kMaxThreads); }

std::vector<quint32> NameSearch::inVolume(const NameIndex &index, qint32 volId, size_t limit) const
{
    return *inVolume(index, volId, limit, 0, {});
}

std::optional<std::vector<quint32>> NameSearch::inVolume(const NameIndex &index, qint32 volId, size_t limit,
                                                         unsigned threads, const std::function<bool()> &proceed,
                                                         const EntryFilter *filter, SearchTeam *team) const
{
    std::vector<quint32> out;
    const NameIndex::Volume *v = index.volume(volId);
    if (!v || m_strategy == Strategy::Nothing || v->begin >= v->end)
        return out;
    const size_t cap = limit ? limit : size_t(-1);
    if (readsMostNames(index, v->begin, v->end, limit))
        index.expectScan();

    if (m_strategy == Strategy::Everything && !filter) {
        // Walks over entries read their pages in runs, a slice ahead of the walk, so a limit
        // reached early leaves the rest of the file unread.
        constexpr quint32 kSlice = 4096;
        for (quint32 e = v->begin; e < v->end && out.size() < cap; ++e) {
            if ((e - v->begin) % kSlice == 0) {
                if (proceed && e != v->begin && !proceed())
                    return std::nullopt;
                index.prefetch(e, std::min(v->end, e + quint32(std::min<size_t>(kSlice, cap - out.size()))));
            }
            out.push_back(e);
        }
        return out;
    }

    // The matches among entries [from, to), at most `room`, appended to `found`.
    auto matchIn = [&](quint32 from, quint32 to, size_t room, std::vector<quint32> &found) {
        switch (m_strategy) {
        case Strategy::Nothing: break;
        case Strategy::Everything: // with a filter: every entry goes to it
            index.prefetch(from, to);
            for (quint32 e = from; e < to; ++e)
                found.push_back(e);
            break;
        case Strategy::Scan:
            index.prefetch(from, to);
            for (quint32 e = from; e < to && found.size() < room; ++e) {
                if (matches(index, e))
                    found.push_back(e);
            }
            break;
        case Strategy::Placed: placedIn(index, from, to, size_t(m_lead), room, found); break;
        case Strategy::Prefix:
            // A literal of three bytes or more is looked for in the blocks that may hold it,
            // and kept where it opens a name; a shorter one is compared at the start of each.
            if (m_literal.size() < 3)
                placedIn(index, from, to, 0, room, found);
            else
                inBlocksThatMayHold(index, from, to, room, true, found);
            break;
        case Strategy::Substring: inBlocksThatMayHold(index, from, to, room, false, found); break;
        }
    };
    // `found` holds at most `room` after it. A slice is a few gram blocks: its name matches
    // are few enough to be tested after they are all found.
    auto slice = [&](quint32 from, quint32 to, size_t room, std::vector<quint32> &found) {
        if (!filter)
            return matchIn(from, to, room, found);
        const size_t start = found.size();
        matchIn(from, to, size_t(-1), found);
        size_t kept = start;
        for (size_t k = start; k < found.size() && kept < room; ++k) {
            if (filter->accepts(index, found[k]))
                found[kept++] = found[k];
        }
        found.resize(kept);
    };

    // Slices are whole slices of the index (the first and last cut to the volume).
    const quint32 firstBlock = v->begin >> kSliceShift;
    const size_t slices = ((v->end - 1) >> kSliceShift) - firstBlock + 1;
    auto bounds = [&](size_t k) {
        const quint32 block = firstBlock + quint32(k);
        return std::pair(std::max(v->begin, block << kSliceShift),
                         quint32(std::min<quint64>(v->end, quint64(block + 1) << kSliceShift)));
    };
    const unsigned workers = unsigned(std::min<size_t>(threads ? threads : searchThreads(), slices));

    // On one thread, and on several while the matches found so far put the limit a few
    // slices away: there, starting threads costs more than the slices they would share.
    constexpr size_t kFewSlices = 8;
    size_t done = 0, alone = workers <= 1 ? slices : limit ? 1 : 0;
    // Left to choose, the search weighs the work: a literal's gram rows say which slices may
    // hold it, a bit each, and when only a few may (an exact name, letters no name has), those
    // few cost less than starting threads.
    if (!threads && alone < slices
        && (m_strategy == Strategy::Substring || (m_strategy == Strategy::Prefix && m_literal.size() >= 3))) {
        size_t candidates = 0;
        for (size_t k = 0; k < slices && candidates < kFewSlices; ++k) {
            const auto [from, to] = bounds(k);
            candidates += mayHold(index, from, to) ? 1 : 0;
        }
        if (candidates < kFewSlices)
            alone = slices;
    }
    while (done < alone && done < slices && out.size() < cap) {
        if (proceed && done && !proceed())
            return std::nullopt;
        const auto [from, to] = bounds(done);
        slice(from, to, cap, out);
        if (++done == alone && workers > 1 && out.size() < cap && !out.empty()) {
            const size_t ahead = (cap - out.size()) * done / out.size();
            if (ahead < kFewSlices)
                alone = done + ahead + 1;
        }
    }
    if (done >= slices || out.size() >= cap)
        return out;
    const size_t room = cap - out.size();

    // Each slice's matches kept apart, then joined in slice order. A slice may find up to
    // the whole limit (those before it may find nothing); the work stops once the slices
    // finished from the first hold the limit.
    std::vector<std::vector<quint32>> found(slices);
    std::vector<char> finished(slices, 0);
    // The caller's first slice is its own, so that it always comes back and asks `proceed`
    // between two slices, however fast the others take the rest.
    std::atomic<size_t> next{done + 1};
    std::atomic<bool> stop{false};
    std::mutex joining;
    size_t doneFromStart = done, foundFromStart = 0;
    std::exception_ptr failed;
    auto work = [&](bool caller) {
        try {
            for (bool first = true;; first = false) {
                if (caller && proceed && !first && !proceed()) {
                    stop.store(true);
                    return false;
                }
                const size_t k = caller && first                        ? done
                                 : stop.load(std::memory_order_relaxed) ? slices
                                                                        : next.fetch_add(1);
                if (k >= slices)
                    return true;
                const auto [from, to] = bounds(k);
                slice(from, to, room, found[k]);
                std::lock_guard lock(joining);
                finished[k] = 1;
                while (doneFromStart < slices && finished[doneFromStart])
                    foundFromStart += found[doneFromStart++].size();
                if (foundFromStart >= room)
                    stop.store(true);
            }
        } catch (...) {
            std::lock_guard lock(joining);
            if (!failed)
                failed = std::current_exception();
            stop.store(true);
            return true;
        }
    };
    const unsigned helpers = unsigned(std::min<size_t>(workers, slices - done)) - 1;
    std::optional<SearchTeam> own; // a search without a team has one of its own
    SearchTeam &helping = team ? *team : own.emplace();
    helping.start(helpers, [&] { work(false); });
    const bool went = work(true);
    helping.wait();
    if (failed)
        std::rethrow_exception(failed);
    if (!went)
        return std::nullopt;
    for (size_t k = done; k < slices && out.size() < cap; ++k) {
        const std::vector<quint32> &f = found[k];
        out.insert(out.end(), f.begin(), f.begin() + std::ptrdiff_t(std::min(f.size(), cap - out.size())));
    }
    return out;
}

} // namespace korvane::search
