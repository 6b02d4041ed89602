// The zero-width tests (^, \A, $, \z, \Z, \b, \B, their /m and UTF-8
// forms) inside lookbehinds and lookaheads, at a start after the subject's
// beginning: they read the subject alone, never a byte outside it, and
// their answer does not depend on where the search started.
#include "re_fixture.h"

#include <string>
#include <vector>

#include "ds/src/prxbridge.h"

namespace {

using prxtest::Engine;

class Assert : public Engine {
protected:
    // Matches pattern over subject from offset start. The subject lies in a
    // buffer between a word character before it and one after it, so that
    // a test that reads outside the subject sees a byte that would change
    // its answer. The whole match as {start, end}, or empty for none.
    std::vector<int32_t> match_inside(re_compiled* rx, const std::string& subject, int32_t start)
    {
        buf = "x" + subject + "x";
        const char* begin = buf.data() + 1;
        const char* end = begin + subject.size();
        int32_t r = -1;
        int32_t code =
            guarded([&] { r = gcb->re_hook_exec(gcb, rx, begin + start, end, begin, 0, nullptr, nullptr, 0); });
        EXPECT_EQ(code, 0) << err_text();
        if (code || r != 1)
            return {};
        return {rx->start_offsets[0], rx->end_offsets[0]};
    }
    // The same through the bridge's match entry, which asks the start
    // finder first and starts the matcher where the finder points.
    std::vector<int32_t> match_entry(re_compiled* rx, const std::string& subject, int32_t start)
    {
        buf = subject;
        const char* b = buf.data();
        uint32_t status = rexhost_match(gcb, &h->task(0)->handle, rx, b + start, b + buf.size(), b, 0, 0);
        if (status != 0)
            return {};
        return {rx->start_offsets[0], rx->end_offsets[0]};
    }
    std::string buf;
};

TEST_F(Assert, TestsInLookaroundsSeeOnlyTheSubject)
{
    struct Case {
        const char* pattern;
        const char* flags;  // u: UTF-8
        const char* subject;
        int32_t start;
        std::vector<int32_t> match;  // start, end; empty: no match
    } cases[] = {
        // ^ and \A at the subject's beginning, seen from a later start.
        {"(?<=^a)b", "", "abc", 1, {1, 2}},
        {"(?<!^a)b", "", "abc", 1, {}},
        {"(?<=^a)b", "m", "abc", 1, {1, 2}},
        {"(?<=^a)b", "m", "a\nab", 3, {3, 4}},
        {"(?<=^a)b", "m", "aab", 2, {}},
        {"(?<=\\Aa)b", "", "abc", 1, {1, 2}},
        {"(?<=^a)b", "u", "abc", 1, {1, 2}},
        {"(?<!^a)b", "u", "abc", 1, {}},
        // \b and \B at the beginning: nothing before it is a word character.
        {"(?<=\\ba)b", "", "abc", 1, {1, 2}},
        {"(?<!\\ba)b", "", "abc", 1, {}},
        {"(?<=\\Ba)b", "", "abc", 1, {}},
        {"(?<=\\b)", "", "ab", 0, {0, 0}},
        // At a later start the character before it counts as it is.
        {"\\bb", "", "ab b", 1, {3, 4}},
        {"\\Bb", "", "ab", 1, {1, 2}},
        {"(?<=a\\b)", "", "ab a", 1, {4, 4}},
        // The end anchors at the subject's end, the byte after it unread.
        {"(?<=a$)", "", "ba", 1, {2, 2}},
        {"(?<=a\\z)", "", "ba", 1, {2, 2}},
        {"(?<=a\\Z)", "", "ba\n", 1, {2, 2}},
        {"a(?=\\b)", "", "ba", 1, {1, 2}},
        {"a(?=\\B)", "", "aab", 0, {0, 1}},
        {"b(?!\\w)", "", "ab", 1, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("/") + c.pattern + "/" + c.flags + " on \"" + c.subject + "\" from " +
                     std::to_string(c.start));
        re_compiled* rx = compile(c.pattern, c.flags);
        ASSERT_NE(rx, nullptr) << err_text();
        gcb->multiline = (rx->line_flags & PMf_MULTILINE) != 0;
        EXPECT_EQ(match_inside(rx, c.subject, c.start), c.match);
        gcb->multiline = 0;
        pregfree(gcb, rx);
    }
}

// The UTF-8 word boundaries, whose \w needs the Unicode tables for wide
// characters, as their locale forms that test ASCII by the host's table:
// the byte node of a byte pattern turned into its UTF-8 form.
TEST_F(Assert, Utf8BoundariesSeeOnlyTheSubject)
{
    struct Case {
        const char* pattern;
        uint8_t type;  // the UTF-8 form the pattern's boundary node becomes
        const char* subject;
        int32_t start;
        std::vector<int32_t> match;
    } cases[] = {
        {"(?<=\\ba)b", RE_BOUNDLUTF8, "abc", 1, {1, 2}},
        {"(?<!\\ba)b", RE_BOUNDLUTF8, "abc", 1, {}},
        {"(?<=\\Ba)b", RE_NBOUNDLUTF8, "abc", 1, {}},
        {"(?<!\\Ba)b", RE_NBOUNDLUTF8, "abc", 1, {1, 2}},
        {"\\bb", RE_BOUNDLUTF8, "ab b", 1, {3, 4}},
        {"\\Bb", RE_NBOUNDLUTF8, "ab", 1, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("/") + c.pattern + "/ on \"" + c.subject + "\" from " + std::to_string(c.start));
        re_compiled* rx = compile(c.pattern);
        ASSERT_NE(rx, nullptr) << err_text();
        // The boundary stands on the program's chain or first in a lookaround's body.
        re_program_node* bound = nullptr;
        for (auto* n = reinterpret_cast<re_program_node*>(rx->program + 1); n && !bound; n = re_next_in_program(n)) {
            if (n->type == RE_BOUND || n->type == RE_NBOUND)
                bound = n;
            else if ((n->type == RE_IFMATCH || n->type == RE_UNLESSM) &&
                     (n[2].type == RE_BOUND || n[2].type == RE_NBOUND))
                bound = n + 2;
            else if (n->type == RE_END)
                break;
        }
        ASSERT_NE(bound, nullptr);
        bound->type = c.type;
        rx->analysis_flags |= REA_UTF8;
        // No start class or check substring of the byte pattern may skip the
        // starts the UTF-8 node would take.
        rx->start_class = nullptr;
        EXPECT_EQ(match_inside(rx, c.subject, c.start), c.match);
        pregfree(gcb, rx);
    }
}

// The match entry starts the matcher where the finder found the check
// substring: the tests inside a lookbehind answer as from the beginning.
TEST_F(Assert, TestsAtAStartTheFinderMoved)
{
    struct Case {
        const char* pattern;
        const char* subject;
        std::vector<int32_t> match;
    } cases[] = {
        {"(?<=^a)b", "abc", {1, 2}},
        {"(?<!^a)b", "abc", {}},
        {"(?<=^a)bc", "abc", {1, 3}},
        {"(?<=\\Aa)b", "abc", {1, 2}},
        {"(?<=\\ba)b", "abc", {1, 2}},
        {"(?<!\\ba)b", "abc", {}},
        {"(?<=\\Ba)b", "abc", {}},
        {"(?<=\\Ba)b", "xabc", {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("/") + c.pattern + "/ on \"" + c.subject + "\"");
        re_compiled* rx = compile(c.pattern);
        ASSERT_NE(rx, nullptr) << err_text();
        EXPECT_EQ(match_entry(rx, c.subject, 0), c.match);
        pregfree(gcb, rx);
    }
}

}  // namespace
