// The engine with its shortcuts off (re_shortcuts_off): every start tried
// in turn, every count of a repeat tried, every group saved before a try
// and nothing cached, with the answers the shortcuts give. ctest runs the
// engine's tables, the differential test and the fuzz replays this way too
// (PRX_NO_SHORTCUTS); these cases name one shortcut each.
#include "re_fixture.h"

#include <cstddef>
#include <string>
#include <vector>

namespace {

using prxtest::Engine;

// Each pattern leans on one shortcut: the finder's planned cases (at the
// start, one search, a start class of ranges, the other substring), the
// check taken as the whole match (with the tail mark), a literal set (one
// literal held twice held once, a literal every alternative holds), a
// case-blind lead looked for before the attempts, the class runs of a
// leading repeat (before a literal, or where its start class holds), runs
// of classes before a literal (one that ends a word before a \b, one
// that the runs hold too), alternatives passed over by their first byte,
// give-back, step-back, repeats-next, the needed class, word starts, the
// run rule of a leading x+, the anchors and the minimum length; and in the
// matcher the back-off before an end anchor, the super-linear cache, the
// look-ahead byte of a repeat before a literal or a class, a minimal
// repeat's scan to that byte, and the capture saves left out where no try
// can close a group again (an alternative, a lookaround's body); and the
// linear road, with and without groups. Some
// subjects run to thousands of bytes, where a shortcut that passed over more
// than the tries one by one would meets the guard.
TEST_F(Engine, ShortcutsOffAnswerAsTheShortcuts)
{
    std::string pairs;
    for (int i = 0; i < 1000; i++)
        pairs += "aH";
    const std::string filler(3000, 'x');
    std::string lines;
    for (int i = 0; i < 500; i++)
        lines += "x\n";
    const prxtest::MatchCase cases[] = {
        {"^The ", "", "The cat", {0, 4}},
        {"^The ", "", "xThe cat", {}},
        {"Holmes", "", "Sherlock Holmes", {9, 15}},
        {"abc$", "", "xabc\n", {1, 4}},
        {"abc$", "", "xabc\nx", {}},
        {"[A-Z][a-z]+ Holmes", "", "said Sherlock Holmes", {5, 20}},
        {"H.*?s", "", "Hello, Holmes", {0, 13}},
        {"sherlock|watson", "i", "Dr. Watson", {4, 10}},
        {"(?:ab|cd)+x", "", "abcdcx abx", {7, 10}},
        {"[ -~]*ABC$", "", "xx ABC", {0, 6}},
        {"[0-9]+", "", "abc 123 4", {4, 7}},
        {"[0-9]*[0-9]", "", "ab12", {2, 4}},
        {"a+b", "", "aaac aab", {5, 8}},
        {".*=", "", "a=b=c", {0, 4}},
        {".*.*=.*;", "", "x=y;z", {0, 4}},
        {".*.*=.*;", "", "x=" + filler.substr(0, 2000) + "=y;z", {0, 2005}},
        {".*.*=.*;", "", "x=" + filler.substr(0, 2000) + ";", {0, 2003}},
        {"(a+)*[b-z]", "", "aaab", {0, 4, 0, 3}},
        {"\\bcat", "", "concat cat", {7, 10}},
        {"x+y", "", "xxz xxy", {4, 7}},
        {"^b", "m", "a\nb", {2, 3}},
        {".*b", "", "a\nxb", {2, 4}},
        {"\\Gab", "", "abab", {0, 2}},
        {"(\\w+) (\\w+)", "", "  hello world", {2, 13, 2, 7, 8, 13}},
        {"abcd", "", "abc", {}},
        {"(?i)x+", "", "abXxc", {2, 4}},
        {"\\s+$", "", "a b  ", {3, 5}},
        {"\\n+\\Z\\n", "", "\n\n", {0, 2}},
        {"(?:(?:a?)*){2,}\\Z", "", "aac", {3, 3}},
        {"(?:ab)*abc", "", "ababab abc", {7, 10}},
        {"x[a-c]*?c", "", "xabbbcc", {0, 6}},
        {"^(?:(a)b|ac)", "", "ac", {0, 2, -1, -1}},
        {"(?!(a)b)a", "", "ac", {0, 1, -1, -1}},
        {"^ab|ab$", "m", "xab\nab", {1, 3}},
        {"Holmes.{0,5}Watson|Watson.{0,5}Holmes", "", "Dr Watson, Holmes", {3, 17}},
        {"[\"'][^\"']{0,30}[?!.][\"']", "", "say \"why?\" now", {4, 10}},
        {"(?i)holmes", "", "Mr HOLMES", {3, 9}},
        {"holmes", "i", filler + "HoLmEs", {3000, 3006}},
        {"holmes", "i", filler + "holme", {}},
        {"^the ", "im", "x\nTHE cat", {2, 6}},
        {"\\Athe ", "i", "x\nTHE cat", {}},
        {"\\w+\\s+Holmes\\s+\\w+", "", "Holmes said Sherlock Holmes to", {12, 30}},
        {"\\b\\w+n\\b", "", "n a inn", {4, 7}},
        {"[\\w]+://\\S+", "", "a:// b http://x", {7, 15}},
        {"\\w+\\s+on\\b", "", "go onto ok on", {8, 13}},
        {">.*\\n|\\n", "", "a>b\n", {1, 4}},
        {"(>)x|(\\n)", "", ">y\n", {2, 3, -1, -1, 2, 3}},
        {"\\B\\w+a+?[\\d ]", "", pairs, {}},
        {"x[a-z]*?[0-9]", "", filler + "ab1", {0, 3003}},
        {"x[a-z]*?[0-9]", "", filler + pairs + "1", {}},
        {"\\w+\\s+Holmes", "", filler + " " + pairs + " Holmes", {3001, 5008}},
        {"\\Aab$", "m", "ab\n" + filler, {0, 2}},
        {"ab$", "", filler + "ab\n", {3000, 3002}},
        {"(?:a|bc)+d", "", "abcab xbcd", {7, 10}},
        {"(?:(a)|bc){2,}$", "", "xabcbca", {1, 7, 6, 7}},
        // An exact literal's three bytes scanned at once, among many pairs
        // of two of them; a literal set's and runs' literal looked for
        // before the set-up, far from the start or nowhere.
        {"aei", "", filler + "axi ai aei", {3007, 3010}},
        {"Holmes|Watson", "", filler, {}},
        {"Holmes|Watson", "", filler + "Watson", {3000, 3006}},
        {"[a-z]+ing", "", filler + " thing", {3001, 3006}},
        {"[a-z]+ing", "", filler + " in", {}},
        // A \b after a repeat of word bytes keeps the repeat's count.
        {"\\b[a-z]+\\b", "", "ab" + pairs + " cd", {2003, 2005}},
        {"[a-z]+\\b\\s", "", filler + "Y" + filler + " ", {3001, 6002}},
        // Word starts tried after the \b that leads the pattern, and a \b
        // that holds after the greatest count of the word bytes, also where
        // what follows it fails.
        {"\\b[0-9A-Za-z_]+\\b", "", "-- " + filler + "!", {3, 3003}},
        {"\\b\\w+\\b", "", "a" + filler, {0, 3001}},
        {"\\b\\w+\\b-x", "", filler + "-y ab-x", {3003, 3007}},
        {"\\w{2,}\\b\\.", "", filler + " a. bc.", {3004, 3007}},
        {"\\w{1,3}\\b", "", "abcde fg", {2, 5}},
        // A kept count below the repeat's least count: no count to try.
        {"\\w{3,}\\s", "", "ab cd " + filler + " x", {6, 3007}},
        // Anchored at line starts with one substring: looked for first.
        {"(.*?,){3}z", "", filler + ",a,b,c\n,,z", {}},
        {"(.*?,){3}z", "", filler + ",a,b,z", {0, 3006, 3003, 3005}},
        {"^\\w+,z", "m", filler + ",y\n" + filler + ",z", {3003, 6005}},
        {"^\\w+,z", "m", filler + ",y\nab,y", {}},
        {"^\\w+,z", "", "a\n" + filler + ",z", {}},
        // Line starts under /m whose check substring stands far on: the
        // finder's searches kept from one line to the next.
        {"^x.*?END", "m", lines + "END", {}},
        {"^x.*?END", "m", lines + "xEND", {1000, 1004}},
        {"^x[^\\n]*END$", "m", lines + "xyEND\nx", {1000, 1005}},
        // A count before an end anchor that reaches no end, from every
        // start of a run: only its greatest count is tried.
        {"[a-z]*$", "", filler.substr(0, 1000) + "!\n", {1001, 1001}},
        // A leading alternation tried at the one alternative that may begin
        // with the byte there: where several may, where one is led by no
        // literal, and an empty one.
        {">.*\\n|\\n", "", filler + ">a\n", {3000, 3003}},
        {">.*\\n|\\n", "", filler + "\n>", {3000, 3001}},
        {"ab|ac|b", "", "xacab", {1, 3}},
        {"a|ab", "", "xab", {1, 2}},
        {"x+|y", "", "zyxx", {1, 2}},
        {"foo|(bar)|baz", "", filler + "baz bar", {3000, 3003, -1, -1}},
        {"foo|(bar)|baz", "", filler + "bar", {3000, 3003, 3000, 3003}},
        {"(?:q|r)s|t", "", "qtrs", {1, 2}},
        {"a|", "", "ba", {0, 0}},
        {"(?i)ab|cd", "", "xCDab", {1, 3}},
        {"^ab|cd", "m", "xcd\nab", {1, 3}},
        {"Holmes|Watson|Adler", "", filler + "Adler", {3000, 3005}},
        {"x|yz|w+", "", std::string(3000, 'q') + "yyz", {3001, 3003}},
        {"a|bc|d", "", "bbd", {2, 3}},
        {"\\r|\\n\\r?", "", "ab\n\rc", {2, 4}},
        {"(x)y|\\n", "", filler + "\n", {3000, 3001, -1, -1}},
        {"Holmes.{0,25}Watson|Watson.{0,25}Holmes", "", filler + "Watson and Holmes", {3000, 3017}},
        {"Holmes.{0,25}Watson|Watson.{0,25}Holmes", "", "Holmes " + filler + " Watson", {}},
    };
    for (bool off : {false, true}) {
        SCOPED_TRACE(off ? "shortcuts off" : "shortcuts on");
        gcb->re_shortcuts_off = off;
        for (const prxtest::MatchCase& c : cases) {
            SCOPED_TRACE(std::string(c.pattern) + " / " + c.subject);
            re_compiled* rx = compile(c.pattern, c.flags);
            ASSERT_NE(rx, nullptr) << err_text();
            gcb->multiline = std::string(c.flags).find('m') != std::string::npos;
            expect_groups(rx, match(rx, c.subject), c.groups);
            gcb->multiline = 0;
            pregfree(gcb, rx);
        }
    }
}

// A maximum written as 0 below its minimum ({2,0}: the parser compares no
// 0 with the minimum) makes a loop left general take its minimum count
// alone, and every other repeat (of one character, or of a fixed-length
// body counted in one loop) no count at all. The lengths, substrings and
// start class the optimiser derives, the search aids and the repeats'
// own shortcuts must keep to that, over short subjects and long ones.
TEST_F(Engine, CountBelowItsMinimumAnswersAsTheMatcher)
{
    const std::string filler(3000, 'x');
    const prxtest::MatchCase cases[] = {
        // General loops: the minimum count exactly.
        {"(?:ab|c){2,0}d", "", "xababcd", {3, 7}},
        {"(?:ab|c){2,0}d", "", "abcabcd", {3, 7}},
        {"(?:ab|c){2,0}d", "", filler + "ccd", {3000, 3003}},
        {"(?:ab|c){2,0}d", "", filler + "cd", {}},
        {"(?:ab|c){2,0}?d", "", "abababcd", {4, 8}},
        {"(ab|c){3,0}d", "", "cabcd", {0, 5, 3, 4}},
        {"(?:a|bc){1,0}$", "", "bcbc", {2, 4}},
        {"(?:a|bc){2,0}(?:x|y)?d", "", filler + "abcyd", {3000, 3005}},
        {"(?:a*){2,0}b", "", "aab", {0, 3}},
        {"(a*){3,0}?b", "", "aab", {0, 3, 2, 2}},
        {"(?:a|){3,0}\\Z", "", "aaaa", {1, 4}},
        {"^(?:a|bc){2,0}d", "", "abcd", {0, 4}},
        {"x(?:ab|c){2,0}", "", filler + "abc", {2999, 3003}},
        {"x(?:ab|c){2,0}", "", filler + "ab", {}},
        // Repeats counted in one loop: never.
        {"a{2,0}", "", "aaab", {}},
        {"a{2,0}?b*?\\Z", "", "aaab\n", {}},
        {"(?:ab){2,0}", "", "ababab", {}},
        {"(?:ab){2,0}|c", "", filler + "ababc", {3004, 3005}},
        {"(a){1,0}b", "", "aab", {}},
        {"[ab]{2,0}?c|d", "", filler + "abcd", {3003, 3004}},
    };
    for (bool off : {false, true}) {
        SCOPED_TRACE(off ? "shortcuts off" : "shortcuts on");
        gcb->re_shortcuts_off = off;
        for (const prxtest::MatchCase& c : cases) {
            SCOPED_TRACE(std::string(c.pattern) + " / " + c.subject.substr(c.subject.size() > 40 ? c.subject.size() - 40 : 0));
            re_compiled* rx = compile(c.pattern, c.flags);
            ASSERT_NE(rx, nullptr) << err_text();
            expect_groups(rx, match(rx, c.subject), c.groups);
            pregfree(gcb, rx);
        }
    }
    gcb->re_shortcuts_off = false;
}

// What a compile built: the program, flags, lengths, start class,
// substrings (offsets, flags, text, the search string's rare byte) and the
// finder's plan and search aids, but for addresses.
std::string record_shows(PERLGCB* gcb, const re_compiled* rx)
{
    const char* program = reinterpret_cast<const char*>(rx->program);
    std::string r(program, (static_cast<size_t>(gcb->re_size) + 1) * sizeof(uint32_t));
    r += "|" + std::to_string(rx->analysis_flags) + " " + std::to_string(rx->line_flags) + " " +
         std::to_string(rx->min_length) + " " + std::to_string(rx->group_count) + " " +
         std::to_string(rx->start_class != nullptr);
    for (int i = 0; i < 3; i++) {
        const re_substr_info& sub = rx->substrings[i];
        r += "|" + std::to_string(sub.min_offset) + " " + std::to_string(sub.max_offset);
        if (SV* sv = sub.substr) {
            const PVBM* b = static_cast<const PVBM*>(sv->any);
            r += " " + std::to_string(sv->flags) + " " + std::string(sv_pv(sv), sv_cur(sv)) + " " +
                 std::to_string(b->rare) + " " + std::to_string(b->previous) + " " + std::to_string(b->useful);
        }
    }
    if (const re_accel* a = rx->accel) {
        const re_finder_plan& p = a->plan;
        r += "|" + std::to_string(p.kind[0]) + " " + std::to_string(p.kind[1]) + " " + std::to_string(p.counted) +
             std::to_string(p.begin_test) + std::to_string(p.hit_open) + " " + std::to_string(p.start_shift) + " " + std::to_string(p.max_offset) +
             " " + std::to_string(p.other_offset) + " " + std::to_string(p.end_shift) + " " +
             std::to_string(p.other != nullptr) + " " + std::string(p.text ? p.text : "", p.text ? p.length : 0) +
             " " + std::to_string(p.tail) + std::to_string(p.plain) + std::to_string(p.long_search) + " " +
             std::to_string(p.rare_o1) + " " + std::to_string(p.rare_o2) + " " + std::to_string(p.other_byte) + " " +
             std::to_string(a->set_count) + " " + std::to_string(a->word_start) + std::to_string(a->folded_lead) +
             std::to_string(a->lead_star);
        // The rest of the block every pattern with aids has, byte for byte.
        const char* rest = reinterpret_cast<const char*>(a) + offsetof(re_accel, class_o1);
        r += "|" + std::string(rest, RE_ACCEL_SHORT - offsetof(re_accel, class_o1));
    }
    return r;
}

// A byte pattern that is one plain or case-blind literal after its leading
// ^ or \A anchors takes a road of its own through the optimiser: what it
// builds is what the study builds. The patterns around the road (an end
// anchor, two nodes, \G, a group, nothing, a UTF-8 pattern) take the study
// both ways.
TEST_F(Engine, LoneLiteralCompilesAsTheStudyCompilesIt)
{
    struct Case {
        std::string pattern;
        const char* flags;
    };
    const std::vector<Case> cases = {
        {"a", ""},        {"ab", ""},        {"abc", ""},          {"Holmes", ""},     {"zqxjk", ""},
        {"^The ", ""},    {"^The ", "m"},    {"\\AThe", ""},       {"^^a", ""},        {"\\A^ab", "m"},
        {"a\\.b\\n", ""}, {"\\x00\\xff\\xe9", ""}, {std::string(127, 'q'), ""}, {std::string(128, 'q'), ""},
        {"(?m)^abc", ""}, {"^abc", "s"},     {"abc", "x"},         {"a b c", "x"},     {"Holmes", "i"},
        {"Holmes$", ""},  {"Holmes\\z", ""}, {"\\GHolmes", ""},    {"(Holmes)", ""},   {"", ""},
        {"^", ""},        {"a|b", ""},       {"ab*", ""},          {"\\bab", ""},      {"\\x{100}ab", "u"}, {"abc", "u"},
        // Case-blind: the literal is the start class, with no substring.
        {"a", "i"},       {"ab", "i"},       {"zqxjk", "i"},       {"^The ", "i"},     {"^The ", "im"},
        {"\\AThe", "i"},  {"^^a", "i"},        {"(?i)holmes", ""},   {"a\\.b\\n", "i"},  {"\\x00\\xff\\xe9", "i"},
        {std::string(127, 'q'), "i"},  {std::string(128, 'q'), "i"}, {"Holmes$", "i"}, {"\\GHolmes", "i"},
        {"(Holmes)", "i"}, {"Hol(?i)mes", ""}, {"a b c", "ix"},      {"123", "i"},       {"^", "i"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + " /" + c.flags);
        std::string shown[2];
        for (int off = 0; off < 2; off++) {
            gcb->re_shortcuts_off = off == 1;
            re_compiled* rx = compile(c.pattern, c.flags);
            ASSERT_NE(rx, nullptr) << err_text();
            shown[off] = record_shows(gcb, rx);
            pregfree(gcb, rx);
        }
        gcb->re_shortcuts_off = false;
        EXPECT_EQ(shown[0], shown[1]);
    }
}

// With the shortcuts off the finder refuses nothing: an attempt at each
// start of a run of a nests once per byte, and the guard stops the match
// that the missing "c" refuses at once with the shortcuts on.
TEST_F(Engine, ShortcutsOffLeaveNothingToTheFinder)
{
    re_compiled* rx = compile("(a|ab)*c");
    ASSERT_NE(rx, nullptr);
    for (bool off : {false, true}) {
        gcb->re_shortcuts_off = off;
        int32_t code = 0;
        EXPECT_EQ(match(rx, std::string(5000, 'a'), &code), off ? -1 : 0);
        EXPECT_EQ(code, off ? 4 : 0);
    }
    pregfree(gcb, rx);
}

}  // namespace
