// The match driver over a pattern and a subject of different forms: a byte
// pattern over UTF-8 text, a UTF-8 pattern over a byte string. The subject
// value's UTF-8 flag says the subject's form.
#include "re_fixture.h"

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

}  // namespace
