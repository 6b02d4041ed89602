// Program texts where wide characters meet byte strings: a value that
// receives UTF-8 text becomes UTF-8 text itself, ASCII or not, and the ops
// that look for one string in another compare characters.
#include "runtime/agg_eval_cases.h"

#include "hostsim/hostsim.h"

#include <string>

namespace {

using Case = runtime::TextCase;

class WideText : public runtime::TextTable {
protected:
    // Each text may call ords(STRING) (expect_values_with_ords).
    template <size_t N>
    void expect_all_with_ords(const Case (&cases)[N])
    {
        expect_values_with_ords(cases);
    }
};

// Each op that puts UTF-8 text into a byte string, pure ASCII or holding
// bytes above 0x7F, leaves a UTF-8 string of the right characters; the
// string stays UTF-8 for what comes after.
TEST_F(WideText, TargetsReceivingUtf8TextBecomeUtf8)
{
    const Case cases[] = {
        // four-argument substr
        {"my $s = 'abc'; substr($s, 1, 1, chr(300)); ords($s)", "3:97,300,99"},
        {"my $s = 'abc'; substr($s, 0, 0, chr(0x263A)); ords($s)", "4:9786,97,98,99"},
        {R"(my $s = 'abc'; substr($s, 1, 1, chr(300)); $s .= "\xE9"; ords($s))", "4:97,300,99,233"},
        {"my $s = 123; substr($s, 1, 1, chr(300)); ords($s)", "3:49,300,51"},
        {"my $s = ''; substr($s, 0, 0, chr(300)); ords($s)", "1:300"},
        {R"(my $s = "\xE9bc"; substr($s, 1, 1, chr(300)); ords($s))", "3:233,300,99"},
        {R"(my $s = chr(300) . 'bc'; substr($s, 1, 1, "\xE9"); ords($s))", "3:300,233,99"},
        // a tied target is fetched once, then stores the UTF-8 text
        {"package WideTie; our @log; sub TIESCALAR { bless ['abc'] } sub FETCH { push @log, 'F'; $_[0][0] } "
         "sub STORE { push @log, 'S' . main::ords($_[1]); $_[0][0] = $_[1] } "
         "package main; tie my $t, 'WideTie'; substr($t, 1, 1, chr(300)); join ' ', @WideTie::log",
         "F S3:97,300,99"},
        // lvalue substr
        {"my $s = 'abc'; substr($s, 1, 1) = chr(300); ords($s)", "3:97,300,99"},
        {"my $s = 'abc'; my $r = \\substr($s, 2); $$r = chr(300); ords($s)", "3:97,98,300"},
        // s/// with a constant replacement, in both directions
        {"my $s = 'ab'; my $w = chr(300); $s =~ s/b/$w/; ords($s)", "2:97,300"},
        {R"(my $s = "a\xE9b"; my $w = chr(300); $s =~ s/b/$w/; ords($s))", "3:97,233,300"},
        {R"(my $s = "\xE9b\xE9b"; my $w = chr(300); $s =~ s/b/$w/g; ords($s))", "4:233,300,233,300"},
        {R"(my $s = chr(300) . "b\xE9b"; my $w = "\xE9"; $s =~ s/b/$w/g; ords($s))", "4:300,233,233,233"},
        // s///e: the subject's bytes after a UTF-8 replacement
        {R"(my $s = "\xE9b\xE9b"; $s =~ s/b/chr(300)/ge; ords($s))", "4:233,300,233,300"},
        {R"(my $s = "\xE9b\xE9b\xE9"; my $n = 0; $s =~ s/b/$n++ ? chr(300) : 'x'/ge; ords($s))", "5:233,120,233,300,233"},
        {R"(my $s = chr(300) . "b"; $s =~ s/b/"\xE9"/e; ords($s))", "2:300,233"},
        // appends, join, repetition and the formatter
        {"my $n = 12; $n .= chr(300); ords($n)", "3:49,50,300"},
        {R"(my $s = "\xE9"; $s .= chr(300); ords($s))", "2:233,300"},
        {R"(ords(join("\xE9", chr(300), 'a')))", "3:300,233,97"},
        {R"(my $s = "\xE9" x 2; $s x= 2; $s .= chr(300); ords($s))", "5:233,233,233,233,300"},
        {R"(my $s = "\xE9"; $s = sprintf('%s%s', $s, chr(300)); ords($s))", "2:233,300"},
        // formline into $^A: the picture's text, the items, what is there
        {R"($^A = "\xE9"; formline('@<<', chr(300)); ords($^A))", "2:233,300"},
        {R"($^A = ''; formline("\xE9@<<", chr(300)); ords($^A))", "2:233,300"},
        {R"($^A = ''; formline('@< @<', "\xE9", chr(300)); ords($^A))", "4:233,32,32,300"},
        {R"($^A = ''; formline(chr(300) . '@<', "\xE9"); ords($^A))", "2:300,233"},
        {R"($^A = ''; formline('@*', "\xE9\n"); formline('@*', chr(300)); ords($^A))", "2:233,300"},
        // a line left out after the target widened goes back to its start
        {R"($^A = ''; formline("\xE9 @<\n~ @<\n", 'a', substr(chr(300) . "\t", 1)); ords($^A))", "4:233,32,97,10"},
    };
    expect_all_with_ords(cases);
}

// index and rindex, chomp's separator: a byte string and UTF-8 text are
// compared as characters, positions and offsets counted in characters.
TEST_F(WideText, SearchesCompareCharacters)
{
    const Case cases[] = {
        {R"(index(chr(300) . "\xE9", "\xE9"))", "1"},
        {R"(rindex(chr(300) . "\xE9", "\xE9"))", "1"},
        {R"(index(chr(300) x 3 . "\xE9" . chr(300), "\xE9", 2))", "3"},
        {R"(rindex(chr(300) x 3 . "\xE9" . chr(300), "\xE9", 2))", "-1"},
        {R"(index("a\xC4\xAC", chr(300)))", "-1"},
        {R"(rindex("a\xC4\xAC", chr(300)))", "-1"},
        {R"(index("a\xE9" . chr(300), chr(300)))", "2"},
        {R"(my $u = substr(chr(300) . "\xE9", 1); )"
         R"(join ',', index("\xE9a\xE9", $u), index("\xE9a\xE9", $u, 1), rindex("\xE9a\xE9", $u), rindex("\xE9a\xE9", $u, 1))",
         "0,2,2,0"},
        {R"(my $s = chr(300) . "\xE9"; { local $/ = "\xE9"; chomp($s) } ords($s))", "1:300"},
        {R"(my $s = "a\xC4\xAC"; { local $/ = chr(300); chomp($s) } ords($s))", "3:97,196,172"},
        {R"(my $s = "a\xE9"; { local $/ = substr(chr(300) . "\xE9", 1); chomp($s) } ords($s))", "1:97"},
        {R"(my @a = (chr(300) . "\xE9", "x\xE9"); { local $/ = "\xE9"; chomp(@a) } join ';', map { ords($_) } @a)",
         "1:300;1:120"},
        // the comparisons and tr's count already compare characters
        {R"(my $u = substr(chr(300) . "\xE9", 1); join ',', "\xE9" eq $u, "\xE9" cmp $u, "\xE8" lt $u)", "1,0,1"},
        {R"(my $s = chr(300) . "\xE9\xE9"; $s =~ tr/\xE9//)", "2"},
    };
    expect_all_with_ords(cases);
}

// eq and ne answer as cmp does: a byte string equals UTF-8 text exactly when
// they hold the same characters, whether or not the UTF-8 side fits in bytes.
TEST_F(WideText, EqualityAgreesWithOrder)
{
    const Case cases[] = {
        {R"(join ',', chr(300) eq "\xC4\xAC" ? 1 : 0, chr(300) cmp "\xC4\xAC")", "0,1"},
        {R"(join ',', "\xC4\xAC" eq chr(300) ? 1 : 0, "\xC4\xAC" ne chr(300) ? 1 : 0)", "0,1"},
        {R"(join ',', "a\xE9" eq "a" . chr(233) . chr(300) ? 1 : 0, "a\xE9" . chr(300) eq "a\xE9" . chr(300) ? 1 : 0)",
         "0,1"},
        {R"(my $u = substr(chr(300) . "a\xE9", 1); join ',', $u eq "a\xE9" ? 1 : 0, "a\xE9" eq $u ? 1 : 0, $u eq "a\xC3\xA9" ? 1 : 0)",
         "1,1,0"},
        {R"(my $u = substr(chr(300) . "ab", 1); join ',', $u eq 'ab' ? 1 : 0, $u ne 'abc' ? 1 : 0, '' eq substr($u, 2) ? 1 : 0)",
         "1,1,1"},
        // the same strings under byte semantics compare their bytes
        {R"(my $u = chr(300); my $r; { BEGIN { $^H |= 8 } $r = join ',', $u eq "\xC4\xAC" ? 1 : 0, $u cmp "\xC4\xAC" } )"
         R"($r . ';' . ($u eq "\xC4\xAC" ? 1 : 0))",
         "1,0;0"},
        // sort's string order, grep and the ternary over eq agree
        {R"(join ',', map { sprintf '%vd', $_ } grep { $_ eq chr(300) } "\xC4\xAC", chr(300))", "300"},
        {R"(my @s = sort ("\xC4\xAC", chr(300), "\xC4"); join ',', map { sprintf '%vd', $_ } @s)", "196,196.172,300"},
    };
    expect_all_with_ords(cases);
}

// A string range reaches as far for an end of UTF-8 text as for the same
// characters in a byte string: lengths are compared in characters, in a
// list and in a foreach alike.
TEST_F(WideText, StringRangesCountCharacters)
{
    const Case cases[] = {
        {R"(my $e = substr(chr(300) . "\xE9", 1); join ',', scalar(() = 'a' .. "\xE9"), scalar(() = 'a' .. $e))", "26,26"},
        {R"(join ',', scalar(() = 'a' .. chr(300)), scalar(() = 'a' .. 'ab' . chr(300)))", "26,18278"},
        {R"(my $e = substr(chr(300) . "\xE9", 1); my $n = 0; for ('a' .. $e) { $n++ } $n)", "26"},
        {R"(join ',', 'aa' .. substr(chr(300) . 'ad', 1))", "aa,ab,ac,ad"},
        {R"(my $s = substr(chr(300) . "\xE9", 1); join ',', map { ords($_) } $s .. "\xE9")", "1:233"},
        {R"(my $s = substr(chr(300) . "\xE9", 1); my @r; for ($s .. "\xE9") { push @r, ords($_) } join ',', @r)",
         "1:233"},
    };
    expect_all_with_ords(cases);
}

// @- and @+ count characters on a UTF-8 match, as pos() and the lengths of
// the match variables do, so that substr over them gives back the match.
TEST_F(WideText, MatchOffsetsCountCharacters)
{
    const Case cases[] = {
        {R"(my $s = chr(300) . "xab"; my $w = chr(301); $s =~ /a(b)|$w/g; join ',', $-[0], $+[0], $-[1], $+[1], pos($s))",
         "2,4,3,4,4"},
        {R"(my $s = chr(300) . "xab"; my $w = chr(301); $s =~ /(x)(a)|$w/; join ',', $#-, $#+, $-[0], $+[0], $-[1], $+[1], $-[2], $+[2])",
         "2,2,1,3,1,2,2,3"},
        {R"(my $s = chr(300) . "xab"; my $w = chr(301); $s =~ /ab|$w/; substr($s, $-[0], $+[0] - $-[0]))", "ab"},
        {R"(my $s = chr(300) . "x" . chr(302) . "b"; my $w = chr(303); my @r; )"
         R"(while ($s =~ /(.)|$w/g) { push @r, "$-[0]-$+[0]-" . pos($s) } join ' ', @r)",
         "0-1-1 1-2-2 2-3-3 3-4-4"},
        {R"(my $s = "\xE9" . chr(300) . "ab"; my $w = chr(300); $s =~ /$w(a)/; join ',', $-[0], $+[0], $-[1], length($`), length($&))",
         "1,3,2,1,2"},
        {R"(my $s = chr(300) x 3; my $w = chr(300); $s =~ /$w\z/; join ',', $-[0], $+[0])", "2,3"},
        {R"(my $s = chr(300) . "ab"; my $w = chr(301); pos($s) = 1; $s =~ /\G(.)|$w/g; join ',', $-[0], $+[1], pos($s))",
         "1,2,2"},
        // a byte match counts bytes, as its match variables do
        {R"(my $s = "\xE9xab"; $s =~ /a(b)/; join ',', $-[0], $+[0], $-[1])", "2,4,3"},
    };
    expect_all_with_ords(cases);
}

// @-, @+ and pos after each match of a //g loop over UTF-8 text count on
// from the place the last count reached rather than from the start; the
// answers stay those of a count from the start wherever the subject
// changes, is assigned, grows, is another value, or pos is set by hand,
// wherever a match starts or ends inside a character (\C) or a group lies
// before the round's start, and wherever a substitution's code matches with
// the pattern again.
TEST_F(WideText, MatchOffsetsAndPosCountOnOverALoop)
{
    const Case cases[] = {
        {R"(my $s = join '', map { chr(250 + $_ % 3 * 50) . "a" x ($_ % 3) } 1 .. 3000; my ($i, $bad) = (0, 0); )"
         R"(while ($s =~ /(.)/g) { $bad++ unless $-[0] == $i && $+[0] == $i + 1 && $-[1] == $i && pos($s) == $i + 1; $i++ } )"
         R"("$i $bad")",
         "6000 0"},
        {R"(my $s = (chr(300) . "ab") x 3; my @r; while ($s =~ /b/g) { push @r, "$-[0]-$+[0]-" . pos($s); )"
         R"($s .= chr(301) . "b" if @r == 2 } join ' ', @r)",
         "2-3-3 5-6-6 2-3-3 5-6-6 8-9-9 10-11-11"},
        {R"(my $s = chr(300) . chr(300) . "aa"; $s =~ /a/g; my @r = (pos($s), $+[0]); $s = "aaaa" . chr(300); )"
         R"(pos($s) = 4; $s =~ /\G(.)/g; push @r, pos($s), $-[0], $+[0], $-[1]; join ',', @r)",
         "3,3,5,4,5,4"},
        {R"(my $s = "a" . chr(300) x 4 . "b" . chr(300) . "b"; $s =~ /b/g; my @r = pos($s); pos($s) = 2; )"
         R"(push @r, pos($s); $s =~ /b/g; push @r, pos($s), $-[0]; pos($s) = -2; push @r, pos($s); join ',', @r)",
         "6,2,6,5,6"},
        {R"(my $s = chr(300) . "ab" . chr(300); $s =~ /a/g; my @r = (pos($s), $-[0]); )"
         R"(for (1 .. 3) { $s =~ /\C/g; push @r, pos($s), $-[0], $+[0] } $s =~ /./g; push @r, defined pos($s) ? 1 : 0, $-[0], $+[0]; )"
         R"(join ',', @r)",
         "2,1,3,2,3,4,3,4,4,4,4,0,1,2"},
        {R"(my $s = (chr(300) . "a") x 5; (my $t = $s) =~ s/a/$-[0],/g; my @r = ($t); my @m = ($s =~ /a/g); )"
         R"(push @r, scalar(@m), $-[0], $+[0]; join ' ', @r)",
         "\xC4\xAC" "1," "\xC4\xAC" "3," "\xC4\xAC" "5," "\xC4\xAC" "7," "\xC4\xAC" "9, 5 9 10"},
        {R"(my $s = (chr(300) . "xa") x 3; my @r; while ($s =~ /(?<=(.))a/g) { push @r, "$-[0]/$-[1]/" . pos($s) } )"
         R"(join ' ', @r)",
         "2/1/3 5/4/6 8/7/9"},
        {R"(my $u = (chr(300) . "a") x 3; my $v = ("b" . chr(301) . "a") x 3; my @r; )"
         R"(for (1 .. 3) { $u =~ /a/g; push @r, $-[0]; $v =~ /a/g; push @r, $-[0] . '/' . pos($u) . '/' . pos($v) } )"
         R"(join ' ', @r)",
         "1 2/2/3 3 5/4/6 5 8/6/9"},
        {R"(my $s = (chr(300) . "a") x 3; $s =~ /a/g; $s =~ /a/g; my @r = pos($s); $s =~ tr/a/b/; )"
         R"(push @r, defined pos($s) ? 1 : 0; $s = (chr(300) . "a") x 3; $s =~ /a/g; push @r, pos($s), $-[0]; join ',', @r)",
         "4,0,2,1"},
        {R"(my $s = chr(300) . "a\x{0}b" . chr(300) . "b"; my @r; while ($s =~ /b/g) { push @r, pos($s) . ':' . $-[0] } )"
         R"(join ' ', @r)",
         "4:3 6:5"},
        {R"(my $s = (chr(300) . "a") x 3; $s =~ /a/g; $s =~ /a/g; my $t = $s; $t =~ /a/g; my @r = (pos($s), pos($t), $-[0]); )"
         R"(undef $s; $s = "a" . chr(300) . "aa"; pos($s) = 3; push @r, pos($s); $s =~ /a/g; push @r, pos($s), $-[0]; )"
         R"(join ',', @r)",
         "4,2,1,3,4,3"},
        // s///e whose code reads @-, then matches with the pattern again ("//" is the last successful one)
        {R"(my $s = (chr(300) . "a") x 4; my @r; $s =~ s/a/push @r, $-[0]; my $t = chr(301) x 5 . "a"; $t =~ m{a}; )"
         R"(push @r, $-[0]; "b"/ge; join ',', @r)",
         "1,5,3,5,5,5,7,5"},
        {R"(my $s = (chr(300) . "a") x 4; my @r; )"
         R"($s =~ s{a}{push @r, $-[0]; my $t = chr(301) x 5 . "a"; $t =~ //; push @r, $-[0], $+[0]; "b"}ge; join ',', @r)",
         "1,5,6,3,5,6,5,5,6,7,5,6"},
        // one pattern over values in turn, over a value changed in place, and again over the same text: the
        // offsets and the match variables read the subject the round matched
        {R"(my $u = (chr(300) . "a") x 3; my $v = "xx" . chr(301) . "a" x 4; my @r; )"
         R"(for my $x ($u, $v, $u, $v, $v, $u) { $x =~ /a/g; push @r, "$-[0]:$&:" . pos($x) } join ' ', @r)",
         "1:a:2 3:a:4 3:a:4 4:a:5 5:a:6 5:a:6"},
        {R"(my $s = "a" . chr(300) . "b" . chr(300) . "b"; my @r; $s =~ /[ab]/g; push @r, "$-[0]:$&"; )"
         R"(for (1 .. 3) { $s =~ /[ab]/g; push @r, "$-[0]:$&"; substr($s, 0, 1) = "b" if $_ == 1 } join ' ', @r)",
         "0:a 2:b 0:b 2:b"},
        {R"(my $s = "a" . chr(300) . "ab"; my @r; )"
         R"(for (1 .. 4) { if ($s =~ /([ab])/g) { push @r, "$-[0]:$1" } else { push @r, 'no' } $s =~ tr/ab/ba/ if $_ == 2 } )"
         R"(join ' ', @r)",
         "0:a 2:a 0:b 2:b"},
        {R"(my $s = (chr(300) . "ab") x 2; my @r; for (1 .. 2) { while ($s =~ /(b)/g) { push @r, "$-[1]:$1:" . ords($`) } } )"
         R"(join ' ', @r)",
         "2:b:2:300,97 5:b:5:300,97,98,300,97 2:b:2:300,97 5:b:5:300,97,98,300,97"},
        {R"(my $s = chr(300) . "ab"; my @r; for (1 .. 3) { $s =~ /(.)/g; push @r, "$-[0]:" . ord($1); )"
         R"($s = chr(301) . "cd" if $_ == 1 } join ' ', @r)",
         "0:300 0:301 1:99"},
        // the lengths of $`, $& and $' count characters too
        {R"(my $s = "a" . chr(300) . "ab" . "\x{E9}b" . chr(301) x 2 . "b"; my @r; )"
         R"(while ($s =~ /b/g) { push @r, length($`) . "/" . length($&) . "/" . length($') . "/" . $-[0] } join " ", @r)",
         "3/1/5/3 5/1/3/5 8/1/0/8"},
        // pos set by hand, forward, back, past either end
        {R"(my $s = (chr(300) . "ab") x 50; my ($bad, $n, @r) = (0, 0); for (my $i = 0; $i < 160; $i += 7) { pos($s) = $i; )"
         R"(if ($s =~ /\G(.)/g) { $n++; $bad++ unless $1 eq substr($s, $i, 1) && pos($s) == $i + 1 && $-[0] == $i } } )"
         R"(for my $i (149, 3, 148, 0, 200, -1, -150, -151) { pos($s) = $i; push @r, pos($s) } "$n $bad @r")",
         "22 0 149 3 148 0 150 149 0 0"},
        {R"(my $s = (chr(300) . "ab") x 3; pos($s) = 4; my @r = pos($s); $s =~ /\G(.)/g; push @r, pos($s); pos($s) = 2; )"
         R"(push @r, pos($s); $s =~ /\G../g; push @r, pos($s), $-[0], $+[0]; pos($s) = 100; push @r, pos($s); )"
         R"(pos($s) = undef; push @r, defined pos($s) ? 1 : 0; join ',', @r)",
         "4,5,2,4,2,4,9,0"},
        // a store of the same length into the same buffer, then pos set by hand, between two rounds: the
        // next round reads the new text, not the copy the rounds before kept
        {R"(my $s = (chr(300) . "a") x 5; my @r; while ($s =~ /a/g) { push @r, "$-[0]:$+[0]:" . pos($s); )"
         R"(if (@r == 2) { substr($s, 0, 1, "bc"); pos($s) = 4 } } join ' ', @r)",
         "1:2:2 3:4:4 4:5:5 6:7:7 8:9:9 10:11:11"},
        {R"(my $s = (chr(300) . "a") x 5; my @r; while ($s =~ /a/g) { push @r, "$-[0]:" . length($`) . ":$&"; )"
         R"(if (@r == 3) { $s =~ s/\x{12C}/bc/; pos($s) = 5 } } join ' ', @r)",
         "1:1:a 3:3:a 5:5:a 6:6:a 8:8:a 10:10:a"},
    };
    expect_all_with_ords(cases);
}

// A //g loop over UTF-8 text in a program that reads @- (or $&) copies the
// text for its offsets once, not once per round: the rounds keep the copy
// while nothing is stored into the subject. Counted in the interpreter's
// allocations: twice the rounds add no more of them than over bytes, whose
// offsets need no copy (those of $& copy bytes each round); the answers are
// those of a copy per round.
TEST_F(WideText, MatchOffsetsLoopCopiesTheTextOnce)
{
    auto allocations = [&](const char* wide, int rounds, const char* read, const char* want) {
        std::string n = std::to_string(rounds);
        auto* pool = reinterpret_cast<hostsim::Pool*>(reinterpret_cast<PrxGcbHead*>(gcb)->pool);
        uint64_t before = pool->allocations;
        prxtest::EvalResult r = eval(std::string("my $s = (") + wide + " . 'a') x " + n +
                                     "; my $n = 0; while ($s =~ /a/g) { $n += " + read + " } $n");
        EXPECT_EQ(r.value, want ? want : r.value) << read;
        return static_cast<int64_t>(pool->allocations - before);
    };
    struct Case {
        const char* read;
        const char* want200;
        const char* want400;
    } cases[] = {{"$-[0] + $+[0]", "80200", "320400"}, {"length($&) + length($`)", "40200", "160400"}};
    for (const Case& c : cases) {
        int64_t growth[2];
        for (int wide = 0; wide < 2; wide++) {
            const char* ch = wide ? "chr(300)" : "chr(233)";
            allocations(ch, 10, c.read, nullptr);
            int64_t some = allocations(ch, 200, c.read, c.want200);
            growth[wide] = allocations(ch, 400, c.read, c.want400) - some;
        }
        EXPECT_LE(growth[1], growth[0] + 20) << c.read << ": over bytes " << growth[0] << ", over UTF-8 " << growth[1];
    }
}

// The offsets of a UTF-8 match stay readable, in characters, after the
// target's string has changed or gone: s/// has replaced it, or it has been
// assigned or undefined.
TEST_F(WideText, MatchOffsetsOutliveTheSubject)
{
    const Case cases[] = {
        {R"(my $s = chr(300) . "ab" . chr(300) . "ab"; my $w = chr(301); $s =~ s/b|$w/XYZ/g; join ',', $-[0], $+[0], ords($s))",
         "5,6,10:300,97,88,89,90,300,97,88,89,90"},
        {R"(my $s = chr(300) . "ab"; my $w = chr(301); $s =~ s/a|$w/x/; join ',', $-[0], $+[0], ords($s))",
         "1,2,3:300,120,98"},
        {R"(my $s = chr(300) . "ab"; my $w = chr(301); $s =~ /b|$w/; $s = 'q' x 500; join ',', $-[0], $+[0])", "2,3"},
        {R"(my $s = chr(300) . "ab"; my $w = chr(301); $s =~ /b|$w/g; undef $s; my $t = 'q' x 500; join ',', $-[0], $+[0])",
         "2,3"},
    };
    expect_all_with_ords(cases);
}

}  // namespace
