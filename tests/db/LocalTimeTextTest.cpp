// LocalTimeText against the QDateTime conversion it replaces, in zones with awkward rules:
// every instant around each zone change from 1960 to 2045, the ends of the 32-bit range and
// a spread of instants far outside it.
#include "core/db/DateTimeValue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

using namespace korvane;

namespace {

class ZoneScope {
public:
    explicit ZoneScope(const char *zone)
    {
        if (const char *old = std::getenv("TZ"))
            m_old = old;
        else
            m_hadNone = true;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope()
    {
        if (m_hadNone)
            ::unsetenv("TZ");
        else
            ::setenv("TZ", m_old.c_str(), 1);
        ::tzset();
    }

private:
    std::string m_old;
    bool m_hadNone = false;
};

std::string expected(std::int64_t s)
{
    char out[19];
    return db::toStoredDateTime(QDateTime::fromSecsSinceEpoch(s, Qt::LocalTime), out) ? std::string(out, 19)
                                                                                      : std::string("(none)");
}

std::string fast(db::LocalTimeText &conv, std::int64_t s)
{
    char out[19];
    return conv.write(s, out) ? std::string(out, 19) : std::string("(none)");
}

long offsetAt(std::int64_t s)
{
    std::tm tm{};
    const std::time_t t = std::time_t(s);
    ::localtime_r(&t, &tm);
    return tm.tm_gmtoff;
}

// Instants around every change of the zone's offset from 1960 to 2045, found day by day and
// then to the second.
std::vector<std::int64_t> instantsAroundChanges()
{
    std::vector<std::int64_t> out;
    const std::int64_t from = -315619200, to = 2366841600, day = 86400;
    for (std::int64_t d = from; d < to; d += day) {
        if (offsetAt(d) == offsetAt(d + day))
            continue;
        std::int64_t lo = d, hi = d + day; // offset(lo) != offset(hi)
        while (hi - lo > 1) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            (offsetAt(mid) == offsetAt(lo) ? lo : hi) = mid;
        }
        for (std::int64_t delta : {-7200, -3601, -3600, -1801, -1800, -1, 0, 1, 1799, 1800, 3599, 3600, 7200})
            out.push_back(hi + delta);
    }
    return out;
}

} // namespace

TEST(LocalTimeText, GivesWhatALocalQDateTimeGivesInEveryZone)
{
    for (const char *zone : {"Europe/Paris", "America/New_York", "Australia/Lord_Howe", "Pacific/Apia",
                             "America/Sao_Paulo", "Asia/Tehran", "Europe/Dublin", "UTC"}) {
        SCOPED_TRACE(zone);
        const ZoneScope scope(zone);
        std::vector<std::int64_t> instants = instantsAroundChanges();
        ASSERT_FALSE(std::string(zone) != "UTC" && instants.empty()) << "no zone data for " << zone;
        for (std::int64_t s :
             {std::int64_t(0), std::int64_t(1), std::int64_t(INT32_MAX), std::int64_t(INT32_MAX) + 1, std::int64_t(-1),
              std::int64_t(-2208988800) /* 1900 */, std::int64_t(-62135596800) /* year 1 */,
              std::int64_t(253402300799) /* 9999 */, std::int64_t(253402300800)})
            instants.push_back(s);
        std::mt19937_64 rng(42);
        std::uniform_int_distribution<std::int64_t> anyTime(-3000000000LL, 6000000000LL);
        for (int i = 0; i < 3000; ++i)
            instants.push_back(anyTime(rng));
        db::LocalTimeText conv;
        int mismatches = 0;
        for (std::int64_t s : instants) {
            const std::string want = expected(s), got = fast(conv, s);
            if (want != got && ++mismatches <= 5)
                ADD_FAILURE() << "at " << s << ": " << got << " instead of " << want;
        }
        // The same instant twice in a row comes from the last result; it must still be right.
        for (std::int64_t s : {std::int64_t(1700000000), std::int64_t(1700000000), std::int64_t(-5000000000)})
            EXPECT_EQ(fast(conv, s), expected(s)) << s;
    }
}
