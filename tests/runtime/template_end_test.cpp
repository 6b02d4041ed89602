// pack and unpack templates that end where an item still needs something
// (a letter after "/", a count, a modifier): the failure names what is
// missing in words a person can read, and no message carries the byte
// behind the template's end.
#include "runtime/agg_eval_cases.h"

namespace {

class TemplateEnd : public runtime::TextTable {};

TEST_F(TemplateEnd, MessagesNameWhatIsMissing)
{
    const struct {
        const char* text;
        const char* error;   // $@ in full
    } cases[] = {
        {"my @a = unpack('a2/', 'abc'); 1", "Code missing after '/' in unpack.\n"},
        {"my @a = unpack('C/', \"\\2ab\"); 1", "Code missing after '/' in unpack.\n"},
        {"my @a = unpack('C /', \"\\2ab\"); 1", "Code missing after '/' in unpack.\n"},
        {"my @a = unpack('N3/', \"\\1\\0\\0\\0\\2\\0\\0\\0\\3\\0\\0\\0xyz\"); 1", "Code missing after '/' in unpack.\n"},
        {"my @a = unpack('/', 'abc'); 1", "/ must follow a numeric type.\n"},
        {"my @a = unpack('C!', 'a'); 1", "'!' allowed only after types sSiIlL.\n"},
        {"my @a = unpack('(', 'a'); 1", "Invalid type in unpack: '('.\n"},
        {"my $p = pack('n/', 'abc'); 1", "/ must be followed by a*, A* or Z*.\n"},
        {"my $p = pack('n/a', 'abc'); 1", "/ must be followed by a*, A* or Z*.\n"},
        {"my $p = pack('x!', 1); 1", "'!' allowed only after types sSiIlL.\n"},
        {"my $p = pack('(', 1); 1", "Invalid type in pack: '('.\n"},
    };
    for (const auto& c : cases) {
        prxtest::EvalResult r = eval(c.text);
        EXPECT_FALSE(r.defined) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
        EXPECT_EQ(r.error.find('\0'), std::string::npos) << c.text;
    }
}

// Items that may end the template where they stand.
TEST_F(TemplateEnd, ItemsThatMayEndTheTemplate)
{
    const runtime::TextCase cases[] = {
        {"join ',', unpack('C/a*', \"\\2abc\")", "ab"},
        {"join ',', unpack('C2', 'ab')", "97,98"},
        {"join ',', unpack('s!', \"\\1\\0\")", "1"},
        {"join ',', unpack('%', 'abc')", "0"},
        {"length pack('n/a*', 'abc')", "5"},
        {"scalar unpack('C/', \"\\2ab\")", "2"},
    };
    expect_all(cases);
}

}  // namespace
