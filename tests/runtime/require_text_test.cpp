// Program texts of require and do FILE evaluated whole: the version checks,
// the @INC walk with its messages, code hooks that feed a file's text
// through a filter sub, %INC, and do FILE of a file that cannot be opened.
#include "runtime/agg_eval_cases.h"

namespace {

using Case = runtime::TextCase;

class RequireText : public runtime::TextTable {};

// A hook that answers every name with the text of one line, fed by a filter
// sub that hands out the line once.
std::string hooked(const std::string& line, const std::string& rest)
{
    return "@INC = (sub { my @l = (\"" + line + "\\n\"); return sub { $_ = shift @l; defined $_ ? 1 : 0 } }); " + rest;
}

TEST_F(RequireText, VersionsUpToTheRunningOneAreSatisfied)
{
    const Case cases[] = {
        {"require 5.006", "1"},
        {"require 5.006001", "1"},
        {"require 5", "1"},
        {"require v5.6.1", "1"},
        {"require v5.6.0", "1"},
        {"require v4.99.99", "1"},
    };
    expect_all(cases);
}

TEST_F(RequireText, LaterVersionsDie)
{
    const Case cases[] = {
        {"eval { require 5.006002 }; $@", "Perl v5.6.2 required--this is only v5.6.1, stopped.\n"},
        {"eval { require 5.6 }; $@",
         "Perl v5.600.0 required--this is only v5.6.1, stopped (did you mean v5.6.0?).\n"},
        {"eval { require 6 }; $@", "Perl v6.0.0 required--this is only v5.6.1, stopped (did you mean v6.0.0?).\n"},
        {"eval { require 5.007 }; $@", "Perl v5.7.0 required--this is only v5.6.1, stopped.\n"},
        {"eval { require v5.6.2 }; $@", "Perl v5.6.2 required--this is only v5.6.1, stopped.\n"},
        {"eval { require v5.7 }; $@", "Perl v5.7.0 required--this is only v5.6.1, stopped.\n"},
    };
    expect_all(cases);
}

TEST_F(RequireText, FilesThatCannotBeFoundDie)
{
    const Case cases[] = {
        {"eval { require No::Such }; $@ =~ m{^Can't locate No/Such.pm in \\@INC \\(\\@INC contains: } ? 'y' : $@", "y"},
        {"@INC = (); eval { require No::Such }; $@", "Can't locate No/Such.pm in @INC (@INC contains:).\n"},
        {"@INC = ('d1', 'd2'); eval { require 'a.pl' }; $@", "Can't locate a.pl in @INC (@INC contains: d1 d2).\n"},
        {"@INC = (); eval { require 'x.ph' }; $@", "Can't locate x.ph in @INC (did you run h2ph?) (@INC contains:).\n"},
        {"@INC = (); eval { require 'x.h' }; $@",
         "Can't locate x.h in @INC (change .h to .ph maybe?) (did you run h2ph?) (@INC contains:).\n"},
        {"eval { require '/no/such/file.pl' }; $@", "Can't locate /no/such/file.pl.\n"},
        {"eval { require './no_such_file.pl' }; $@", "Can't locate ./no_such_file.pl.\n"},
        {"eval { require '' }; $@", "Null filename used.\n"},
        {"eval { require No::Such }; exists $INC{'No/Such.pm'} ? 'in' : 'out'", "out"},
    };
    expect_all(cases);
}

TEST_F(RequireText, AKnownNameIsNotLoadedAgain)
{
    const std::string once = hooked("1;", "require Once; $INC{'Once.pm'} = 'kept'; require Once; $INC{'Once.pm'}");
    const Case cases[] = {
        {"$INC{'Known.pm'} = 'x'; @INC = (); require Known", "1"},
        {once.c_str(), "kept"},
    };
    expect_all(cases);
}

TEST_F(RequireText, HooksFeedTheFileText)
{
    const std::string defines = hooked("sub hi { 42 } 1;", "require Hi; hi()");
    const std::string recorded = hooked("1;", "require Rec; $INC{'Rec.pm'} =~ m{^/loader/0x[0-9a-f]+/Rec.pm$} ? 'y' : $INC{'Rec.pm'}");
    const std::string value = hooked("2 + 3;", "do 'five.pl'");
    const std::string skipped = "@INC = (sub { return }, sub { my @l = (\"7;\\n\"); "
                                "sub { $_ = shift @l; defined $_ ? 1 : 0 } }); require Second";
    const std::string args = "my @seen; @INC = (sub { push @seen, ref($_[0]), $_[1]; return }); "
                             "eval { require Some::Mod }; join ',', @seen";
    const Case cases[] = {
        {defines.c_str(), "42"},
        {recorded.c_str(), "y"},
        {value.c_str(), "5"},
        {skipped.c_str(), "7"},
        {args.c_str(), "CODE,Some/Mod.pm"},
    };
    expect_all(cases);
}

// A filter sub that replaces or undefines *_ feeds nothing more through
// it: *_ and its scalar are put back after each call, and the buffer the
// sub was given is neither released nor written after the sub let it go.
TEST_F(RequireText, AFilterSubThatReplacesItsVariable)
{
    const std::string undefines = "$_ = 'U'; my $n = 0; @INC = (sub { return sub { undef *_; $n++ < 1 ? 1 : 0 } }); "
                                  "eval { require Gone }; $@ . $_";
    const std::string replaces = "$_ = 'U'; our $q = 'Q'; my $n = 0; @INC = (sub { return sub { *_ = *q; "
                                 "$_ = \"1;\" if $n++ < 1; $n < 2 ? 1 : 0 } }); eval { require Elsewhere }; "
                                 "join ',', $@, $q, $_";
    const std::string feeds = "my $n = 0; @INC = (sub { return sub { $_ = \"sub six { 6 } 1;\" if $n++ < 1; "
                              "my $r = $n < 2 ? 1 : 0; *_ = *z; $r } }); require Six; six()";
    const Case cases[] = {
        {undefines.c_str(), "Gone.pm did not return a true value.\nU"},
        {replaces.c_str(), "Elsewhere.pm did not return a true value.\n,1;,U"},
        {feeds.c_str(), "6"},
    };
    expect_all(cases);
}

// A filter sub's answer is read as the number it is: one past 32 bits says
// that text came when it is positive, an error when it is negative, and is
// never cut to the end or an error by its low bits.
TEST_F(RequireText, AFilterSubsStatusPastThirtyTwoBits)
{
    const struct {
        const char* status;
        const char* value;
    } statuses[] = {
        {"2147483648", "8|"},
        {"4294967296", "8|"},
        {"1e10", "8|"},
        {"-4294967297", "|Big.pm did not return a true value.\n"},
    };
    for (const auto& c : statuses) {
        const std::string text = "delete $INC{'Big.pm'}; my $n = 0; @INC = (sub { return sub { $_ = \"8;\\n\"; "
                                 "$n++ < 1 ? " + std::string(c.status) + " : 0 } }); my $r = eval { require Big }; "
                                 "\"$r|$@\"";
        const Case cases[] = {{text.c_str(), c.value}};
        expect_all(cases);
    }
}

// A filter sub that leaves something other than a string in its buffer (a
// number, a reference, a glob, undef) feeds the string form of it, in every
// construct that reads on to the next line.
TEST_F(RequireText, AFilterSubFeedsTheStringFormOfWhatItLeaves)
{
    const auto lines = [](const std::string& list, const char* name) {
        return "delete $INC{'" + std::string(name) + ".pm'}; my @l = (" + list +
               "); @INC = (sub { return sub { return 0 unless @l; $_ = shift @l; 1 } }); "
               "my $r = eval { require " + name + " }; \"$r|$@\"";
    };
    const std::string quoted = lines("\"q{a\\n\", 42, \"}\\n\"", "Q1");
    const std::string document = lines("\"my \\$s = <<E;\\n\", 42, \"\\n\", \"E\\n\", \"\\$s;\\n\"", "Q2");
    const std::string format = lines("\"format F =\\n\", [1], \"\\n\", \".\\n\", \"'made';\\n\"", "Q3");
    const std::string glob = lines("\"1 .\\n\", *main::x, \";\\n\"", "Q4");
    const std::string nothing = lines("\"2 +\\n\", undef, \"3;\\n\"", "Q5");
    const Case cases[] = {
        {quoted.c_str(), "a\n42|"},
        {document.c_str(), "42\n|"},
        {format.c_str(), "made|"},
        {glob.c_str(), "1*main::x|"},
        {nothing.c_str(), "5|"},
    };
    expect_all(cases);
}

TEST_F(RequireText, AFileMustEndTrue)
{
    const std::string zero = hooked("0;", "eval { require Zero }; $@ . (exists $INC{'Zero.pm'} ? 'in' : 'out')");
    const Case cases[] = {
        {zero.c_str(), "Zero.pm did not return a true value.\nout"},
    };
    expect_all(cases);
}

TEST_F(RequireText, DoFileOfAMissingFileIsUndefined)
{
    const Case cases[] = {
        {"defined(do 'no_such_file.pl') ? 'd' : 'u'", "u"},
        {"@INC = (); defined(do 'no_such_file.pl') ? 'd' : 'u'", "u"},
        {"my $r = do '/no/such/file.pl'; (defined $r ? 'd' : 'u') . $@", "u"},
    };
    expect_all(cases);
}

}  // namespace
