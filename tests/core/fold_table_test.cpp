// The interpreter's case-fold table follows the host's class and case
// tables byte by byte, whatever bytes they mark.
#include <gtest/gtest.h>

#include "ds/src/prxbridge.h"
#include "ds/src/prxtbl.h"
#include "hostsim/hostsim.h"

extern "C" const TOV_Image_Information* mcn_main(void* host, void* module);

namespace {

TEST(FoldTable, FollowsTheHostsTables)
{
    hostsim::Host& h = hostsim::reset();
    // A host that knows a few bytes above ASCII, marks one byte both upper
    // and lower case (as its letter class does), and takes the case class
    // from one ASCII letter.
    h.cclass[0xC4] = HC_UPPER;
    h.lower[0xC4] = 0xE4;
    h.cclass[0xE4] = HC_LOWER;
    h.upper[0xE4] = 0xC4;
    h.cclass[0xDF] = HC_LOWER;   // lower case without an upper case of its own
    h.cclass[0xD0] = HC_ALPHA;   // both: the upper-case rule wins
    h.lower[0xD0] = 0xF0;
    h.upper[0xD0] = 0x01;
    h.cclass[uint8_t{'Q'}] = HC_PUNCT;      // a letter the host marks neither case maps to itself
    h.cclass[0xFF] = HC_UPPER;
    h.lower[0xFF] = 0x00;
    mcn_main(&h.vec, nullptr);
    PERLGCB* gcb = interp_alloc();
    ASSERT_NE(gcb, nullptr);
    ASSERT_EQ(init_table_block(gcb), 0u);
    rexhost_build_fold(gcb);

    struct Case {
        uint8_t byte;
        uint8_t folded;
    };
    for (Case c : {Case{'A', 'a'}, Case{'z', 'Z'}, Case{'P', 'p'}, Case{'Q', 'Q'}, Case{'q', 'Q'}, Case{'0', '0'},
                   Case{0x00, 0x00}, Case{0x0F, 0x0F}, Case{0x10, 0x10}, Case{0x7F, 0x7F}, Case{0xC4, 0xE4},
                   Case{0xE4, 0xC4}, Case{0xDF, 0xDF}, Case{0xD0, 0xF0}, Case{0xC5, 0xC5}, Case{0xFF, 0x00}})
        EXPECT_EQ(gcb->fold_table[c.byte], c.folded) << "byte " << int(c.byte);
    // Every other byte: the host's ASCII letters swap case, the rest stay.
    for (int b = 0; b < 256; b++) {
        if (b >= 0x80 || b == 'Q' || b == 'q')
            continue;
        int want = b >= 'A' && b <= 'Z' ? b + 32 : b >= 'a' && b <= 'z' ? b - 32 : b;
        EXPECT_EQ(gcb->fold_table[b], want) << "byte " << b;
    }
    interp_free(gcb);
    hostsim::reset();
}

}  // namespace
