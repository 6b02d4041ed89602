// The match driver over a pattern and a subject of different forms: a byte
// pattern over UTF-8 text, a UTF-8 pattern over a byte string. The subject
// value's UTF-8 flag says the subject's form.
#include "re_fixture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

class MixedEngine : public prxtest::Engine {
protected:
    // A value holding subj, flagged UTF-8 text or not.
    SV* subject_value(bool utf8)
    {
        SV* sv = sv_new_from_bytes(gcb, subj.data(), subj.size());
        if (utf8)
            sv->flags |= SVf_UTF8;
        return sv;
    }
    // Matches subj from start, with the value sv and the flags: the groups
    // as start and end pairs (-1 for a group left unset), or empty for no
    // match.
    std::vector<int32_t> groups(re_compiled* rx, int32_t start, SV* sv, uint32_t flags)
    {
        int32_t r = -1;
        int32_t code = guarded([&] {
            r = gcb->re_hook_exec(gcb, rx, subj.data() + start, subj.data() + subj.size(), subj.data(), 0, sv,
                                  nullptr, flags);
        });
        EXPECT_EQ(code, 0) << err_text();
        if (code || r != 1)
            return {};
        return group_spans(rx);
    }
};

// The match counts characters: a byte pattern's bytes above 0x7F are the
// Latin-1 characters they name, and so are a byte string's. The offsets
// are those of the subject in its own form (bytes of UTF-8 text, or of
// the byte string, which are its characters), and the pattern says which
// form the subject it recorded has. What the driver made for it (the
// twin, the copy) goes with the pattern: nothing is left in the pool.
TEST_F(MixedEngine, PatternAndSubjectOfDifferentForms)
{
    struct Case {
        const char* pattern;
        const char* flags;  // u: a UTF-8 pattern
        std::string subject;
        bool utf8_subject;
        std::vector<int32_t> groups;
    };
    const Case cases[] = {
        {"a(.)c", "", "a\xC4\x80" "c", true, {0, 4, 1, 3}},
        {"^.$", "", "\xC4\x80", true, {0, 2}},
        {"\\xE9(.)", "", "x\xC3\xA9\xC4\x80", true, {1, 5, 3, 5}},
        {"\xE9", "", "\xC3\xA9", true, {0, 2}},
        {"\x80", "", "\xC4\x80", true, {}},
        {"b", "", "\xC3\xA9" "b", true, {2, 3}},
        {"[a-z]+", "", "\xC4\x80" "abC", true, {2, 4}},
        {"\xC3\xA9(.)", "u", "x\xE9\xFF", false, {1, 3, 2, 3}},
        {"^..$", "u", "\xC4\xAC", false, {0, 2}},
        {"\xC4\xAC", "u", "\xC4\xAC", false, {}},
        {"b|\xC4\x80", "u", "\xE9\xE9" "b", false, {2, 3}},
        {"(\\w)\\b|\xC4\x80", "u", "a b\xE9", false, {0, 1, 0, 1}},
    };
    auto* pool = reinterpret_cast<hostsim::Pool*>(gcb->pool);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        subj = c.subject;
        // The second round finds the pool as the first left it, whose
        // stacks and match state have grown to what the case needs.
        for (int round = 0; round < 2; round++) {
            tmps_free_to_floor(gcb);
            size_t before = pool->live.size();
            re_compiled* rx = compile(c.pattern, c.flags);
            ASSERT_NE(rx, nullptr) << err_text();
            SV* sv = subject_value(c.utf8_subject);
            EXPECT_EQ(groups(rx, 0, sv, 0), c.groups);
            if (!c.groups.empty()) {
                EXPECT_EQ((rx->analysis_flags & REA_UTF8_TEXT) != 0, c.utf8_subject);
            }
            // The twin is compiled once and kept.
            re_compiled* twin = rx->mixed ? rx->mixed->twin : nullptr;
            EXPECT_EQ(twin != nullptr, c.utf8_subject);
            EXPECT_EQ(groups(rx, 0, sv, REXEC_COPY), c.groups);
            EXPECT_EQ(rx->mixed ? rx->mixed->twin : nullptr, twin);
            sv_release(gcb, sv);
            pregfree(gcb, rx);
            tmps_free_to_floor(gcb);
            if (round) {
                EXPECT_EQ(pool->live.size(), before);
            }
        }
    }
}

// A series of matches over one byte string (REXEC_NOT_FIRST after the
// first) keeps the string's UTF-8 copy and goes on from where the last
// match left its mark, forward or back; a first match makes it again, from
// the string as it is then.
TEST_F(MixedEngine, SeriesOverOneByteStringKeepItsCopy)
{
    re_compiled* rx = compile("(\xC3\xA9)|\xC4\x80", "u");
    ASSERT_NE(rx, nullptr) << err_text();
    subj = "\xE9" "a\xE9\xE9" "b\xE9";
    SV* sv = subject_value(false);
    EXPECT_EQ(groups(rx, 0, sv, 0), (std::vector<int32_t>{0, 1, 0, 1}));
    const char* copy = rx->mixed->copy;
    EXPECT_EQ(groups(rx, 1, sv, REXEC_NOT_FIRST), (std::vector<int32_t>{2, 3, 2, 3}));
    EXPECT_EQ(groups(rx, 4, sv, REXEC_NOT_FIRST), (std::vector<int32_t>{5, 6, 5, 6}));
    EXPECT_EQ(groups(rx, 3, sv, REXEC_NOT_FIRST), (std::vector<int32_t>{3, 4, 3, 4}));
    EXPECT_EQ(rx->mixed->copy, copy);
    EXPECT_EQ(groups(rx, 6, sv, REXEC_NOT_FIRST), (std::vector<int32_t>{}));
    // The string changed in place: a first match reads it again.
    subj[0] = 'x';
    sv_release(gcb, sv);
    sv = subject_value(false);
    EXPECT_EQ(groups(rx, 0, sv, 0), (std::vector<int32_t>{2, 3, 2, 3}));
    sv_release(gcb, sv);
    pregfree(gcb, rx);
}

// The UTF-8 form of a Latin-1 text: every byte is the character it names.
std::string utf8_of(const std::string& latin1)
{
    std::string out;
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The finder over UTF-8 text counts the optimiser's offsets and the
// minimum length in characters: a start it derives from a substring's hit
// lies whole characters before it, and a search it restarts from a later
// start finds a later hit. Each byte pattern (the twin runs) and its UTF-8
// form, with the shortcuts and without: a group alternative above 0x7F
// before a character and a check (the restart that went back to the start
// for ever), the other substring's window after an anchored check and
// before a floating one, a check at a variable offset after ^, and a line
// start under /m.
TEST_F(MixedEngine, FinderCountsCharactersOfUtf8Text)
{
    const prxtest::MatchCase cases[] = {
        {"(a|\xE9).b", "", "x\xC3\x9F" "b\xC4\x80", {}},
        {"(a|\xE9).b", "", "x\xC3\x9F\xC3\xA9\xC4\x80" "b", {3, 8, 3, 5}},
        {"(a|\xE9).b", "", "\xC4\x80" "a\xC3\x9F" "b", {2, 6, 2, 3}},
        {"(\xE9|\xDF)b", "", "a\xC3\x9F" "b", {1, 4, 1, 3}},
        {"(a|\xE9)+b", "", "\xC3\xA9" "a\xC3\xA9" "b\xC4\x80", {0, 6, 3, 5}},
        {"x(\xE9|\xFF).b", "", "x\xC3\xBF\xC4\x80" "b", {0, 6, 1, 3}},
        {"(?:a|\xE9)(.)\xDF", "", "\xC4\x80\xC3\xA9\xC4\x80\xC3\x9F", {2, 8, 4, 6}},
        {".abcdef.*x", "", "\xC3\xA9" "abcdefx\xC4\x80", {0, 9}},
        {"a..bc.*defgh", "", "a\xE2\x82\xAC\xE2\x82\xAC" "bcdefgh", {0, 14}},
        {"^\xE9?.b", "", "\xC3\xA9\xC3\xA9" "b\xC4\x80", {0, 5}},
        {"[\xE9" "c](a)*.$", "", "x\xE2\x82\xAC", {}},
        {"[\xE9" "c](a)*.$", "", "x\xC3\xA9\xE2\x82\xAC", {1, 6, -1, -1}},
        {"^.ab", "m", "\xC3\xA9\n\xC3\xA9" "ab", {3, 7}},
    };
    for (bool off : {false, true}) {
        gcb->re_shortcuts_off = off;
        for (const prxtest::MatchCase& c : cases) {
            for (bool utf8_pattern : {false, true}) {
                SCOPED_TRACE(std::string(off ? "shortcuts off, " : "") + (utf8_pattern ? "UTF-8 " : "") +
                             "pattern " + c.pattern);
                std::string flags = std::string(c.flags) + (utf8_pattern ? "u" : "");
                re_compiled* rx = compile(utf8_pattern ? utf8_of(c.pattern) : c.pattern, flags.c_str());
                ASSERT_NE(rx, nullptr) << err_text();
                subj = c.subject;
                SV* sv = subject_value(true);
                gcb->multiline = std::strchr(c.flags, 'm') != nullptr;
                EXPECT_EQ(groups(rx, 0, sv, 0), c.groups);
                gcb->multiline = 0;
                sv_release(gcb, sv);
                pregfree(gcb, rx);
            }
        }
    }
    gcb->re_shortcuts_off = false;
}

// Every subject of up to four characters of one, two and three bytes and
// a newline, from every start: the answer with the shortcuts is the one of
// every start tried in turn, for the finder's cases over UTF-8 text (an
// anchored or floating check alone, both with either as the check, a start
// class, a check after ^ at a variable offset, line starts, a tail-marked
// check).
TEST_F(MixedEngine, FinderOverUtf8TextAnswersAsEveryStart)
{
    const char* const patterns[] = {
        "(a|\xE9).b", ".a.*b", "a.b.*?\xE9\xE9", "\xE9.?a", "^\xE9?.b", "^.?.b", "(?m)^.a",
        "[b\xE9].?a$", "(\xE9|b)..$", ".\xE9$", "a.*\xE9.b",
    };
    const std::string alphabet[] = {"a", "b", "\xC3\xA9", "\xE2\x82\xAC", "\n"};
    std::vector<std::string> subjects{""};
    for (size_t from = 0; from < subjects.size(); from++)
        for (const std::string& c : alphabet)
            if (subjects[from].size() < 9 && subjects[from].size() + c.size() <= 12 &&
                std::count_if(subjects[from].begin(), subjects[from].end(),
                              [](char b) { return (static_cast<uint8_t>(b) & 0xC0) != 0x80; }) < 4)
                subjects.push_back(subjects[from] + c);
    for (const char* p : patterns) {
        for (bool utf8_pattern : {false, true}) {
            SCOPED_TRACE(std::string(utf8_pattern ? "UTF-8 " : "") + "pattern " + p);
            re_compiled* rx = compile(utf8_pattern ? utf8_of(p) : p, utf8_pattern ? "u" : "");
            ASSERT_NE(rx, nullptr) << err_text();
            for (const std::string& s : subjects) {
                subj = s;
                SV* sv = subject_value(true);
                for (int32_t start = 0; start <= static_cast<int32_t>(s.size()); start++) {
                    if (start < static_cast<int32_t>(s.size()) && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80)
                        continue;
                    gcb->re_shortcuts_off = true;
                    std::vector<int32_t> every = groups(rx, start, sv, 0);
                    gcb->re_shortcuts_off = false;
                    ASSERT_EQ(groups(rx, start, sv, 0), every) << "'" << s << "' from " << start;
                }
                sv_release(gcb, sv);
            }
            pregfree(gcb, rx);
        }
    }
}

// A repeat without a maximum counts a whole run of UTF-8 text, however
// long, as it counts a run of bytes: the match starts where the run does,
// on both roads, also where the run is longer than the largest maximum a
// pattern may write (32766), and an anchored one is found at all. Byte
// patterns (the twin runs) and UTF-8 ones, before an end anchor, a literal
// and a class, led by the repeat (whose start class passes over the rest
// of a run after a failed attempt) or anchored, over runs about 32767
// characters long and over a short one.
TEST_F(MixedEngine, RepeatCountsAWholeRunOfUTF8Text)
{
    const struct {
        const char* pattern;
        const char* tail;
        int32_t start;
    } cases[] = {
        {"[x]+$", "", 3},         {"[x]+\\z", "", 3},       {"[a-z]+\\Z", "\n", 3},  {"([x]+)$", "", 3},
        {"(?:[xy]+)$", "\n", 3}, {"[x]+y", "y", 3},          {"[a-x]+y$", "y", 3},    {"[x]+[^x]", "\n", 3},
        {"^[^\\n]*$", "", 0},    {"^.[x]{2,}\\z", "", 0},  {"^(.)(x*?)$", "", 0},
    };
    for (const auto& c : cases) {
        for (bool utf8_pattern : {false, true}) {
            SCOPED_TRACE(std::string(utf8_pattern ? "UTF-8 " : "") + "pattern " + c.pattern);
            re_compiled* rx = compile(c.pattern, utf8_pattern ? "u" : "");
            ASSERT_NE(rx, nullptr) << err_text();
            for (int32_t run : {5, 32766, 32767, 32768, 32770, 70000}) {
                SCOPED_TRACE(run);
                subj = "\xE2\x98\xBA" + std::string(static_cast<size_t>(run), 'x') + c.tail;
                SV* sv = subject_value(true);
                gcb->re_shortcuts_off = true;
                std::vector<int32_t> every = groups(rx, 0, sv, 0);
                gcb->re_shortcuts_off = false;
                std::vector<int32_t> with = groups(rx, 0, sv, 0);
                ASSERT_FALSE(with.empty());
                EXPECT_EQ(with[0], c.start);
                EXPECT_EQ(with, every);
                sv_release(gcb, sv);
            }
            pregfree(gcb, rx);
        }
    }
}

// A repeat before an end anchor that stops short of the end is counted
// again from every start of its run: a run of n characters costs n * n / 2
// steps. With the shortcuts on only the greatest count is tried, and the
// counts it passes over are charged as the scan their characters took:
// over a long run of UTF-8 text the guard stops the match on both roads,
// where with the shortcuts it went on for seconds (minutes over a few
// megabytes). A count that reaches the end answers at once.
TEST_F(MixedEngine, CountsBeforeAnEndAnchorAreWorkOnBothRoads)
{
    const std::string line = "\xE2\x98\xBA" + std::string(33, '\0') + "\n";
    const struct {
        std::string subject;
        bool utf8;
        std::vector<int32_t> whole;  // {start, end}, or {} for the guard
    } subjects[] = {
        {line + std::string(60000, 'x') + "!", true, {}},
        {line + std::string(60000, 'x'), true, {37, 60037}},
        {line + std::string(60000, 'x'), false, {37, 60037}},
    };
    for (const char* pattern : {"[^\\n!]*$", "[x]*\\z", "(x*)\\Z"}) {
        SCOPED_TRACE(pattern);
        re_compiled* rx = compile(pattern);
        ASSERT_NE(rx, nullptr) << err_text();
        for (const auto& c : subjects) {
            SCOPED_TRACE(std::to_string(c.subject.size()) + (c.utf8 ? " bytes of UTF-8 text" : " bytes"));
            subj = c.subject;
            SV* sv = subject_value(c.utf8);
            for (bool off : {true, false}) {
                SCOPED_TRACE(off ? "shortcuts off" : "shortcuts on");
                gcb->re_shortcuts_off = off;
                int32_t r = 0;
                int32_t code = guarded([&] {
                    r = gcb->re_hook_exec(gcb, rx, subj.data(), subj.data() + subj.size(), subj.data(), 0, sv,
                                          nullptr, 0);
                });
                if (c.whole.empty()) {
                    EXPECT_EQ(code, JUMP_GUARD);
                } else {
                    ASSERT_EQ(code, 0) << err_text();
                    ASSERT_EQ(r, 1);
                    EXPECT_EQ(rx->start_offsets[0], c.whole[0]);
                    EXPECT_EQ(rx->end_offsets[0], c.whole[1]);
                }
                clear_err();
            }
            gcb->re_shortcuts_off = false;
            sv_release(gcb, sv);
        }
        pregfree(gcb, rx);
    }
}

}  // namespace
