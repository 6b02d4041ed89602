// Program texts through the evaluation entry that run the pattern ops: qr
// objects taken whole by a match, //g, s///, split and =~, and interpolated
// into a larger pattern, with their modifiers (/m, /s, /i, /x, and the same
// as switches inside the text); pos and //g loops; subjects without a string
// of their own. ctest runs these tables a second time with the engine's
// shortcuts off (PRX_NO_SHORTCUTS), and the answers must not change. A match
// position is the one PRXMATCH gives for the same pattern and subject, less
// one.
#include "support/eval_fixture.h"
#include "support/pool_leftovers.h"

namespace {

class PatternOps : public prxtest::StartedEvalTest {
protected:
    using Case = prxtest::TextCase;
};

// A qr object's /m (or a (?m) at its top level) is in force wherever an op
// takes the compiled pattern whole: the match, //g in both contexts, s///,
// s///g, split and =~. Its /s likewise turns $* off for it; a pattern that
// names neither leaves the op's own modifier, or $*, in force.
TEST_F(PatternOps, QrObjectsTakenWholeKeepTheirLineModifiers)
{
    const Case cases[] = {
        {"$_ = \"foo\\nbar\\nbaz\"; my $r = qr/^bar$/m; /$r/ ? $-[0] : 'no'", "4"},
        {"$_ = \"foo\\nbar\\nbaz\"; my $r = qr/^bar$/m; $_ =~ $r ? $-[0] : 'no'", "4"},
        {"$_ = \"foo\\nbar\\nbaz\"; my $r = qr/(?m)^bar$/; /$r/ ? $-[0] : 'no'", "4"},
        {"$_ = \"abc\\ndef\\nxyz\"; my $r = qr/[a-z]$/m; join ',', /$r/g", "c,f,z"},
        {"$_ = \"abc\\ndef\\nxyz\"; my $r = qr/[a-z]$/m; my @p; push @p, pos while /$r/g; \"@p\"", "3 7 11"},
        {"my $s = \"abc\\ndef\\nxyz\"; my $r = qr/[a-z]$/m; $s =~ s/$r/X/g; $s", "abX\ndeX\nxyX"},
        {"my $s = \"abc\\ndef\\nxyz\"; my $r = qr/[a-z]$/m; $s =~ s/$r/X/; $s", "abX\ndef\nxyz"},
        {"my $r = qr/b$/m; join '|', split $r, \"ab\\ncb\\nd\"", "a|\nc|\nd"},
        {"my $r = qr/(?m)b$/; join '|', split $r, \"ab\\ncb\\nd\"", "a|\nc|\nd"},
        {"my $r = qr/^bar$/; \"foo\\nbar\\nbaz\" =~ $r ? $-[0] : 'no'", "no"},
        {"my $r = qr/^bar$/; \"foo\\nbar\\nbaz\" =~ /$r/m ? $-[0] : 'no'", "4"},
        {"my $r = qr/B A R$/xim; \"foo\\nbar\\nbaz\" =~ $r ? $-[0] : 'no'", "4"},
        {"my $r = qr/(?ix)B A R$/m; \"foo\\nBar\\nbaz\" =~ $r ? $-[0] : 'no'", "4"},
        {"my $r = qr/a.b/s; \"xa\\nb\" =~ $r ? $-[0] : 'no'", "1"},
        {"my $r = qr/(?s)a.b/; \"xa\\nb\" =~ /$r/ ? $-[0] : 'no'", "1"},
        {"my $r = qr/a.b/; \"xa\\nb\" =~ $r ? $-[0] : 'no'", "no"},
        {"$* = 1; my $r = qr/^b/s; my $x = \"a\\nb\" =~ $r ? $-[0] : 'no'; $* = 0; $x", "no"},
        {"$* = 1; my $r = qr/(?s)^b$/; my $x = \"a\\nb\\nc\" =~ $r ? $-[0] : 'no'; $* = 0; $x", "no"},
        {"$* = 1; my $r = qr/^b$/; my $x = \"a\\nb\\nc\" =~ $r ? $-[0] : 'no'; $* = 0; $x", "2"},
        {"my @r; for my $p (qr/^b$/m, qr/^b$/, qr/^b$/s) { push @r, \"a\\nb\\nc\" =~ /$p/ ? $-[0] : 'no' } \"@r\"",
         "2 no no"},
    };
    expect_values(cases);
}

// One op that takes a pattern at run time takes each one's own flags: a qr
// object after a text does not keep the white-space split mode or the
// (?m) of the text compiled before it, nor the /m of an earlier qr object;
// a text after a qr object of the same text is compiled under the op's own
// modifiers, not run as the object's pattern.
TEST_F(PatternOps, AnOpRunsEachPatternByItsOwnFlags)
{
    const Case cases[] = {
        {"my @r; for my $p ('\\s+', qr/,/) { push @r, join '|', split $p, 'a,b c' } join '/', @r", "a,b|c/a|b c"},
        {"my @r; for my $p (qr/\\s+/, qr/,/) { push @r, join '|', split $p, 'a,b c' } join '/', @r", "a,b|c/a|b c"},
        {"my @r; for my $p ('(?m)^b', qr/^b/) { push @r, join '|', split $p, \"a\\nb\" } join '/', @r",
         "a\n/a\nb"},
        {"my @r; for my $p ('(?m)^b$', qr/^b$/) { push @r, \"a\\nb\\nc\" =~ $p ? $-[0] : 'no' } \"@r\"", "2 no"},
        {"my @r; for my $p (qr/^b$/m, qr/^b$/) { push @r, \"a\\nb\\nc\" =~ $p ? $-[0] : 'no' } \"@r\"", "2 no"},
        {"my @r; for my $p (qr/a$/m, 'a$') { my $s = \"a\\na\"; $s =~ s/$p/X/g; push @r, $s } join '/', @r",
         "X\nX/a\nX"},
        {"my @r; for my $p (qr/a/i, 'a') { push @r, 'A' =~ $p ? 1 : 0 } \"@r\"", "1 0"},
        {"my @r; for my $p (qr/a/, 'a') { push @r, 'A' =~ /$p/i ? 1 : 0 } \"@r\"", "0 1"},
    };
    expect_values(cases);
}

// A qr object interpolated into a larger pattern brings its modifiers in a
// group of their own: they hold inside it and nowhere else.
TEST_F(PatternOps, QrObjectsInterpolated)
{
    const Case cases[] = {
        {"my $r = qr/^bar$/m; \"foo\\nbar\\nbaz\" =~ /\\n$r/ ? $-[0] : 'no'", "3"},
        {"my $r = qr/^bar$/m; \"foo\\nbar\\nbaz\" =~ /o$r/ ? $-[0] : 'no'", "no"},
        {"my $r = qr/bar$/m; \"foo\\nbar\\nbaz\" =~ /(?-m:$r)/ ? $-[0] : 'no'", "4"},
        {"my $r = qr/a.b/s; \"a\\nb a\\nb\" =~ /$r a.b/ ? $-[0] : 'no'", "no"},
        {"my $r = qr/a.b/s; \"a\\nb a\\nb\" =~ /$r a.b/s ? $-[0] : 'no'", "0"},
        {"my $r = qr/b/i; join ',', 'aBcB' =~ /(c$r)/g", "cB"},
        {"my $r = qr/b/i; 'aBcB' =~ /C$r/ ? $-[0] : 'no'", "no"},
        {"my $r = qr/ b c /x; 'abc' =~ /a$r/ ? $-[0] : 'no'", "0"},
        {"my $r = qr/ b c /x; 'a b c ' =~ /a$r/ ? $-[0] : 'no'", "no"},
        {"my $r = qr/(?i)b/; 'xaB' =~ /a$r/ ? $-[0] : 'no'", "1"},
        {"my $r = qr/^b/m; join '|', split /x$r/, \"ax\\nbxb\"", "ax\nbxb"},
        {"my $r = qr/^b/m; join '|', split /\\n$r/, \"a\\nbc\\nbd\"", "a|c|d"},
        {"my $r = qr/c$/m; my $s = \"abc\\nbc\"; $s =~ s/b$r/X/g; $s", "aX\nX"},
    };
    expect_values(cases);
}

// pos and the global forms: a //g round goes on from pos (set by a match,
// or by hand), \G stands at it, //gc keeps it after a failure, a failure
// without c resets it; s///g, split and a //g list go on from each match.
TEST_F(PatternOps, PosAndTheGlobalForms)
{
    const Case cases[] = {
        {"$_ = 'a1b2'; my @r; push @r, \"$1@\" . pos while /(\\d)/g; \"@r\"", "1@2 2@4"},
        {"$_ = 'aab'; my @r; push @r, pos while /\\Ga/g; \"@r\"", "1 2"},
        {"$_ = 'aab'; pos = 1; my @r; push @r, pos while /\\Ga/gc; push @r, pos; \"@r\"", "2 2"},
        {"$_ = 'abc'; /b/g; /\\G(.)/g ? $1 : 'no'", "c"},
        {"$_ = 'abc'; /b/g; /x/gc; pos", "2"},
        {"$_ = 'abc'; /b/g; /x/g; defined(pos()) ? 'set' : 'unset'", "unset"},
        {"$_ = 'aXbX'; my @r; while (/X/g) { push @r, pos; pos = pos } \"@r\"", "2 4"},
        {"$_ = \"ab\\ncd\"; pos = 3; /^c/mg ? pos : 'no'", "4"},
        {"$_ = \"ab\\ncd\"; pos = 1; /^c/g ? pos : 'no'", "no"},
        {"$_ = 'xaxbx'; pos = 2; join ',', /x(.)/g", "b"},
        {"$_ = 'aaa'; pos = 1; s/\\Ga/X/g; $_", "aXX"},
        {"my $s = 'a.b.c'; $s =~ s/\\./-/g; $s", "a-b-c"},
        {"my $s = 'abc'; $s =~ s/x*/-/g; $s", "-a-b-c-"},
        {"my $s = 'aaa'; $s =~ s/a*?/-/g; $s", "-------"},
        {"join '|', split //, 'abc'", "a|b|c"},
        {"join '|', split /(,)/, 'a,b'", "a|,|b"},
        {"join '|', split /,/, 'a,b,,,'", "a|b"},
        {"join '|', split /,/, 'a,b,,,', -1", "a|b|||"},
        {"join '|', split /^/, \"a\\nb\\n\"", "a\n|b\n"},
        {"join '|', split /\\s*/, ' a b'", "|a|b"},
        {"$_ = 'ab'; join '|', /x*/g", "||"},
        {"$_ = 'abcd'; pos = 1; my @r; push @r, \"$-[0]-$+[0]\" while /.\\G./g; \"@r\"", "0-2"},
    };
    expect_values(cases);
}

// A subject without a string of its own (a reference, whose text is made
// when it is read): the tests of the byte before a later start (\b, \B, ^
// under /m) read the text's own byte there, in the finder as in the matcher.
TEST_F(PatternOps, ReferenceSubjectsSeeTheirOwnBytes)
{
    const Case cases[] = {
        {"my $x = {}; pos($x) = 1; $x =~ /\\BASH/g ? pos($x) : 'no'", "4"},
        {"my $x = []; pos($x) = 1; $x =~ /\\BR/g ? pos($x) : 'no'", "2"},
        {"my $x = []; my @p; push @p, pos($x) while $x =~ /\\BR/g; \"@p\"", "2 3"},
        {"my $x = []; scalar(() = $x =~ /\\BR/g)", "2"},
        {"my $x = []; pos($x) = 1; $x =~ /\\BRR/g ? pos($x) : 'no'", "3"},
        {"my $x = \\1; pos($x) = 1; $x =~ /\\BCALAR/g ? pos($x) : 'no'", "6"},
        {"my $x = []; pos($x) = 5; $x =~ /\\b\\(/g ? pos($x) : 'no'", "6"},
        {"my $x = []; pos($x) = 5; $x =~ /\\B\\(/g ? pos($x) : 'no'", "no"},
        {"my $x = {}; pos($x) = 1; $x =~ /\\bASH/g ? pos($x) : 'no'", "no"},
        {"my $x = []; pos($x) = 1; $x =~ /^R/mg ? pos($x) : 'no'", "no"},
        {"my $x = 12345; pos($x) = 1; $x =~ /\\B3/g ? pos($x) : 'no'", "3"},
    };
    expect_values(cases);
}

// A //g loop over a pattern that holds \G without being anchored at it
// searches from the subject's beginning when pos was set by hand (a match
// may begin before it), and goes on from pos when a //g match left it
// there, as any //g loop does: after an empty match the next one ends past
// it, and a match that left pos where it was has the next round move it.
// Every loop ends; s///g, split and a //g list end as well.
TEST_F(PatternOps, GlobalLoopsMoveOnAfterAnEmptyMatch)
{
    const Case cases[] = {
        {"$_ = 'ab cd'; my @r; while (/\\b|\\G/g) { push @r, \"$-[0]-$+[0]\"; last if @r > 8 } \"@r\"",
         "0-0 2-2 3-3 5-5"},
        {"$_ = 'ab cd'; my @r; while (/\\b/g) { push @r, \"$-[0]-$+[0]\"; last if @r > 8 } \"@r\"",
         "0-0 2-2 3-3 5-5"},
        {"$_ = 'ab'; my $n = 0; $n++ while /\\G?/g && $n < 9; $n", "3"},
        {"$_ = 'ab'; my $n = 0; $n++ while /x?/g && $n < 9; $n", "3"},
        {"$_ = 'ab cd'; pos = 3; my @r; while (/\\b|\\G/g) { push @r, \"$-[0]-$+[0]\"; last if @r > 8 } \"@r\"",
         "3-3 5-5"},
        {"$_ = 'ab cd'; pos = 2; my @r; while (/\\b|\\G/g) { push @r, \"$-[0]-$+[0]\"; last if @r > 8 } \"@r\"",
         "2-2 3-3 5-5"},
        {"$_ = 'aaa'; pos = 1; my @r; while (/a\\G/g) { push @r, \"$-[0]-$+[0]\"; last if @r > 8 } \"@r\"", "0-1"},
        {"$_ = 'ab'; my @r; while (/a|\\G/g) { push @r, \"$-[0]-$+[0]\"; last if @r > 8 } \"@r\"", "0-1 1-1"},
        {"$_ = 'ab cd'; scalar(() = /\\b|\\G/g)", "4"},
        {"$_ = 'ab cd'; pos = 5; scalar(() = /\\b|\\G/g)", "1"},
        {"$_ = 'ab cd'; pos = 2; scalar(() = /\\b|\\G/g)", "3"},
        {"$_ = 'ab cd'; /\\b|\\G/g; scalar(() = /\\b|\\G/g)", "3"},
        {"$_ = 'ab'; join ',', map { length } /a|\\G/g", "1,0"},
        {"my $s = 'ab cd'; $s =~ s/\\b|\\G/-/g; $s", "-ab- -cd-"},
        {"my $s = 'ab'; $s =~ s/\\G?/-/g; $s", "-a-b-"},
        {"join '|', split /\\b|\\G/, 'ab cd'", "ab| |cd"},
    };
    expect_values(cases);
}

// split's string and limit are each one scalar, also when they are written
// as a declaration in parentheses (my, our, local), which has been given
// list context before split's check sees it: a list gives its last item, an
// array or a hash its scalar value, as a list in parentheses that declares
// nothing does. Each text once ended the process.
TEST_F(PatternOps, SplitTakesOneItemFromADeclaredList)
{
    const Case cases[] = {
        {"split //, my ($a, $b); 1", "1"},
        {"split //, my ($a); 1", "1"},
        {"split //, ($a, $b); 1", "1"},
        {"our ($x, $y) = ('a,b', 'c,d'); join '|', split /,/, our ($x, $y)", "c|d"},
        {"our ($x, $y) = ('a,b', 'c,d'); join '|', split /,/, ($x, $y)", "c|d"},
        {"our ($x, $y) = ('a,b', 'c,d'); join '|', 'x', split //, local ($x, $y)", "x"},
        {"my ($n) = split /,/, my ($p, $q); defined $n ? 'defined' : 'undef'", "undef"},
        {"our @q = (1, 2, 3); my $n = split //, our (@q); $n", "1"},
        {"join '|', split //, my (@a)", "0"},
        {"join '|', split //, my (%h)", "0"},
        {"our ($k, $l) = (9, 2); join '|', split //, 'abc', our ($k, $l)", "a|bc"},
        {"my @r = split //, 'abc', my ($k, $l); scalar(@r)", "3"},
        {"our $t = 'abc'; join '|', split //, $t, (1, 2)", "a|bc"},
        // A declared list deeper in an operand leaves one item too, and so
        // does an empty one.
        {"my $n = eval { my @r = split //, 'abc', my ($x, $y) + 1; scalar(@r) }; defined $n ? $n : $@", "1"},
        {"my $r = eval { join '|', split //, my ($p, $q) . 'abc' }; defined $r ? $r : $@", "a|b|c"},
        {"join '|', split //, my (@a) + 12", "1|2"},
        {"join '|', split //, -my (@a)", "0"},
    };
    expect_values(cases);
}

// A qr object's text names the modifiers its op gave it: a switch inside
// the pattern stays in the text and holds from where it stands, so the
// object interpolated matches what it matches taken whole, and never more.
// A switch at the top level still sets the line mode of a match that takes
// the object whole.
TEST_F(PatternOps, QrObjectTextNamesItsOwnModifiers)
{
    const Case cases[] = {
        {"my $r = qr/b(?i)/; \"$r\"", "(?-xism:b(?i))"},
        {"my $r = qr/(?i)b/; \"$r\"", "(?-xism:(?i)b)"},
        {"my $r = qr/a b(?x)/; \"$r\"", "(?-xism:a b(?x))"},
        {"my $r = qr/b(?-i)/i; \"$r\"", "(?i-xsm:b(?-i))"},
        {"my $r = qr/b$(?m)/s; \"$r\"", "(?s-xim:b$(?m))"},
        {"my $r = qr/b(?i)/; join ' ', map { ('B' =~ $_ ? 1 : 0) . ('b' =~ $_ ? 1 : 0) } $r, qr/(?:$r)/, qr/x|$r/",
         "01 01 01"},
        {"my $r = qr/(?i)b/; join ' ', map { ('B' =~ $_ ? 1 : 0) . ('b' =~ $_ ? 1 : 0) } $r, qr/(?:$r)/, qr/x|$r/",
         "11 11 11"},
        {"my $r = qr/a b(?x)/; join ' ', map { ('ab' =~ $_ ? 1 : 0) . ('a b' =~ $_ ? 1 : 0) } $r, qr/^$r$/",
         "01 01"},
        {"my $r = qr/b(?-i)/i; join ' ', map { 'B' =~ $_ ? 1 : 0 } $r, qr/^$r/", "1 1"},
        {"my $r = qr/b(?i)/; join '|', 'aBcbd' =~ /(.$r)/g", "cb"},
        {"my $r = qr/b(?i)/; join '|', split /$r/, 'aBcbd'", "aBc|d"},
        {"my $r = qr/b(?i)/; (my $s = 'aBcbdb') =~ s/$r/-/g; $s", "aBc-d-"},
        {"my $r = qr/b(?i)/; (my $s = 'aBcbdb') =~ s/x$r/-/g; $s", "aBcbdb"},
        {"my $r = qr/b(?i)/; my $t = 'aBcb'; my @p; push @p, pos($t) while $t =~ /$r/g; \"@p\"", "4"},
        {"my $r = qr/^a(?m)/; join ' ', map { \"x\\na\" =~ $_ ? $-[0] : 'no' } $r", "2"},
    };
    expect_values(cases);
}

// The scalar rounds of //g, the list and s///g of one op find the same
// matches, each once, also for a pattern that holds \G without being
// anchored at it: a round after a match goes on from where it ended, with
// \G there, wherever the finder found the next possible start.
TEST_F(PatternOps, GlobalFormsFindEachMatchOnce)
{
    const Case cases[] = {
        {"$_ = 'aab'; my @r; while (/a|\\G/g) { push @r, \"$-[0]-$+[0]\"; last if @r > 8 } \"@r\"", "0-1 1-2 2-2"},
        {"$_ = 'aab'; join ',', map { \"[$_]\" } /a|\\G/g", "[a],[a],[]"},
        {"my $s = 'aab'; $s =~ s/a|\\G/-/g; $s", "---b"},
        {"$_ = 'a,b,,c'; my @r; while (/\\G,|(?<=,),/g) { push @r, pos; last if @r > 8 } \"@r\"", "5"},
        {"$_ = 'a,b,,c'; scalar(() = /\\G,|(?<=,),/g)", "1"},
        {"my $s = 'a,b,,c'; $s =~ s/\\G,|(?<=,),/;/g; $s", "a,b,;c"},
        {"$_ = 'abc'; my @r; while (/ab|bc|\\G/g) { push @r, \"$-[0]-$+[0]\"; last if @r > 8 } \"@r\"", "0-2 2-2"},
        {"$_ = 'abc'; join ',', map { \"[$_]\" } /ab|bc|\\G/g", "[ab],[]"},
        {"my $s = 'abc'; $s =~ s/ab|bc|\\G/-/g; $s", "--c"},
        {"$_ = 'aXbX'; /X/g; my @r; while (/X|\\G/g) { push @r, \"$-[0]-$+[0]\"; last if @r > 8 } \"@r\"",
         "2-2 3-4 4-4"},
        {"$_ = \"a\\nbbaa\"; my @r; while (/(?=\\G)a/g) { push @r, \"$-[0]-$+[0]\"; last if @r > 8 } \"@r\"", "0-1"},
        {"$_ = \"a\\nbbaa\"; join ',', /(?=\\G)a/g", "a"},
        {"my $s = \"a\\nbbaa\"; $s =~ s/(?=\\G)a/-/g; $s", "-\nbbaa"},
        {"$_ = 'aXbX'; /X/g; pos = pos; my @r; while (/X|\\G/g) { push @r, \"$-[0]-$+[0]\"; last if @r > 8 } \"@r\"",
         "1-2 3-4 4-4"},
    };
    expect_values(cases);
}

// A pattern of one substring beside a start class (or after a leading .*),
// whose substring's first place from each round's start is where the
// finder begins: every form finds each match once, also where a hit of the
// substring begins no match (no word before the @, no line of it) and where
// it is absent from the rest.
TEST_F(PatternOps, OneSubstringBesideAStartClassInEveryForm)
{
    const Case cases[] = {
        {"$_ = '@ a@ @b.c x@y.z q@r.s @'; join ',', /\\w+@\\w+\\.\\w+/g", "x@y.z,q@r.s"},
        {"$_ = '@ a@ @b.c x@y.z q@r.s @'; my @r; push @r, pos while /\\w+@\\w+\\.\\w+/g; \"@r\"", "15 21"},
        {"my $s = '@ a@ @b.c x@y.z q@r.s @'; $s =~ s/\\w+@\\w+\\.\\w+/M/g; $s", "@ a@ @b.c M M @"},
        {"join '|', split /\\w+@\\w+\\.\\w+/, 'a x@y.z b q@r.s c'", "a | b | c"},
        {"$_ = \"sing\\n ring a thing\\nking\"; join ',', /\\w+ing$/mg", "sing,thing,king"},
        {"$_ = \"sing\\n ring a thing\\nking\"; join ',', /\\w+ing$/g", "king"},
        {"$_ = \"a Holmes\\nb c Holmes\\nHolmes\"; join ',', map { length } /.*Holmes/g", "8,10,6"},
        {"$_ = 'hOLMES Holmes holmes'; join ',', /(?i:h)olmes/g", "Holmes,holmes"},
        {"$_ = 'hOLMES Holmes holmes'; my @r; push @r, $-[0] while /(?i:h)olmes/g; \"@r\"", "7 14"},
    };
    expect_values(cases);
}

// A //g round that goes on from pos counts its least end from there, also
// where the finder moved the matcher's start past pos's round start (a
// pattern that holds \G without being anchored at it searches from the
// subject's beginning): the scalar rounds, the list and s///g agree.
TEST_F(PatternOps, LeastEndFromPosWhereverTheFinderStarts)
{
    const Case cases[] = {
        {"$_ = 'xxxxxxaca'; pos($_) = 8; /(?=\\G)a/g ? \"$-[0]-$+[0]\" : 'none'", "8-9"},
        {"$_ = 'xxxxxxaca'; pos($_) = 8; join ',', /(?=\\G)(a)/g", "a"},
        {"$_ = 'xxxxxxaca'; pos($_) = 8; scalar(() = /(?=\\G)a/g)", "1"},
        {"$_ = 'xxxxxxaca'; pos($_) = 8; s/(?=\\G)a/A/g; $_", "xxxxxxacA"},
        {"$_ = 'xxxaca'; my @r; while (/a(?!\\G)/g) { push @r, \"$-[0]-$+[0]\" } \"@r\"", "3-4 5-6"},
        {"$_ = 'xxxaca'; join ',', /a(?!\\G)/g", "a,a"},
        {"my $s = 'xxxaca'; $s =~ s/a(?!\\G)/-/g; $s", "xxx-c-"},
        {"$_ = 'yyxaxa'; pos = 3; my @r; while (/(?!\\G)xa/g) { push @r, \"$-[0]-$+[0]\" } \"@r\"", "2-4"},
        {"$_ = 'yyxaxa'; pos = 3; join ',', map { \"[$_]\" } /(?!\\G)xa/g", "[xa]"},
    };
    expect_values(cases);
}

// split takes a pattern whose text is ^ as the split at line starts, also
// when white space that the pattern's own /x leaves out follows it; without
// /x the blank is part of the pattern.
TEST_F(PatternOps, SplitAtLineStartsUnderX)
{
    const Case cases[] = {
        {"join '|', split /^ /x, \"a\\nb\\nc\"", "a\n|b\n|c"},
        {"join '|', split /^ \t /x, \"a\\nb\\n\"", "a\n|b\n"},
        {"join '|', split qr/^ /x, \"a\\nb\"", "a\n|b"},
        {"my $p = '^  '; join '|', split /$p/x, \"a\\nb\"", "a\n|b"},
        {"join '|', split /^ /x, \"a\\nb\\nc\", 2", "a\n|b\nc"},
        {"join '|', split /^ /, \"a\\n b\\n c\"", "a\n b\n c"},
    };
    expect_values(cases);
}

// A //g match in scalar context whose subject is the interpreter's one
// undef ($$r of an undefined $r) sets no pos on it: that value is shared by
// every op and never freed, so the pos stayed for every later reader and
// its magic was left over at destruction.
TEST_F(PatternOps, GlobalMatchesSetNoPosOnTheSharedUndef)
{
    const Case cases[] = {
        {"my $r; ($$r =~ /$w/g ? 'y' : 'n') . (defined pos(undef) ? ' pos' : ' none')", "y none"},
        {"my $r; $$r =~ /$w/g; $$r =~ /$w/g ? 'again' : 'not'", "again"},
    };
    expect_values(cases);
}

// A substitution with code goes on over the subject it began with, in that
// subject's form, whatever the code stores in the target meanwhile: a byte
// string stored over UTF-8 text made the later matches read the text's
// bytes as characters of their own (a wide character matched as two, or
// not at all), and UTF-8 text stored over bytes made the substitution, or
// the code's reading of pos, die as a bad byte offset.
TEST_F(PatternOps, SubstitutionCodeThatStoresInTheTarget)
{
    const Case cases[] = {
        {"my $s = \"a\\x{100}b\\x{100}\"; $s =~ s/\\x{100}/$s = 'zzzzzz'; 'B'/ge; $s", "aBbB"},
        {"my $s = \"a\\x{100}b\"; $s =~ s/./$s = 'zzzzzzzz'; '<' . ord($&) . '>'/ge; $s", "<97><256><98>"},
        {"my $s = \"a\\x{100}b\"; $s =~ s/(.)/$s = 'z'; '<' . ord($1) . '>'/ge; $s", "<97><256><98>"},
        {"my $s = \"ab\\xE9\\xE9\"; $s =~ s/(.)/$s = \"\\x{100}\"; '<' . ord($1) . '>'/ge; $s",
         "<97><98><233><233>"},
        {"my $s = \"ab\\xE9c\"; $s =~ s/(.)/my $p = pos($s); $s = \"\\x{100}\"; defined $p ? 'd' : 'u'/ge; $s", "dddd"},
        {"my $s = \"x\\x{100}y\"; $s =~ s/y/$s = 'q'; 'Y'/e; join ',', map { ord } split //, $s", "120,256,89"},
    };
    expect_values(cases);
}

// The code of a substitution reads pos at the start of each match in
// characters: the position was stored in characters of UTF-8 text and
// then read as a byte offset, and so counted short after each wide
// character.
TEST_F(PatternOps, PosInSubstitutionCodeCountsCharacters)
{
    const Case cases[] = {
        {"my $s = \"\\x{100}\\x{100}ab\"; $s =~ s/(.)/pos($s) . ','/ge; $s", "0,1,2,3,"},
        {"my $s = \"a\\x{100}\\x{101}b\"; $s =~ s/[^a]/pos($s)/ge; $s", "a123"},
        {"my $s = \"\\x{100}x\\x{100}x\"; $s =~ s/x/substr($s, pos($s), 1) eq 'x' ? 'y' : 'n'/ge; "
         "join ',', map { ord } split //, $s",
         "256,121,256,121"},
        {"my $s = \"\\xE9a\\xE9a\"; $s =~ s/a/pos($s)/ge; join ',', map { ord } split //, $s", "233,49,233,51"},
    };
    expect_values(cases);
}

// The same in an interpreter of its own, destroyed after the text: nothing
// is left to its pool.
TEST(PatternOpsDestroyed, GlobalMatchesLeaveNoPosOnTheSharedUndef)
{
    for (const char* text : {"$$s =~ /$w/g; 1", "my $r; 1 while $$r =~ /$w/g && $n++ < 2; 1"})
        prxtest::expect_nothing_left(text, "1");
}

}  // namespace
