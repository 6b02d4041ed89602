// The finder with two substrings. A floating check and an anchored one
// (/H.*?s/): check hits whose windows end before the first place the
// anchored substring stands are passed over in one step; and the other
// substring of one byte is looked for with the byte search. The answers
// are the traced finder's (which takes every hit in turn and runs none of
// the common cases), and the check's usefulness count moves as it did
// when every hit was taken.
#include "re_fixture.h"

#include <string>
#include <vector>

namespace {

using prxtest::Engine;

// The finder alone from offset start, traced or not: the guessed offset,
// or -1 for none.
int32_t guess(Engine* e, PERLGCB* gcb, re_compiled* rx, const std::string& subject, int32_t start, bool traced)
{
    SV* sv = sv_new_from_bytes(gcb, subject.data(), subject.size());
    uint64_t len = 0;
    const char* text = sv_text(gcb, sv, &len);
    if (traced)
        gcb->debug_flags |= DEBUG_RE_TRACE;
    const char* r = nullptr;
    JumpEnv env;
    int32_t code = jump_run(gcb, &env, true,
                            [&] { r = re_guess_start(gcb, rx, sv, text + start, text + len, 0, nullptr); });
    gcb->debug_flags &= ~DEBUG_RE_TRACE;
    sv_release(gcb, sv);
    (void)e;
    EXPECT_EQ(code, 0);
    return code || !r ? -1 : static_cast<int32_t>(r - text);
}

int32_t useful(re_compiled* rx)
{
    SV* check = rx->substrings[RE_SUBSTR_CHECK].substr;
    return check ? static_cast<PVBM*>(check->any)->useful : INT32_MIN;
}

class FinderSkip : public Engine {
protected:
    // The subjects of length 0 to 7 over the bytes of alphabet, each from
    // every start: traced and untraced answers agree, and the counts.
    void agree(const char* pattern, const char* flags, const std::string& alphabet)
    {
        SCOPED_TRACE(pattern);
        re_compiled* rx = compile(pattern, flags);
        ASSERT_NE(rx, nullptr) << err_text();
        ASSERT_NE(rx->substrings[RE_SUBSTR_CHECK].substr, nullptr);
        ASSERT_NE(rx->substrings[RE_SUBSTR_FLOATING].substr, nullptr);
        ASSERT_NE(rx->substrings[RE_SUBSTR_ANCHORED].substr, nullptr);
        const bool floating_check = rx->substrings[RE_SUBSTR_CHECK].substr == rx->substrings[RE_SUBSTR_FLOATING].substr;
        const size_t n = alphabet.size();
        for (int len = 0; len <= 7; len++) {
            size_t total = 1;
            for (int i = 0; i < len; i++)
                total *= n;
            for (size_t k = 0; k < total; k++) {
                std::string s;
                for (size_t v = k, i = 0; i < static_cast<size_t>(len); i++, v /= n)
                    s += alphabet[v % n];
                for (int32_t start = 0; start <= len; start++) {
                    int32_t before = useful(rx);
                    int32_t plain = guess(this, gcb, rx, s, start, false);
                    int32_t plain_delta = useful(rx) - before;
                    gcb->out.len = 0;
                    before = useful(rx);
                    int32_t traced = guess(this, gcb, rx, s, start, true);
                    gcb->out.len = 0;
                    ASSERT_EQ(plain, traced) << "'" << s << "' from " << start;
                    // A floating check's count, which alone is ever read,
                    // moves as the traced finder moves it.
                    if (floating_check) {
                        ASSERT_EQ(plain_delta, useful(rx) - before) << "'" << s << "' from " << start;
                    }
                    // The usefulness count must not let the check go in
                    // the middle of the table.
                    ASSERT_NE(rx->substrings[RE_SUBSTR_CHECK].substr, nullptr);
                }
            }
        }
        gcb->re_hook_free(gcb, rx);
    }
};

TEST_F(FinderSkip, AnswersAsTraced)
{
    agree("H.*?s", "", "Hsx");
    agree("a.*?bc", "", "abcx");
    agree("H.{1,3}s", "", "Hsx");
    agree("Hx.*ss", "", "Hsx");
    agree("(?s).H.*s", "", "Hs\n");
    // The anchored check, and the other substring one byte that may end
    // the subject.
    agree("abc.*?H", "", "abcH");
    agree("ab.*H", "", "abH");
}

// The count: a hit that moves the start forward credits one; no start
// credits five; hits passed over credit nothing.
TEST_F(FinderSkip, UsefulnessAsEveryHitTaken)
{
    struct Case {
        const char* subject;
        int32_t answer;
        int32_t delta;
    };
    const Case cases[] = {
        {"ss Hs", 3, 1},       // two hits before the H, then the start at it
        {"sssssHxs", 5, 1},
        {"ssHx", -1, 5},       // the H has no s after it
        {"ssHxsHs", 2, 1},
        {"Hs", 0, -1},         // the start stands: the count goes down
    };
    re_compiled* rx = compile("H.*?s");
    ASSERT_NE(rx, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        int32_t before = useful(rx);
        EXPECT_EQ(guess(this, gcb, rx, c.subject, 0, false), c.answer);
        EXPECT_EQ(useful(rx) - before, c.delta);
    }
    gcb->re_hook_free(gcb, rx);
}

}  // namespace
