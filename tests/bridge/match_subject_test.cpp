// The match entry's copy of the subject: every length, exactly the caller's
// bytes (the caller's buffer is sized to the subject, so that a read past
// its end shows in the sanitizer build), and a source that lies in the
// interpreter's own copy.
#include <memory>

#include "bridge_fixture.h"
#include "ds/src/prxre.h"

namespace {

using bridgetest::Bridge;

class MatchSubject : public Bridge {
protected:
    PERLGCB* gcb = nullptr;
    re_compiled* rx = nullptr;

    void SetUp() override
    {
        Bridge::SetUp();
        gcb = rexhost_interp_create(task());
        ASSERT_NE(gcb, nullptr);
        std::string text = "/q/";
        ReplaceNode* tree = nullptr;
        ASSERT_EQ(rexhost_parse(gcb, task(), text.data(), text.data() + text.size(), &rx, &tree), 0u);
        ASSERT_NE(rx, nullptr);
    }
    void TearDown() override
    {
        rexhost_regfree(gcb, task(), rx, nullptr);
        rexhost_interp_destroy(gcb, task());
        Bridge::TearDown();
    }
    std::string kept() { return std::string(sv_pv(gcb->subject), sv_cur(gcb->subject)); }
};

TEST_F(MatchSubject, EveryLengthIsKeptExactly)
{
    // Lengths in turn up and down, so that the kept copy is overwritten by
    // longer and shorter subjects.
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; n++)
        lengths.push_back(n);
    for (size_t n : {4096, 17, 1000, 3, 257, 256, 255, 16, 15, 8, 7, 0})
        lengths.push_back(n);
    for (size_t n : lengths) {
        std::unique_ptr<char[]> buffer(new char[n ? n : 1]);
        std::string want;
        for (size_t i = 0; i < n; i++) {
            buffer[i] = static_cast<char>('a' + (i * 7 + n) % 26);
            want += buffer[i];
        }
        size_t q = want.find('q');
        uint32_t status = rexhost_match(gcb, task(), rx, buffer.get(), buffer.get() + n, buffer.get(), 0, 0);
        EXPECT_EQ(status, q == std::string::npos ? 0x8017113Bu : 0u) << n;
        if (q != std::string::npos) {
            EXPECT_EQ(rx->start_offsets[0], static_cast<int32_t>(q)) << n;
        }
        EXPECT_EQ(kept(), want) << n;
        EXPECT_EQ(sv_pv(gcb->subject)[n], '\0') << n;
    }
}

TEST_F(MatchSubject, SourceWithinTheKeptCopy)
{
    // The caller hands bytes of the interpreter's own copy back as the
    // subject: the copy moves them and the match sees them as they were.
    struct Case {
        const char* first;
        size_t from, n;
        const char* kept;
        int32_t at;
    } cases[] = {
        {"abcqefghijklmnopqrstuvwxyz0123456789", 1, 30, "bcqefghijklmnopqrstuvwxyz01234", 2},
        {"abcqefghijklmnopqrstuvwxyz0123456789", 0, 36, "abcqefghijklmnopqrstuvwxyz0123456789", 3},
        {"xxxxxxxxxxxxxxxxxxxxq", 20, 1, "q", 0},
        {"q123456789abcdefghij", 5, 9, "56789abcd", -1},
    };
    for (const Case& c : cases) {
        std::string first = c.first;
        rexhost_match(gcb, task(), rx, first.data(), first.data() + first.size(), first.data(), 0, 0);
        ASSERT_EQ(kept(), first);
        const char* own = sv_pv(gcb->subject) + c.from;
        uint32_t status = rexhost_match(gcb, task(), rx, own, own + c.n, own, 0, 0);
        EXPECT_EQ(status, c.at < 0 ? 0x8017113Bu : 0u) << c.kept;
        if (c.at >= 0) {
            EXPECT_EQ(rx->start_offsets[0], c.at) << c.kept;
        }
        EXPECT_EQ(kept(), c.kept);
    }
}

}  // namespace
