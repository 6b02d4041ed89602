// The bytes a class node accepts, as the optimiser takes them in one walk:
// for each kind of byte class, the members written out as ranges, and the
// same members as the node's own test gives them byte by byte.
#include <string>

#include "re_fixture.h"
#include "ds/src/prxregmatch.h"

namespace prxtest {
namespace {

class ByteSet : public Engine {
protected:
    // The members of bitmap as hex ranges: "30-39,5f".
    static std::string ranges(const uint8_t* bitmap)
    {
        std::string out;
        char buf[16];
        for (uint32_t c = 0; c < 256;) {
            if (!re_bitmap_test(bitmap, static_cast<uint8_t>(c))) {
                c++;
                continue;
            }
            uint32_t hi = c;
            while (hi + 1 < 256 && re_bitmap_test(bitmap, static_cast<uint8_t>(hi + 1)))
                hi++;
            if (hi == c)
                std::snprintf(buf, sizeof buf, "%s%02x", out.empty() ? "" : ",", c);
            else
                std::snprintf(buf, sizeof buf, "%s%02x-%02x", out.empty() ? "" : ",", c, hi);
            out += buf;
            c = hi + 1;
        }
        return out;
    }
};

TEST_F(ByteSet, MembersOfEachByteClass)
{
    struct Case {
        const char* pattern;
        const char* flags;
        const char* members;
    } cases[] = {
        {"[a-c]", "", "61-63"},
        {"[a-c]", "i", "41-43,61-63"},
        {"[^\\x00-\\x7e]", "", "7f-ff"},
        {"[^a-y]", "i", "00-40,5a-60,7a-ff"},
        {"[[:digit:]x]", "", "30-39,78"},
        {"\\d", "", "30-39"},
        {"\\D", "", "00-2f,3a-ff"},
        {"\\w", "", "30-39,41-5a,5f,61-7a"},
        {"\\W", "", "00-2f,3a-40,5b-5e,60,7b-ff"},
        {"\\s", "", "09-0d,20"},
        {"\\S", "", "00-08,0e-1f,21-ff"},
    };
    for (const Case& c : cases) {
        re_compiled* rx = compile(c.pattern, c.flags);
        ASSERT_NE(rx, nullptr) << c.pattern << ": " << err_text();
        const re_program_node* n = reinterpret_cast<const re_program_node*>(rx->program + 1);
        ASSERT_TRUE(re_class_op(n->type)) << c.pattern;
        uint8_t set[32];
        std::memset(set, 0xA5, sizeof set);
        re_class_byte_set(gcb, n, set);
        EXPECT_EQ(ranges(set), c.members) << c.pattern << " " << c.flags;
        // Byte by byte through the node's own test.
        uint8_t each[32] = {};
        for (uint32_t b = 0; b < 256; b++) {
            char s[8] = {static_cast<char>(b)};
            if (re_class_accepts(gcb, n, s))
                re_bitmap_set(each, static_cast<uint8_t>(b));
        }
        EXPECT_EQ(ranges(each), c.members) << c.pattern << " " << c.flags;
        pregfree(gcb, rx);
    }
}

}  // namespace
}  // namespace prxtest
