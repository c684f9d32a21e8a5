#include "core/search/NameSearch.h"

#include "core/db/TextCollation.h"
#include "core/search/NameIndex.h"

#include <algorithm>
#include <cstring>

namespace korvane::search {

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
    const std::string_view n = index.name(entry);
    return m_like->matchesUtf8(n.data(), int(n.size()));
}

bool NameSearch::matchesName(QStringView name) const
{
    return m_strategy != Strategy::Nothing && m_like->matches(name);
}

void NameSearch::substringIn(const NameIndex &index, quint32 begin, quint32 end, size_t cap,
                             std::vector<quint32> &out) const
{
    const std::string_view run = index.foldedRun(begin, end);
    const quint32 runStart = index.foldedOffset(begin);
    constexpr size_t kWindow = 256 * 1024;
    quint32 last = begin; // entries hit come in order: the next is looked for from here
    size_t pos = 0;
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
        const auto at = quint32(static_cast<const char *>(hit) - run.data()) + runStart;
        // The entry holding the hit: the last one from `last` on that starts at or before
        // it, found by steps that double, then halve.
        quint32 lo = last, step = 1;
        while (lo + step < end && index.foldedOffset(lo + step) <= at) {
            lo += step;
            step *= 2;
        }
        for (step /= 2; step > 0; step /= 2) {
            if (lo + step < end && index.foldedOffset(lo + step) <= at)
                lo += step;
        }
        const quint32 e = lo;
        if (matches(index, e))
            out.push_back(e);
        // On past this entry's end, and never back, whatever its offsets say.
        const size_t hitPos = size_t(static_cast<const char *>(hit) - run.data());
        const quint32 next = index.foldedOffset(e + 1);
        pos = std::max(hitPos + 1, next > runStart ? size_t(next - runStart) : size_t(0));
        last = e + 1 < end ? e + 1 : e;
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
    case Strategy::Placed:
        // The literal must start after m_lead characters: names whose first m_lead folded
        // bytes are ASCII (one character each) are told by a comparison; others go to the
        // matcher.
        for (quint32 e = v->begin; e < v->end && !full(); ++e) {
            if ((e - v->begin) % kSlice == 0) {
                const quint32 to = std::min(v->end, e + kSlice);
                const std::string_view run = index.foldedRun(e, to);
                index.need(run.data(), run.size());
            }
            const std::string_view f = index.folded(e);
            const size_t lead = size_t(m_lead);
            bool ascii = f.size() >= lead;
            for (size_t k = 0; ascii && k < lead; ++k)
                ascii = static_cast<unsigned char>(f[k]) < 0x80;
            if (ascii && f.compare(lead, m_literal.size(), m_literal) != 0)
                continue;
            if (matches(index, e))
                out.push_back(e);
        }
        break;
    case Strategy::Prefix: {
        std::vector<quint32> candidates;
        for (quint32 e : index.withFoldedPrefix(m_literal)) {
            if (e >= v->begin && e < v->end)
                candidates.push_back(e);
        }
        std::sort(candidates.begin(), candidates.end());
        for (quint32 e : candidates) {
            if (full())
                break;
            if (matches(index, e))
                out.push_back(e);
        }
        break;
    }
    case Strategy::Substring: {
        // Block by block, skipping those whose names hold no run of the literal.
        for (quint32 from = v->begin; from < v->end && !full();) {
            const quint32 block = from >> NameIndex::kGramBlockShift;
            const quint32 to = std::min<quint64>(v->end, quint64(block + 1) << NameIndex::kGramBlockShift);
            if (index.blockMayHold(block, m_literal))
                substringIn(index, from, to, cap, out);
            from = to;
        }
        break;
    }
    }
    return out;
}

} // namespace korvane::search
