// The finder over a subject whose value holds no string of its own (a
// reference, whose text is made when it is read): named the subject's
// beginning through its guess data, it reads the bytes before its start as
// the matcher does, and answers as over a string value of the same text.
#include "re_fixture.h"

#include <string>
#include <vector>

namespace {

using prxtest::Engine;

class FinderSubject : public Engine {
protected:
    // The finder's answer from offset start over text, with the subject
    // value sv and its beginning named (or not) in the guess data: the
    // offset, or -1 for none.
    int32_t guess(re_compiled* rx, SV* sv, const std::string& text, int32_t start, bool name_beginning)
    {
        re_guess_data data{nullptr, nullptr, text.data(), nullptr, nullptr};
        const char* r = nullptr;
        int32_t code = guarded([&] {
            r = re_guess_start(gcb, rx, sv, text.data() + start, text.data() + text.size(), 0,
                               name_beginning ? &data : nullptr);
        });
        EXPECT_EQ(code, 0) << err_text();
        return code || !r ? -1 : static_cast<int32_t>(r - text.data());
    }
};

// The texts are those a reference gives; the finder's start class is a \b
// or \B class, or a line start, whose test at the start reads the byte
// before it. From each start the answer over the reference is the one over
// the string, and no later than the matcher's match.
TEST_F(FinderSubject, ReferenceSubjectsAnswerAsTheirText)
{
    struct Case {
        const char* pattern;
        const char* flags;
        const char* text;
        int32_t from;
        int32_t want;  // the finder's answer from `from`; -1: none
    } cases[] = {
        {"\\BASH", "", "HASH(0x1)", 1, 1},
        {"\\BR", "", "ARRAY(0x1)", 1, 1},
        {"\\BR", "", "ARRAY(0x1)", 2, 2},
        {"\\BRR", "", "ARRAY(0x1)", 1, 1},
        {"\\BCALAR", "", "SCALAR(0x1)", 1, 1},
        {"\\b\\(", "", "ARRAY(0x1)", 5, 5},
        {"\\B\\(", "", "ARRAY(0x1)", 5, -1},
        {"\\bASH", "", "HASH(0x1)", 1, -1},
        {"\\bx1", "", "ARRAY(0x1)", 7, -1},
        {"^A", "m", "HASH(0x1)\nA", 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " over " + c.text + " from " + std::to_string(c.from));
        re_compiled* rx = compile(c.pattern, c.flags);
        ASSERT_NE(rx, nullptr) << err_text();
        ASSERT_NE(rx->substrings[RE_SUBSTR_CHECK].substr, nullptr);
        gcb->multiline = (rx->line_flags & PMf_MULTILINE) ? 1 : 0;
        const std::string text = c.text;
        const auto size = static_cast<int32_t>(text.size());
        SV* string = sv_new_from_bytes(gcb, text.data(), text.size());
        SV* reference = sv_new_reference_adopting(gcb, sv_new_undef(gcb, 0));
        ASSERT_TRUE(reference->flags & SVf_ROK);
        EXPECT_EQ(guess(rx, reference, text, c.from, true), c.want);
        for (int32_t start = 0; start <= size; start++) {
            SCOPED_TRACE(start);
            int32_t over_string = guess(rx, string, text, start, false);
            EXPECT_EQ(guess(rx, reference, text, start, true), over_string);
            subj = text;
            std::vector<int32_t> m = exec_from(rx, start, nullptr, 0);
            if (!m.empty()) {
                EXPECT_NE(over_string, -1);
                EXPECT_LE(over_string, m[0]);
            }
        }
        sv_release(gcb, reference);
        sv_release(gcb, string);
        gcb->multiline = 0;
        pregfree(gcb, rx);
    }
}

}  // namespace
