/*
 * Checks the making of version 7 UUIDs, their text form and the parser for that text. Such an id
 * begins with its time in milliseconds, which makes ids sort by creation; the tests look at that
 * order within one thread, at distinctness between threads, and at the random part across a fork.
 * The parser is tested both on ids made here and on fixed texts.
 */
#include "util/uuid.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;

TEST(UuidV7, TextIsLowerCaseHyphenatedVersion7) {
    // The clock is read before and after, so the time inside the id can be held between the two
    // readings.
    auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    auto id = util::new_uuid_v7();
    auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    std::string text = id.to_string();

    ASSERT_EQ(text.size(), 36u);
    EXPECT_TRUE(util::is_canonical_uuid(text)) << text;
    // With groups of 8, 4 and 4 digits and their hyphens, the third group starts at index 14 and
    // the fourth at 19. The variant's two top bits are 10, which leaves 8, 9, a or b as that
    // digit.
    EXPECT_EQ(text[14], '7');
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << "RFC variant bits: " << text;
    EXPECT_EQ(id.version(), 7);
    EXPECT_GE(id.unix_millis(), static_cast<std::uint64_t>(before));
    // The id may be one millisecond ahead of the later reading, but not behind the earlier one.
    EXPECT_LE(id.unix_millis(), static_cast<std::uint64_t>(after) + 1);
}

TEST(UuidV7, IdsFromManyThreadsAreDistinctAndEachThreadSeesThemRising) {
    constexpr int threads = 4, per_thread = 5000;
    // Sized before the threads start, and each thread appends only to its own list, so no lock is
    // needed; the lists are read after the joins.
    std::vector<std::vector<util::Uuid>> made(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) made[t].push_back(util::new_uuid_v7());
        });
    for (auto& w : workers) w.join();

    std::set<util::Uuid> all;
    for (auto& list : made) {
        // Strictly rising inside one list only; nothing is asked about the order between threads.
        for (std::size_t i = 1; i < list.size(); ++i) ASSERT_LT(list[i - 1], list[i]);
        all.insert(list.begin(), list.end());
    }
    EXPECT_EQ(all.size(), static_cast<std::size_t>(threads * per_thread));
}

// Random bits are drawn ahead of need; a forked child must not reuse the ones its parent still
// holds. The random tails are compared, as the times may differ by a millisecond.
TEST(UuidV7, AForkedChildMakesOtherIdsThanItsParent) {
    util::new_uuid_v7();  // the parent now holds bits drawn ahead
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::array<util::Uuid, 8> ids;
        for (auto& id : ids) id = util::new_uuid_v7();
        // The child sends its ids as raw bytes and leaves by _exit, which runs no exit handlers
        // and does not flush buffers copied from the parent.
        auto written = ::write(fds[1], ids.data(), sizeof ids);
        ::_exit(written == static_cast<ssize_t>(sizeof ids) ? 0 : 1);
    }
    ::close(fds[1]);
    std::array<util::Uuid, 8> parent_ids;
    for (auto& id : parent_ids) id = util::new_uuid_v7();
    std::array<util::Uuid, 8> child_ids;
    std::size_t got = 0;
    // A read may bring fewer bytes than asked for. The parent has closed its own writing end, so
    // if the child dies early the read returns 0 and the loop ends instead of waiting for ever.
    while (got < sizeof child_ids) {
        auto n = ::read(fds[0], reinterpret_cast<char*>(child_ids.data()) + got, sizeof child_ids - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(got, sizeof child_ids);
    std::set<std::vector<std::uint8_t>> tails;
    // The bytes from the ninth on lie behind the time and the version, so ids made in different
    // milliseconds cannot look distinct for that reason alone.
    for (const auto& id : parent_ids) tails.emplace(id.bytes.begin() + 8, id.bytes.end());
    for (const auto& id : child_ids) tails.emplace(id.bytes.begin() + 8, id.bytes.end());
    // Eight ids from each side must give 16 different tails; a shared one would make the set
    // smaller.
    EXPECT_EQ(tails.size(), parent_ids.size() + child_ids.size());
}

TEST(UuidV7, TextOrderFollowsCreationOrder) {
    std::string previous = util::new_uuid_v7_text();
    for (int i = 0; i < 1000; ++i) {
        std::string next = util::new_uuid_v7_text();
        // Plain text comparison works because the digits have a fixed width and one case and start
        // with the highest bits of the time.
        ASSERT_LT(previous, next);
        previous = next;
    }
}

TEST(UuidV7, AtAGivenTimeCarriesThatTime) {
    auto time = sys_days{2025y / 1 / 31} + 9h + 15min + 2s + 123ms;
    auto id = util::uuid_v7_at(time);
    EXPECT_EQ(id.unix_millis(),
              static_cast<std::uint64_t>(duration_cast<milliseconds>(time.time_since_epoch()).count()));
    // The time takes 48 bits, which is twelve hex digits, or 13 characters with the hyphen after
    // the eighth.
    EXPECT_EQ(id.to_string().substr(0, 13), "0194bba4-6a6b");
}

TEST(ParseUuid, RoundTripsAndAcceptsEitherCase) {
    auto id = util::new_uuid_v7();
    EXPECT_EQ(util::parse_uuid(id.to_string()), id);

    // Reading takes capitals, writing gives small letters, and only the small form counts as
    // canonical.
    auto upper = util::parse_uuid("0194BAB2-D33B-7ABC-8DEF-0123456789AB");
    ASSERT_TRUE(upper) << upper.error();
    EXPECT_EQ(upper->to_string(), "0194bab2-d33b-7abc-8def-0123456789ab");
    EXPECT_FALSE(util::is_canonical_uuid("0194BAB2-D33B-7ABC-8DEF-0123456789AB"));
}

TEST(ParseUuid, RefusesMalformedText) {
    // Several of these are 36 characters long like a valid id, so length alone cannot refuse them:
    // the missing hyphen is made up for by an extra digit, the moved one keeps the count, and the
    // braces replace two digits.
    const char* cases[] = {
        "",
        "0194bab2-d33b-7abc-8def-0123456789a",    // one digit short
        "0194bab2-d33b-7abc-8def-0123456789abc",  // one digit long
        "0194bab2d33b-7abc-8def-0123456789abc",   // hyphen missing
        "0194bab2-d33b-7abc-8def_0123456789ab",   // wrong separator
        "0194bab2-d33b-7abc-8deg-0123456789ab",   // not hex
        "0194bab-2d33b-7abc-8def-0123456789ab",   // hyphen moved
        "{0194bab2-d33b-7abc-8def-0123456789}",
        "0194bab2d33b7abc8def0123456789ab",  // no hyphens at all
    };
    for (const char* text : cases) {
        auto parsed = util::parse_uuid(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error(), std::string("invalid UUID `") + text + "`");
    }
}

}  // namespace
