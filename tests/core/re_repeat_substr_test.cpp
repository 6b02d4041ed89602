// The optimiser's lengths and substrings around counted groups whose body
// can grow: every match must be at least the minimum length and hold the
// anchored substring at its offset and the floating one within its range,
// and the engine must answer alike with its shortcuts (which search for
// those substrings) and without them.
#include "re_fixture.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/repeat_relatives.h"

namespace {

using prxtest::Engine;

// What the optimiser reported of a compiled pattern.
struct Reported {
    int32_t min_length;
    bool has_anchored, has_floating;
    std::string anchored, floating;
    int32_t anchored_at, floating_min, floating_max;
};

Reported reported(const re_compiled* rx)
{
    Reported r{};
    r.min_length = rx->min_length;
    const re_substr_info& a = rx->substrings[RE_SUBSTR_ANCHORED];
    const re_substr_info& f = rx->substrings[RE_SUBSTR_FLOATING];
    if ((r.has_anchored = a.substr != nullptr)) {
        r.anchored.assign(sv_pv(a.substr), sv_cur(a.substr));
        r.anchored_at = a.min_offset;
    }
    if ((r.has_floating = f.substr != nullptr)) {
        r.floating.assign(sv_pv(f.substr), sv_cur(f.substr));
        r.floating_min = f.min_offset;
        r.floating_max = f.max_offset;
    }
    return r;
}

// Empty when the match s[start, end) is at least the minimum length and
// holds what was reported; else what it lacks.
std::string held_by(const Reported& r, const std::string& s, int32_t start, int32_t end)
{
    if (end - start < r.min_length)
        return "shorter than the minimum length " + std::to_string(r.min_length);
    auto at = [&](const std::string& t, int64_t k) {
        return k >= 0 && start + k + static_cast<int64_t>(t.size()) <= end &&
               s.compare(static_cast<size_t>(start + k), t.size(), t) == 0;
    };
    if (r.has_anchored && !at(r.anchored, r.anchored_at))
        return "no anchored `" + r.anchored + "' at " + std::to_string(r.anchored_at);
    if (r.has_floating) {
        bool found = false;
        for (int64_t k = r.floating_min; !found && k <= r.floating_max && start + k <= end; k++)
            found = at(r.floating, k);
        if (!found)
            return "no floating `" + r.floating + "' at " + std::to_string(r.floating_min) + ".." +
                   std::to_string(r.floating_max);
    }
    return "";
}

std::string shown_groups(const std::vector<int32_t>& g)
{
    std::string out;
    for (int32_t v : g)
        out += (out.empty() ? "" : " ") + std::to_string(v);
    return out;
}

// Patterns reported wrongly once: a repeat of no copies of an unbounded
// body counted as unbounded, so that the literal before the group was
// taken to start with the body's last copy.
TEST_F(Engine, NoCopiesOfAnUnboundedBodyKeepTheLiteralBeforeTheGroup)
{
    struct Case {
        const char* pattern;
        const char* subject;
        std::vector<int32_t> groups;  // the match and its groups
        const char* anchored;
        int32_t at;
    } cases[] = {
        {"a(?:(?:x*){0}b){2}", "abb", {0, 3}, "abb", 0},
        {"za(?:(x*){0}bc){2,3}", "zabcbcbc", {0, 8, -1, -1}, "zabcbc", 0},
        {"ab(?:(?:x+|yy){0}(?:x*){0}c){3}", "yabccc", {1, 6}, "abccc", 0},
        {"a(?:b(?:\\w*){0}){2}c", "xabbc", {1, 5}, "abbc", 0},
    };
    for (bool off : {false, true}) {
        gcb->re_shortcuts_off = off;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.pattern) + (off ? " (shortcuts off)" : ""));
            re_compiled* rx = compile(c.pattern);
            ASSERT_NE(rx, nullptr) << err_text();
            Reported r = reported(rx);
            EXPECT_TRUE(r.has_anchored);
            EXPECT_EQ(r.anchored, c.anchored);
            EXPECT_EQ(r.anchored_at, c.at);
            expect_groups(rx, match(rx, c.subject), c.groups);
            pregfree(gcb, rx);
        }
    }
}

// Generated relatives of that shape (PRX_RELATIVES_SEED and
// PRX_RELATIVES_PATTERNS run another sequence, or a longer one): each
// pattern on subjects around texts it matches, from the start and from one
// byte on, with the shortcuts on and off.
TEST_F(Engine, RepeatedGroupRelativesHoldTheirSubstrings)
{
    const char* seed = std::getenv("PRX_RELATIVES_SEED");
    const char* count = std::getenv("PRX_RELATIVES_PATTERNS");
    prxtest::RepeatRelatives gen(seed ? static_cast<uint32_t>(std::strtoul(seed, nullptr, 10)) : 20261217u);
    int patterns = count ? std::atoi(count) : 3000;
    int failures = 0, matched = 0;
    for (int i = 0; i < patterns && failures < 20; i++) {
        prxtest::SampledPattern p = gen.pattern();
        re_compiled* rx = compile(p.pattern);
        ASSERT_NE(rx, nullptr) << p.pattern << ": " << err_text();
        Reported r = reported(rx);
        for (int j = 0; j < 4; j++) {
            std::string s = gen.subject(p);
            for (int32_t start : {0, 1}) {
                if (start > static_cast<int32_t>(s.size()))
                    continue;
                gcb->re_shortcuts_off = true;
                std::vector<int32_t> plain = all_groups(rx, s, start);
                gcb->re_shortcuts_off = false;
                std::vector<int32_t> fast = all_groups(rx, s, start);
                std::string what = "/" + p.pattern + "/ on \"" + s + "\" from " + std::to_string(start) + ": ";
                // Without the shortcuts a match may need more work than the
                // guard allows: nothing to compare then.
                if (plain.size() == 2 && plain[0] == -3)
                    continue;
                if (plain != fast) {
                    ADD_FAILURE() << what << "shortcuts on " << shown_groups(fast) << ", off " << shown_groups(plain);
                    failures++;
                }
                if (plain.size() >= 2 && plain[0] >= 0) {
                    matched++;
                    std::string lack = held_by(r, s, plain[0], plain[1]);
                    if (!lack.empty()) {
                        ADD_FAILURE() << what << "the match " << plain[0] << ".." << plain[1] << " has " << lack;
                        failures++;
                    }
                }
            }
        }
        pregfree(gcb, rx);
    }
    EXPECT_GT(matched, patterns * 4);
}

}  // namespace
