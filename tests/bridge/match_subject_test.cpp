// The match entry's subject: each match reads exactly the caller's bytes,
// whatever the earlier subjects of the interpreter were and whatever lies
// after the caller's end.
#include "bridge_fixture.h"
#include "ds/src/prxre.h"

namespace {

using bridgetest::Bridge;

class MatchSubject : public Bridge {
protected:
    PERLGCB* gcb = nullptr;
    std::vector<re_compiled*> patterns;

    void SetUp() override
    {
        Bridge::SetUp();
        gcb = rexhost_interp_create(task());
        ASSERT_NE(gcb, nullptr);
    }
    void TearDown() override
    {
        for (re_compiled* rx : patterns)
            rexhost_regfree(gcb, task(), rx, nullptr);
        rexhost_interp_destroy(gcb, task());
        Bridge::TearDown();
    }
    re_compiled* compile(const std::string& text)
    {
        re_compiled* rx = nullptr;
        ReplaceNode* tree = nullptr;
        EXPECT_EQ(rexhost_parse(gcb, task(), text.data(), text.data() + text.size(), &rx, &tree), 0u) << text;
        if (rx)
            patterns.push_back(rx);
        return rx;
    }
    // Matches the first n bytes of text; -1 for no match, else the start.
    int32_t at(re_compiled* rx, const char* text, size_t n)
    {
        uint32_t st = rexhost_match(gcb, task(), rx, text, text + n, text, 0, 0);
        if (st == 0x8017113Bu)
            return -1;
        EXPECT_EQ(st, 0u);
        return rx->start_offsets[0];
    }
    // The interpreter's copy of the last subject, up to its terminator.
    std::string kept() { return std::string(sv_pv(gcb->subject), sv_cur(gcb->subject)); }
};

// The bytes past the caller's end would match if they were read: none is.
TEST_F(MatchSubject, BytesPastTheEndAreNeverRead)
{
    struct Case {
        const char* pattern;
        const char* buffer;  // the caller's subject is its first n bytes
        size_t n;
        int32_t expected;
    } cases[] = {
        {"/abc$/", "abcd", 3, 0},      // $ at the caller's end, not the buffer's
        {"/abcd/", "abcd", 3, -1},     // a literal cut by the end
        {"/c\\z/", "xcz", 2, 1},
        {"/b+$/", "abbbbx", 3, 1},
        {"/^ab$/", "ab\nzz", 2, 0},
        {"/\\bab\\b/", "abc", 2, 0},   // the boundary after the end
        {"/a.*b/", "aaaab", 4, -1},
        {"/x/", "xyz", 0, -1},
    };
    for (const Case& c : cases) {
        re_compiled* rx = compile(c.pattern);
        ASSERT_NE(rx, nullptr) << c.pattern;
        EXPECT_EQ(at(rx, c.buffer, c.n), c.expected) << c.pattern << " over " << c.n << " bytes of " << c.buffer;
    }
}

// One interpreter's subjects, long and short in turn: each match sees its
// own subject and the kept copy is exactly it, terminated.
TEST_F(MatchSubject, LongerAndShorterSubjectsInTurn)
{
    re_compiled* end_z = compile("/z$/");
    re_compiled* lit = compile("/needle/");
    ASSERT_NE(end_z, nullptr);
    ASSERT_NE(lit, nullptr);
    std::string long_text = std::string(5000, 'a') + "needle" + std::string(3000, 'z');
    std::string sizes[] = {
        long_text, "z", "needlez", "", std::string(100000, 'q') + "needle", "az", long_text.substr(0, 4999),
    };
    for (const std::string& s : sizes) {
        size_t needle = s.find("needle");
        EXPECT_EQ(at(lit, s.data(), s.size()), needle == std::string::npos ? -1 : static_cast<int32_t>(needle))
            << s.size();
        EXPECT_EQ(kept(), s);
        EXPECT_EQ(sv_pv(gcb->subject)[s.size()], '\0');
        bool ends_z = !s.empty() && s.back() == 'z';
        EXPECT_EQ(at(end_z, s.data(), s.size()), ends_z ? static_cast<int32_t>(s.size() - 1) : -1) << s.size();
    }
}

// A NUL inside the subject is an ordinary byte.
TEST_F(MatchSubject, EmbeddedNulIsAByte)
{
    re_compiled* rx = compile("/b\\x00c$/");
    ASSERT_NE(rx, nullptr);
    const char text[] = {'a', 'b', '\0', 'c', 'd'};
    EXPECT_EQ(at(rx, text, 4), 1);
    EXPECT_EQ(at(rx, text, 5), -1);
    EXPECT_EQ(kept(), std::string(text, 5));
}

}  // namespace
