// The string bit operators' results honour the largest string buffer: a UTF-8
// result grows its target as every other string does, whichever operand the
// target is, so a result past the bound runs out of memory instead of being
// taken as a string too long to copy. The bound stands at a size a test can
// build (doubles::buffer_max).
#include <string>

#include "core/fixture.h"
#include "doubles.h"

#include "ds/src/prxio.h"
#include "ds/src/prxop.h"

namespace {

using prxtest::Interp;

class BitopMax : public Interp {
protected:
    void SetUp() override
    {
        Interp::SetUp();
        doubles::reset();
    }
    void TearDown() override
    {
        doubles::reset();
        Interp::TearDown();
    }
    // count characters U+0100, flagged UTF-8.
    SV* wide(int count)
    {
        std::string text;
        for (int i = 0; i < count; i++)
            text += "\xC4\x80";
        SV* sv = sv_new_from_bytes(gcb, text.data(), text.size());
        sv->flags |= SVf_UTF8;
        return sv;
    }
};

TEST_F(BitopMax, Utf8ResultPastTheLargestBufferRunsOutOfMemory)
{
    enum Target { Left, Right, Both, Other };
    struct Case {
        int32_t op;
        Target target;
    } cases[] = {
        {OP_BIT_OR, Left}, {OP_BIT_OR, Right}, {OP_BIT_OR, Both}, {OP_BIT_OR, Other},
        {OP_BIT_XOR, Left}, {OP_BIT_XOR, Right}, {OP_BIT_XOR, Both}, {OP_BIT_XOR, Other},
    };
    for (const Case& c : cases) {
        // Two operands of 40 bytes: or and xor ask for 81 bytes.
        SV* left = wide(20);
        SV* right = c.target == Both ? left : wide(20);
        SV* targ = c.target == Left || c.target == Both ? left : c.target == Right ? right : sv_new_undef(gcb, 0);
        doubles::buffer_max = 64;
        gcb->err.len = 0;
        int32_t code = run([&] { do_string_bitop(gcb, c.op, targ, left, right); });
        doubles::buffer_max = 0;
        EXPECT_EQ(code, 2) << c.op << " " << c.target;
        EXPECT_EQ(err_text(), "Out of memory!\n") << c.op << " " << c.target;
        // An operand that was the target keeps its text.
        if (c.target != Other) {
            EXPECT_EQ(sv_cur(targ), 40u) << c.op << " " << c.target;
            EXPECT_TRUE(targ->flags & SVf_UTF8) << c.op << " " << c.target;
        }
        // Within the bound the same operation gives its result.
        doubles::buffer_max = 128;
        code = run([&] { do_string_bitop(gcb, c.op, targ, left, right); });
        doubles::buffer_max = 0;
        EXPECT_EQ(code, 0) << c.op << " " << c.target;
        EXPECT_EQ(sv_cur(targ), c.op == OP_BIT_XOR ? 20u : 40u) << c.op << " " << c.target;
    }
}

}  // namespace
