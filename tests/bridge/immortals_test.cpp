// The immortal yes and no hold what converting their texts to numbers
// gives: construction works their numbers out without the conversion.
#include <string>

#include "life_fixture.h"

namespace {

using prxtest::Life;

TEST_F(Life, ImmortalsHoldTheirTextsConvertedNumbers)
{
    EXPECT_EQ(std::string(gcb->yes_string), "1");
    EXPECT_EQ(std::string(gcb->no_string), "");
    for (SV* immortal : {&gcb->sv_yes, &gcb->sv_no}) {
        uint64_t len = 0;
        std::string text = sv_text(gcb, immortal, &len);
        SV* converted = sv_new_from_bytes(gcb, text.data(), text.size());
        sv_to_double(gcb, converted);
        EXPECT_EQ(sv_type(immortal), sv_type(converted)) << text;
        EXPECT_EQ(immortal->flags & ~SVf_READONLY, converted->flags) << text;
        EXPECT_EQ(sv_nv(immortal), sv_nv(converted)) << text;
        EXPECT_EQ(sv_cur(immortal), sv_cur(converted)) << text;
        EXPECT_TRUE(immortal->flags & SVf_READONLY);
        sv_release(gcb, converted);
    }
    EXPECT_EQ(sv_type(&gcb->sv_yes), uint32_t{SVt_PVNV});
    EXPECT_TRUE(gcb->sv_yes.flags & SVf_NOK);
    EXPECT_EQ(sv_nv(&gcb->sv_yes), 1.0);
    EXPECT_TRUE(gcb->sv_no.flags & SVf_NOK);
    EXPECT_EQ(sv_nv(&gcb->sv_no), 0.0);
}

}  // namespace
