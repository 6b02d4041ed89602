// Program texts of the pattern ops whose match starts after the subject's
// beginning (a pos value, //g, s///g, split), and of back-references after
// failed tries: the answers are those of a match from the beginning.
#include <string>
#include <vector>

#include "runtime/agg_eval_cases.h"

namespace {

using Case = runtime::TextCase;

class PatText : public runtime::TextTable {};

// The engine's match (the interpreter's own exec hook) through a hook of
// the test's own: the pattern ops' scans in an interpreter with this hook
// set up each match by the engine's re_exec.
int32_t (*engine_exec)(PERLGCB*, re_compiled*, const char*, const char*, const char*, int32_t, SV*, void*,
                       uint32_t) = nullptr;
int32_t exec_through_hook(PERLGCB* gcb, re_compiled* rx, const char* start, const char* end, const char* begin,
                          int32_t min_end, SV* sv, void* data, uint32_t flags)
{
    return engine_exec(gcb, rx, start, end, begin, min_end, sv, data, flags);
}

// ^, \A and \b inside a lookbehind see the subject from its beginning,
// whether the op's own start or the finder's moved on.
TEST_F(PatText, LookbehindsFromALaterStart)
{
    const Case cases[] = {
        {"$_ = 'abc'; pos($_) = 1; /(?<=^a)b/g ? pos($_) : -1", "2"},
        {"$_ = 'abc'; pos($_) = 1; /(?<!^a)b/g ? pos($_) : -1", "-1"},
        {"$_ = 'abc'; pos($_) = 1; /(?<=\\Aa)b/g ? pos($_) : -1", "2"},
        {"$_ = 'abc'; pos($_) = 1; /(?<=\\ba)b/g ? pos($_) : -1", "2"},
        {"$_ = 'abc'; pos($_) = 1; /(?<=\\Ba)b/g ? pos($_) : -1", "-1"},
        {"my $x = 'aXaX'; $x =~ s/(?<=^a)X/Y/g; $x", "aYaX"},
        {"my $x = 'aXaX'; $x =~ s/(?<!^a)X/Y/g; $x", "aXaY"},
        {"my $x = 'a b'; $x =~ s/(?<=\\ba) /_/g; $x", "a_b"},
        {"join ',', 'aXaX' =~ /(?<=^a)X/g", "X"},
        {"join '|', split /(?<=^a)X/, 'aXaX'", "a|aX"},
        {"join '|', split /(?<=\\ba)X/, 'aXaX'", "a|aX"},
    };
    expect_all(cases);
}

TEST_F(PatText, BackReferencesAfterFailedTries)
{
    const Case cases[] = {
        {"'aaaa' =~ /(?:(a+)\\1){2}/ ? \"$&|$1\" : 'none'", "aaaa|a"},
        {"'axay' =~ /(?:(a)x|.)+/ ? \"$&|$1|\" . $-[1] : 'none'", "axay|a|0"},
        {"'abxabd' =~ /(?:(ab)*[x]|\\1d)+/ ? \"$&|$1\" : 'none'", "abxabd|ab"},
        {"'caa' =~ /(?:(a)b|(.))+\\1/ ? $& : 'none'", "none"},
        {"'aa' =~ /(?!(a)b)a\\1/ ? $& : 'none'", "none"},
    };
    expect_all(cases);
}

// A match that fails leaves the groups of the pattern's last match as they
// were, whatever its attempts wrote: the same op over another subject, the
// failing last round of a //g loop or list, s/// and s///g, and a qr object
// taken whole by two ops.
TEST_F(PatText, FailedMatchLeavesTheLastMatchsGroups)
{
    const Case cases[] = {
        {R"(my @r; for my $t ("xab", "xac") { $t =~ /(a|z)(b|d)/; push @r, "$1$2:$-[0]:$+[1]:$&:$+" } "@r")",
         "ab:1:2:ab:b ab:1:2:ab:b"},
        {R"(my @r; for my $t ("xab", "xa", "ab") { $t =~ /(a)(b)/; push @r, "$1$2$-[0]$+[2]" } "@r")",
         "ab13 ab13 ab02"},
        {R"($_ = "a1b2c3"; my $n = 0; $n++ while /([a-z])(\d)/g; "$n $1$2 $-[0] $+[0] $+")", "3 c3 4 6 3"},
        {R"($_ = "a1b2c3x"; my @l = /([a-z])(\d)/g; "@l|$1$2:$-[0]:$+[0]")", "a 1 b 2 c 3|c3:4:6"},
        {R"($_ = "a1b2c3x"; s/([a-z])(\d)/-/g; "$_|$1$2:$-[1]")", "---x|c3:4"},
        {R"(my @r; for my $t (my @s = ("ab", "ac")) { $t =~ s/(a)(b)/$2$1/; push @r, "$1$2:$t" } "@r")",
         "ab:ba ab:ac"},
        {R"(my $r = qr/(a)(b)/; "xab" =~ $r; "xac" =~ $r; "$1$2:$-[0]:$&")", "ab:1:ab"},
        {R"(my @r; for my $t ("aXb", "aYb") { $t =~ /(?<=a)(X)(?=b)/; push @r, "$1$-[1]" } "@r")", "X1 X1"},
    };
    expect_all(cases);
}

// A run-time pattern's text is compiled again when its kind changes, not
// only its bytes: the same two bytes are one wide character as UTF-8 text
// and two characters as bytes (which a wide character is not), and a byte
// text after a UTF-8 one is read as bytes. The same holds where the pattern
// is a qr object's, an operand of split or of s///, and for the empty
// pattern standing for the last one (or, before any match, for the empty
// match). Nothing is logged (a byte text compiled as UTF-8 would be
// malformed).
TEST_F(PatText, RunTimeTextOfAnotherKindIsCompiledAgain)
{
    const Case cases[] = {
        {R"(my @r; for my $p ("\xc4\xac", chr(300)) { push @r, (chr(300) =~ /$p/ ? length($&) : 'no') } "@r")", "no 1"},
        {R"(my @r; for my $p (chr(300), "\xc4\xac") { push @r, (chr(300) =~ /$p/ ? length($&) : 'no') } "@r")", "1 no"},
        {R"(my @r; for my $p ("\xc4\xac", chr(300)) { push @r, ((chr(300) x 2) =~ /^$p+$/ ? 1 : 0) } "@r")", "0 1"},
        {R"(my @r; for my $p (chr(300), "\xe9") { my $s = "\xe9"; push @r, ($s =~ /$p/ ? 1 : 0) } "@r")", "0 1"},
        {R"(my @r; for my $p (chr(300), "\xe9") { push @r, scalar(my @f = split /$p/, "a\xe9b") } "@r")", "1 2"},
        {R"(my @r; for my $p (chr(300), "\xe9") { (my $s = "a\xe9b") =~ s/$p/-/; push @r, $s } join '|', @r)",
         "a\xe9" "b|a-b"},
        {R"(my @r; for my $p ("\xc4\xac", chr(300)) { chr(300) =~ /$p/; push @r, (chr(300) =~ // ? length($&) : 'no') } "@r")",
         "0 1"},
        {R"(my @r; for my $q (qr/\xc4\xac/, qr/${\ chr(300)}/) { push @r, (chr(300) =~ $q ? length($&) : 'no') } "@r")",
         "no 1"},
        {R"(my @r; for my $p (qr/${\ chr(300)}/, "\xc4\xac") { push @r, (chr(300) =~ /$p/ ? length($&) : 'no') } "@r")",
         "1 no"},
        // Under `use utf8` every text of the op is UTF-8.
        {R"(BEGIN { $^H |= 0x800000 } my @r; for my $p ("\xc4\xac", chr(300)) { push @r, (chr(300) =~ /$p/ ? length($&) : 'no') } "@r")",
         "1 1"},
    };
    expect_all(cases);
    EXPECT_EQ(err_text(), "");
}

// A match that keeps no copy of its subject (a //g match, with no match
// variable in the program when it was compiled) reads its groups in the
// subject's own buffer. Once the subject is undefined, freed, cut short or
// given a new buffer, its match variables read as unset groups (undef,
// length 0) and never the buffer that was; a subject that keeps its buffer
// reads on. The readers are compiled after the match (a string eval), as a
// program that names them only later would. Each case runs in an
// interpreter of its own: once compiled, a match variable makes every later
// match keep a copy.
TEST_F(PatText, MatchVariablesOfASubjectThatIsGone)
{
    const char* const readers =
        "; my $t = 'q' x 500; eval q{join '|', map { defined($_) ? $_ : 'u' } $1, $&, $`, $', $+,"
        " length($1), length($&), length($`), length($'), join(',', @-), join(',', @+)}";
    const char* const kept = "b|ab|x|y|b|1|2|1|1|1,2|3,3";
    const char* const gone = "u|u|u|u|u|0|0|0|0|1,2|3,3";
    struct Row {
        const char* program;
        const char* want;
        bool or_kept;  // the buffer may also have grown in place, with its text
    } rows[] = {
        {"my $s = 'xaby'; $s =~ /a(b)/g", kept, false},
        {"my $s = 'xaby'; $s =~ /a(b)/g; undef $s", gone, false},
        {"my $s = 'xaby'; $s =~ /a(b)/g; $s = 'zz'", gone, false},
        {"my $s = 'xaby'; $s =~ /a(b)/g; chop $s", gone, false},
        {"my $s = 'xaby'; $s =~ /a(b)/g; $s = [1]", gone, false},
        {"my $s = ['xaby']; $s->[0] =~ /a(b)/g; undef $s", gone, false},
        {"my %h = (k => 'xaby'); $h{k} =~ /a(b)/g; delete $h{k}", gone, false},
        {"my $s = 'xaby'; $s =~ /a(b)/g; $s .= 'z' x 5000", gone, true},
    };
    for (const Row& r : rows) {
        TearDown();
        SetUp();
        prxtest::EvalResult got = eval(std::string(r.program) + readers);
        EXPECT_EQ(got.error, "") << r.program;
        if (r.or_kept && got.value == kept)
            continue;
        EXPECT_EQ(got.value, r.want) << r.program;
    }
}

// A substitution whose replacement dies gives the copy of its subject back
// to the pattern, which a qr object shares with an earlier match that is
// the last successful one again after the eval: its $1 reads the copy.
TEST_F(PatText, SubstitutionUnwoundByADieLeavesItsCopy)
{
    const Case cases[] = {
        {"my $q = qr/a(b)/; 'xaby' =~ $q; eval { (my $t = 'zabz') =~ s/$q/die \"x\\n\"/e }; my $u = 'q' x 300;"
         " defined $1 ? \"$1 $@\" : 'u'",
         "b x\n"},
        {"my $q = qr/a(b)/; 'xaby' =~ $q; eval { (my $t = 'zabz') =~ s/$q/die \"x\\n\"/ge }; my $u = 'q' x 300;"
         " defined $1 ? \"$1 $@\" : 'u'",
         "b x\n"},
    };
    expect_all(cases);
}

// A studied subject answers as an unstudied one in every op: the study
// tables' walk starts afresh at each match, serves only the value's own
// string (not the copy a substitution goes on in), and finds a substring
// that must end the subject only there. Studying leaves pos as it was.
// At line starts the finder is asked again from each line, over lines that
// each hold the rare byte of a check that stands only at the end: the walk
// goes on from the last line's answer rather than from the first of those
// bytes at each line. Within one call, each check hit that a missing other
// substring rules out restarts the search past it: the walk goes on from
// that hit too (the op's own call keeps no walk for the finder), whether
// the start is anchored at a line, at the subject's start or nowhere. And
// each match of //g searches from further on: its walk, afresh, would
// pass every place of the rare byte before it (in the finder and in the
// attempts at the hits of a substring at a bounded offset).
TEST_F(PatText, StudiedSubjectsAnswerAsUnstudied)
{
    const Case cases[] = {
        {"$_ = 'abab'; study $_; s/b/<>/g; $_", "a<>a<>"},
        {"$_ = 'abcabcabc'; study $_; s/c/<>/g; $_", "ab<>ab<>ab<>"},
        {"$_ = 'abab'; study $_; s/(b)/<$1>/g; $_", "a<b>a<b>"},
        {"$_ = 'aba'; study $_; s/($)/<>/g; $_", "aba<>"},
        {"$_ = \"ab\\nab\"; study $_; s/(b$)/<$1>/mg; $_", "a<b>\na<b>"},
        {"$_ = 'abab'; study $_; my $n = 0; s/b/$n++/ge; \"$_ $n\"", "a0a1 2"},
        {"$_ = 'abab'; study $_; my @r; push @r, pos while /b/g; \"@r\"", "2 4"},
        {"my $s = 'abc'; study $s; defined pos($s) ? pos($s) : 'undef'", "undef"},
        {"my $s = 'abc'; $s =~ /b/g; study $s; pos($s)", "2"},
        {"my $s = 'abc'; study $s; $s =~ /c/g; study $s; pos($s)", "3"},
        {"$_ = 'abab'; study $_; join ',', /(b)/g", "b,b"},
        {"$_ = 'abab'; study $_; join '|', split /b/", "a|a"},
        {"$_ = 'abab'; study $_; join '|', split /(b)/", "a|b|a|b"},
        {"my $s = \",\\na   \"; study $s; $s =~ /a*$/ ? \"$-[0]-$+[0]\" : 'no'", "6-6"},
        {"my $s = \"b\\na\"; study $s; $s =~ /x*\\z/ ? \"$-[0]-$+[0]\" : 'no'", "3-3"},
        {"my $s = \"ab\\nab\"; study $s; $s =~ /b$/ ? $-[0] : 'no'", "4"},
        {"my $s = \"ab\\nab\"; study $s; $s =~ /b$/m ? $-[0] : 'no'", "1"},
        {"my $s = \"ab\\nab\\n\"; study $s; $s =~ /b$/ ? $-[0] : 'no'", "4"},
        {"my $s = \"\\n \"; study $s; $s =~ /x*\\Z\\Z/m ? \"$-[0]-$+[0]\" : 'no'", "2-2"},
        {"my $s = \"a\\nb\"; study $s; $s =~ /\\n?$/m ? \"$-[0]-$+[0]\" : 'no'", "1-1"},
        {"my $s = \"xQ\\n\" x 200000 . 'ENDQ'; study $s; $s =~ /^x.*?ENDQ/m ? \"$-[0]-$+[0]\" : 'no'", "no"},
        {"my $s = \"xQ\\n\" x 200000 . 'xENDQ'; study $s; $s =~ /^x.*?ENDQ/m ? \"$-[0]-$+[0]\" : 'no'",
         "600000-600005"},
        {"my $s = \"xQ\\nENDQ\\n\" x 100000 . 'xENDQ'; study $s; $s =~ /^x.*?ENDQ/m ? \"$-[0]-$+[0]\" : 'no'",
         "800000-800005"},
        {"my $s = \"yENDQ\\n\" x 200000 . 'xENDQ'; study $s; $s =~ /^x.*?ENDQ/m ? \"$-[0]-$+[0]\" : 'no'",
         "1200000-1200005"},
        {"my $s = \"yENDQ\\n\" x 200000 . 'xENDQ'; study $s; $s =~ /^x.*?ENDQ/ ? \"$-[0]-$+[0]\" : 'no'", "no"},
        {"my $s = \"yENDQ\\n\" x 200000 . 'xENDQ'; study $s; $s =~ /x.*?ENDQ/ ? \"$-[0]-$+[0]\" : 'no'",
         "1200000-1200005"},
        {"my $s = \"yENDQ\\n\" x 200000 . 'x'; study $s; $s =~ /^ENDQ.*?x$/m ? \"$-[0]-$+[0]\" : 'no'", "no"},
        {"my $s = \"yENDQ\\n\" x 200000; study $s; my @p; push @p, $-[0] while $s =~ /x?ENDQ/g; \"@p[0, -1] \" . @p",
         "1 1199995 200000"},
        {"my $s = \"yENDQ\\n\" x 200000; study $s; my @p; push @p, $-[0] while $s =~ /ENDQ\\n?y/g; \"@p[0, -1] \" . @p",
         "1 1199989 199999"},
    };
    expect_all(cases);
}

// Runs of classes before a literal, where the driver tries only the
// starts that can reach a hit of the literal: the places of //g's matches,
// a word that ends in the literal, s///g, split, a start at pos, subjects
// of UTF-8 text and of bytes above 0x7F, a qr object interpolated, /m,
// a case-blind class, and a group after the literal.
TEST_F(PatText, RunsBeforeALiteral)
{
    const Case cases[] = {
        {"$_ = 'a Holmes b, c  Holmes d'; my @r; push @r, \"$-[0]-$+[0]\" while /\\w+\\s+Holmes\\s+\\w+/g; \"@r\"",
         "0-10 12-23"},
        {"my $s = 'an inn in London'; join ',', $s =~ /\\b\\w+n\\b/g", "an,inn,in,London"},
        {"my $s = 'run, ran! win'; $s =~ s/\\b\\w+n\\b/<$&>/g; $s", "<run>, <ran>! <win>"},
        {"join '|', split /[a-z]+:\\/\\//, 'see http://x or ftp://y'", "see |x or |y"},
        {"$_ = 'ab Holmes cd Holmes ef'; pos($_) = 4; /\\w+\\s+Holmes/g ? \"$-[0]-$+[0]\" : 'none'", "10-19"},
        {"my $s = \"\\x{100} ab Holmes\"; $s =~ /[a-z]+ +Holmes/ ? \"$-[0]-$+[0]\" : 'none'", "2-11"},
        {"my $s = \"\\xe9t\\xe9 ab Holmes\"; $s =~ /[a-z]+ +Holmes/ ? \"$-[0]-$+[0]\" : 'none'", "4-13"},
        {"my $r = qr/\\s+Holmes/; 'said  Holmes' =~ /\\w+$r/ ? $& : 'none'", "said  Holmes"},
        {"\"ab x\\ncd x\\n\" =~ /\\w+\\s+x$/m ? \"$-[0]-$+[0]\" : 'none'", "0-4"},
        {"'A HOLMES' =~ /(?i:[a-z]+) +HOLMES/ ? \"$-[0]-$+[0]\" : 'none'", "0-8"},
        {"'x ab12:cd' =~ /[a-z]+\\d+:(\\w+)/ ? \"$&|$1|$-[0]|$-[1]\" : 'none'", "ab12:cd|cd|2|7"},
    };
    expect_all(cases);
}

// A constant replacement that /g writes over the subject in place would
// leave behind each edit the bytes a later round reads before its start:
// a pattern that reads there (^ under /m or $*, besides the lookbehinds and
// \b) builds a new string. The matches are those of the match op.
TEST_F(PatText, GlobalEditsInPlaceReadNothingOverwritten)
{
    const Case cases[] = {
        {"$_ = \"a\\na\"; s/\\n|^a/-/mg; $_", "---"},
        {"$_ = \"a\\na\"; scalar(() = /\\n|^a/mg)", "3"},
        {"$_ = \"ab\\nab\"; s/b\\n|^a//mg; $_", "b"},
        {"$_ = \"a\\naa\\na\"; s/\\n|^a/-/mg; $_", "---a--"},
        {"$_ = \"a\\na\"; $* = 1; s/\\n|^a/-/g; $* = 0; $_", "---"},
        {"$_ = \"a\\na\"; s/^a/-/m; $_", "-\na"},
        {"$_ = 'a a'; s/ |\\ba/-/g; $_", "---"},
        {"$_ = 'a,a'; s/,|(?<=,)a/-/g; $_", "a--"},
    };
    expect_all(cases);
}

// A replacement that reads the match (its groups, $&, @- and @+) is built
// again for each round of s///g, not once from the match before the op.
TEST_F(PatText, ReplacementsThatReadTheMatchFollowEachRound)
{
    const Case cases[] = {
        {R"("xyz" =~ /y/; my $s = "abcabc"; $s =~ s/b/<$-[0]>/g; $s)", "a<1>ca<4>c"},
        {R"("xyz" =~ /y/; my $s = "abcabc"; $s =~ s/b/<$+[0]>/g; $s)", "a<2>ca<5>c"},
        {R"("xyz" =~ /(y)/; my $s = "abcabc"; $s =~ s/(b)/<$-[1]:$+[1]>/g; $s)", "a<1:2>ca<4:5>c"},
        {R"("xyz" =~ /(y)/; my $s = "abcabc"; $s =~ s/(b)(c)/<$-[2]$1>/g; $s)", "a<2b>a<5b>"},
        {R"("xyz" =~ /y/; my $s = "abcab"; $s =~ s/b/<$&$`>/g; $s)", "a<ba>ca<babca>"},
    };
    expect_all(cases);
}

// The matches of a //g list, of split and of s///g (in place, and built)
// are one scan of the engine's each: they answer as matches set up each
// by re_exec alone, over subjects of thousands of bytes too, with the
// shortcuts on and off.
TEST_F(PatText, ScansAnswerAsEachMatchAlone)
{
    const char* patterns[] = {"\\w+", "[a-z]+ing", "\\b\\w+n\\b", "Holmes|Watson", "(?:ab|cd)+", "\\s*,\\s*",
                              "x*", "\\b", "(\\w)(\\w)?", "(?m)^\\w+", "\\d+$", "(?<=a)b", "e.{0,5}o", "[ \\t]+$"};
    const std::string line = "The ab cd Holmes ran, Watson running.  abab 12 , cdab\\n  zing aa eo aeiou\\t ";
    std::vector<std::string> texts;
    for (const char* p : patterns) {
        for (const std::string& subject : {"\"" + line + "\"", "\"" + line + "\" x 60"}) {
            const std::string set = "my $t = " + subject + "; ";
            texts.push_back(set + "join '|', map { defined($_) ? $_ : 'u' } $t =~ /" + p + "/g");
            texts.push_back(set + "join '|', map { defined($_) ? $_ : 'u' } split /" + p + "/, $t");
            texts.push_back(set + "(my $u = $t) =~ s/" + p + "/-/g; $u");
            texts.push_back(set + "(my $u = $t) =~ s/" + p + "/<..>/g; $u");
        }
    }
    engine_exec = gcb->re_hook_exec;
    for (bool off : {false, true}) {
        gcb->re_shortcuts_off = off;
        for (const std::string& text : texts) {
            gcb->re_hook_exec = exec_through_hook;
            prxtest::EvalResult each = eval(text);
            gcb->re_hook_exec = engine_exec;
            prxtest::EvalResult scanned = eval(text);
            EXPECT_TRUE(each.defined) << text << each.error;
            EXPECT_EQ(scanned.value, each.value) << text << (off ? ", shortcuts off" : "");
            EXPECT_EQ(scanned.error, each.error) << text;
        }
    }
    gcb->re_shortcuts_off = false;
}

// The warnings of a pattern's compile come to the warn hook in the order
// they arise, and all before the compile's error or code the compile runs:
// the parser's and a number scan's (of both passes, and again in the UTF-8
// form a wide \x makes), a malformed character's, the optimiser's. A
// warning made fatal, or a hook that dies, ends the compile with its own
// message. A hook may compile and match another pattern while the first
// compiles.
TEST_F(PatText, CompileWarningsInOrderBeforeTheError)
{
#define COLLECT "my $w = ''; local $SIG{__WARN__} = sub { $w .= 'W:' . shift }; local $^W = 1; "
#define FATAL "BEGIN { ${^WARNING_BITS} = \"\\0\\0\\0\\0\\xC0\\0\\0\\0\\0\\0\\0\\0\" } "
    const Case cases[] = {
        {COLLECT "my $p = '\\q\\y(?<=a+)'; eval { qr/$p/ }; \"$w|$@\"",
         "W:Unrecognized escape \\q passed through before HERE mark in regex m/\\q << HERE \\y(?<=a+)/.\n"
         "W:Unrecognized escape \\y passed through before HERE mark in regex m/\\q\\y << HERE (?<=a+)/.\n"
         "|Variable length lookbehind not implemented before HERE mark in regex m/\\q\\y(?<=a+) << HERE /.\n"},
        {"local $SIG{__WARN__} = sub { die \"hook: $_[0]\" }; local $^W = 1; my $p = '\\q\\y(?<=a+)';"
         " eval { qr/$p/ }; $@",
         "hook: Unrecognized escape \\q passed through before HERE mark in regex m/\\q << HERE \\y(?<=a+)/.\n"},
        {COLLECT "my $p = '\\q\\y(?<=a+)'; eval q{" FATAL "qr/$p/ }; \"$w|$@\"",
         "|Unrecognized escape \\q passed through before HERE mark in regex m/\\q << HERE \\y(?<=a+)/.\n"},
        {COLLECT "my $p = '\\08(?:)*(?<=a+)'; eval { qr/$p/ }; \"$w|$@\"",
         "W:Illegal octal digit '8' ignored.\nW:Illegal octal digit '8' ignored.\n"
         "W:(?:)* matches null string many times before HERE mark in regex m/\\08(?:)* << HERE (?<=a+)/.\n"
         "|Variable length lookbehind not implemented before HERE mark in regex m/\\08(?:)*(?<=a+) << HERE /.\n"},
        {COLLECT "my $p = '\\x{fffffffff}\\q(?<=a+)'; eval { qr/$p/ }; \"$w|$@\"",
         "W:Hexadecimal number > 0xffffffff non-portable.\nW:Hexadecimal number > 0xffffffff non-portable.\n"
         "W:Hexadecimal number > 0xffffffff non-portable.\n"
         "W:Unrecognized escape \\q passed through before HERE mark in regex m/\\x{fffffffff}\\q << HERE (?<=a+)/.\n"
         "|Variable length lookbehind not implemented before HERE mark in regex m/\\x{fffffffff}\\q(?<=a+) << HERE /.\n"},
        {COLLECT "my $p = '\\qa\\b{2,3}[xy]|b'; my $r = qr/$p/; $w",
         "W:Unrecognized escape \\q passed through before HERE mark in regex m/\\q << HERE a\\b{2,3}[xy]|b/.\n"
         "W:Quantifier unexpected on zero-length expression before HERE mark in regex m/\\qa\\b{2,3}[xy]|b << HERE /.\n"},
        {COLLECT "my $p = pack('U0C*', 0x5C, 0x71, 0x5B, 0xED, 0xA0, 0x80, 0x5D, 0x5C, 0x79); my $r = qr/$p/; $w",
         "W:Malformed UTF-8 character (UTF-16 surrogate 0xd800) in regexp compilation.\n"
         "W:Unrecognized escape \\q passed through before HERE mark in regex m/\\q << HERE [\xED\xA0\x80]\\y/.\n"
         "W:Malformed UTF-8 character (UTF-16 surrogate 0xd800) in regexp compilation.\n"
         "W:Unrecognized escape \\y passed through before HERE mark in regex m/\\q[\xED\xA0\x80]\\y << HERE /.\n"},
        // Unicode's case table is made mid-compile (here it cannot be):
        // what is held goes first.
        {COLLECT "my $p = \"\\\\08\\x{100}\"; eval { qr/$p/i };"
         " \"$w|\" . ($@ =~ /^Can't locate utf8\\.pm/ ? 'no table' : $@)",
         "W:Illegal octal digit '8' ignored.\n|no table"},
        {"my $n = 0; my $w = ''; local $SIG{__WARN__} = sub { $n++; my $t = \"(x)$n+\"; my $r = qr/$t/;"
         " $w .= '[' . (\"ax${n}qq\" =~ $r ? $& : '-') . ']' . shift }; local $^W = 1;"
         " my $p = '[a\\q](b)+\\y(c|d)*'; my $r = qr/$p/; ('abbbycd' =~ $r ? \"$&|$1|$2\" : 'no') . \"|$w\"",
         "abbbycd|b|d|[x1]Unrecognized escape \\q in character class passed through before HERE mark in regex"
         " m/[a\\q << HERE ](b)+\\y(c|d)*/.\n"
         "[x2]Unrecognized escape \\y passed through before HERE mark in regex m/[a\\q](b)+\\y << HERE (c|d)*/.\n"},
    };
#undef COLLECT
#undef FATAL
    expect_all(cases);
}

}  // namespace
