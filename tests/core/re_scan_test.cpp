// A scan of every match of a pattern over one subject (re_scan_begin,
// re_scan_match), set up once, against each match set up by re_exec alone
// (the scan of an interpreter whose exec hook is not the engine's own):
// the same matches, groups and guard trips, for patterns of every road the
// scan takes, over short subjects and subjects of thousands of bytes.
#include "re_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The engine's match through a hook of the test's own: a scan in an
// interpreter with this hook sets up each match by re_exec.
int32_t exec_through_hook(PERLGCB* gcb, re_compiled* rx, const char* start, const char* end, const char* begin,
                          int32_t min_end, SV* sv, void* data, uint32_t flags)
{
    return re_exec(gcb, rx, start, end, begin, min_end, sv, data, flags);
}

class Scan : public prxtest::Engine {
protected:
    // Every match from the subject's start, each from the end of the one
    // before (and asking to end past an empty one, as split does): the
    // offsets of every group of each, then the code of a jump that ended
    // the scan (0 for none).
    std::vector<int32_t> every_match(re_compiled* rx, const std::string& subject, bool each, uint8_t* way = nullptr)
    {
        subj = subject;
        const char* b = subj.data();
        const char* e = b + subj.size();
        std::vector<int32_t> out;
        gcb->re_hook_exec = each ? exec_through_hook : re_exec;
        re_scan scan{};
        int32_t code = guarded([&] {
            re_scan_begin(gcb, &scan, rx, b, e, nullptr, 0);
            const char* s = b;
            int32_t min_end = 0;
            uint32_t flags = 0;
            while (s <= e && re_scan_match(gcb, &scan, s, min_end, flags)) {
                flags = REXEC_NOT_FIRST;
                for (uint32_t i = 0; i <= rx->last_group; i++) {
                    out.push_back(rx->start_offsets[i]);
                    out.push_back(rx->end_offsets[i]);
                }
                out.push_back(-9);
                min_end = rx->start_offsets[0] == rx->end_offsets[0] ? 1 : 0;
                s = b + rx->end_offsets[0];
            }
        });
        gcb->re_hook_exec = re_exec;
        EXPECT_EQ(scan.way == re_scan::EACH, each || gcb->re_shortcuts_off);
        if (way)
            *way = scan.way;
        out.push_back(code);
        return out;
    }
};

TEST_F(Scan, EveryMatchAnswersAsEachMatchAlone)
{
    const char* patterns[] = {
        // The search aids' roads: runs before a literal, a literal set, a
        // leading repeat, start classes of ranges and others.
        "\\b\\w+n\\b", "[a-zA-Z]+ing", "Holmes|Watson", "(?:ab|cd)+", ".{0,2}(Holmes|the)", "[ \\t]+$",
        "\\s+", "[A-Z][a-z]+", "\\b[0-9A-Za-z_]+\\b", ">.*\\n|\\n", "(?i)holmes", "[aeiou]{2}",
        // Anchors, substrings and the finder's steps.
        "^The", "(?m)^\\w+", "\\d+$", "Holmes\\s+\\w+", "\\w+@\\w+", "a.*?z", "(a)|b", "x*",
        "\\b", "(?<=a)b", "e.{0,25}o", "(\\w)\\1",
    };
    std::string text;
    for (int i = 0; i < 40; i++)
        text += "The ab cd Holmes ran, Watson running. abab 12 cdab\n  zing aa eo aeiou\t \nthe x@y in 1985 ";
    const std::string subjects[] = {"", "a", "abcd", "The Holmes\n", text.substr(0, 97), text};
    for (bool off : {false, true}) {
        gcb->re_shortcuts_off = off;
        for (const char* p : patterns) {
            re_compiled* rx = compile(p);
            ASSERT_NE(rx, nullptr) << p << err_text();
            for (const std::string& s : subjects) {
                SCOPED_TRACE(testing::Message() << "/" << p << "/ over " << s.size() << " bytes"
                                                << (off ? ", shortcuts off" : ""));
                std::vector<int32_t> each = every_match(rx, s, true);
                EXPECT_EQ(every_match(rx, s, false), each);
            }
            pregfree(gcb, rx);
        }
    }
    gcb->re_shortcuts_off = false;
}

// A pattern of nested repeats needs a byte of a class in every match: a
// scan over a subject short enough for that class to refuse, and without
// one of its bytes, answers no match at once, as each match alone does
// after its first tests; a subject that holds one, or is too long, is
// scanned match by match. Both ways, and beside the class's bound.
TEST_F(Scan, SubjectWithoutTheNeededClassMatchesNothing)
{
    struct Case {
        const char* pattern;
        char filler;         // a byte outside the needed class
        const char* needed;  // some bytes of the class, as the subjects use them
    };
    const Case cases[] = {{"(a+)*[b-z]", 'a', "bz"}, {"(a*)*\\d", 'a', "7"},
                          {"(\\w+\\s?)*\\d", 'a', "9"}};
    for (const Case& c : cases) {
        re_compiled* rx = compile(c.pattern);
        ASSERT_NE(rx, nullptr) << c.pattern << err_text();
        ASSERT_NE(rx->accel, nullptr) << c.pattern;
        const int32_t bound = rx->accel->need_max_length;
        ASSERT_GT(bound, 2) << c.pattern;
        auto run = [&](int32_t n) { return std::string(static_cast<size_t>(n), c.filler); };
        const std::string subjects[] = {"",          run(20),       run(bound),           run(bound + 1),
                                        run(20) + c.needed, c.needed + run(20), run(bound - 1) + c.needed[0],
                                        run(bound + 5) + c.needed};
        for (bool off : {false, true}) {
            gcb->re_shortcuts_off = off;
            for (const std::string& s : subjects) {
                const bool absent = s.find_first_of(c.needed) == std::string::npos;
                // (Without the shortcuts, or past the bound, a subject
                // without the class backtracks to the guard: once each way
                // is enough.)
                const size_t trip_once = off ? 20 : static_cast<size_t>(bound) + 1;
                if (absent && !s.empty() && (off || static_cast<int32_t>(s.size()) > bound) &&
                    !(&c == cases && s.size() == trip_once))
                    continue;
                SCOPED_TRACE(testing::Message() << "/" << c.pattern << "/ over " << s.size() << " bytes"
                                                << (off ? ", shortcuts off" : ""));
                uint8_t way = 0;
                std::vector<int32_t> each = every_match(rx, s, true);
                EXPECT_EQ(every_match(rx, s, false, &way), each);
                EXPECT_EQ(way == re_scan::NONE, !off && absent && static_cast<int32_t>(s.size()) <= bound);
            }
        }
        gcb->re_shortcuts_off = false;
        pregfree(gcb, rx);
    }
}

// A scan whose later match trips the backtracking guard leaves by the
// guard's jump after the same matches as each match alone: the guard
// counts each match's work afresh, whether the scan looks for a lead
// before the attempts or goes straight to them (a group first).
TEST_F(Scan, GuardTripsAtTheSameMatch)
{
    for (const char* p : {".[a-z]+\\d", "(\\w)[a-z]+\\d"}) {
        SCOPED_TRACE(p);
        re_compiled* rx = compile(p);
        ASSERT_NE(rx, nullptr) << err_text();
        const std::string subject = "xa1 xa1 xa1 " + std::string(20000, 'a');
        std::vector<int32_t> each = every_match(rx, subject, true);
        std::vector<int32_t> scanned = every_match(rx, subject, false);
        EXPECT_EQ(scanned, each);
        ASSERT_FALSE(each.empty());
        EXPECT_EQ(each.back(), JUMP_GUARD);
        EXPECT_EQ(std::count(each.begin(), each.end(), -9), 3);
        pregfree(gcb, rx);
    }
}

}  // namespace
