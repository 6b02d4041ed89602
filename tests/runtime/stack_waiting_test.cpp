// Values that wait on the argument stack while a later operand runs code
// that drops their last owner. The op below reads them after that code has
// run: each must read the value as it was, and the value (or the array or
// hash it belongs to) goes once no stack holds it, as if its owner had let
// go of it after the statement. The table is generated: every consuming op
// below, every way to run code in its later operand and every way to drop
// the owner.
#include <string>
#include <vector>

#include "runtime/goes_on_fixture.h"

namespace {

class StackWaiting : public runtime::GoesOnTest {
protected:
    void SetUp() override
    {
        GoesOnTest::SetUp();
        // The code runners: a tie whose FETCH, an object whose DESTROY, and
        // an overloaded object whose string conversion runs $main::run.
        prxtest::EvalResult r = eval(
            "package T; sub TIESCALAR { bless [], $_[0] } sub FETCH { $main::run->(); 1 } "
            "package D; sub DESTROY { $main::run->() } "
            "sub overload::nil {} package O; $OVERLOAD{dummy}++; *{'O::()'} = \\&overload::nil; "
            "${'O::()'} = undef; *{'O::(\"\"'} = sub { $main::run->(); '1' }; "
            "package main; our $run; tie our $tied, 'T'; our $ov = bless [], 'O'; 1");
        ASSERT_EQ(r.error, "");
        ASSERT_EQ(r.value, "1");
    }
};

// Where the waiting value lives and how the later operand drops it.
struct Owner {
    const char* setup;      // makes the owner, whose first element holds 5 and whose key 1 (or index 1) exists
    const char* value;      // the waiting value
    const char* container;  // the container, as an array ("@...") or a hash ("%...")
    const char* drop;       // drops the container's last reference, or empties it
    const char* gone;       // after the statement: "gone" when the owner went
    bool empties = false;   // the drop empties the container, which stays
};

const Owner owners[] = {
    {"our $r = [5, 6];", "$r->[0]", "@$r", "undef $r", "defined $r ? 'kept' : 'gone'"},
    {"our $r = [5, 6];", "$r->[0]", "@$r", "$r = 0", "ref $r ? 'kept' : 'gone'"},
    {"our $h = {1 => 5};", "$h->{1}", "%$h", "undef $h", "defined $h ? 'kept' : 'gone'"},
    {"our @a = (5, 6);", "$a[0]", "@a", "@a = ()", "@a ? 'kept' : 'gone'", true},
    {"our @a = (5, 6);", "$a[0]", "@a", "undef @a", "@a ? 'kept' : 'gone'", true},
    {"our %g = (1 => 5);", "$g{1}", "%g", "%g = ()", "%g ? 'kept' : 'gone'", true},
    {"our $r = [[5, 6]];", "$r->[0][0]", "@{$r->[0]}", "@$r = ()", "@$r ? 'kept' : 'gone'"},
};

// The later operand: runs $run (which drops the owner) and gives 1. The
// last one runs it in the consuming op itself (its FETCH).
const char* const runners[] = {
    "$sub->()",
    "do { $run->(); 1 }",
    "oct $tied",
    "(sort { $run->(); $a <=> $b } 1, 0)[1]",
    "(map { $run->(); 1 } 0)[0]",
    "eval '$run->(); 1'",
    "do { local $SIG{__WARN__} = sub { $run->() }; warn \"w\\n\"; 1 }",
    "do { eval { local $SIG{__DIE__} = sub { $run->() }; die \"d\\n\" }; 1 }",
    "do { my $o = bless [], 'D'; undef $o; 1 }",
    "\"$ov\"",
    "$tied",
};

// An op that reads W, the waiting value (or C, its container, or E, its
// element form), after X, the later operand, ran; what the statement
// gives; whether it fills the owner again (or, for an assignment, which
// runs its right side first, makes it anew); and whether it reads X's
// value (a list slice or a reference to a list does not: a tied X then
// runs nothing).
struct Consumer {
    const char* text;
    const char* want;
    bool refills;
    bool reads = true;
    bool reads_elements = false;  // of the container: an emptied one has none
    bool runs_in_op = false;      // X is read by the op itself: only a tied X runs code there
};

const Consumer scalar_consumers[] = {
    {"W + X", "6", false},
    {"W - X", "4", false},
    {"W . X", "51", false},
    {"W x X", "5", false},
    {"W += X", "6", false},
    {"W .= X", "51", false},
    {"W = X", "1", true},
    {"index(W, X)", "-1", false},
    {"join ',', W, X", "5,1", false},
    {"sprintf('%s-%s', W, X)", "5-1", false},
    {"join ',', reverse W, X", "1,5", false},
    {"[W, X]->[0]", "5", false},
    {"{a => W, b => X}->{a}", "5", false},
    {"(W, X)[0]", "5", false, false},
    {"${(\\(W, X))[0]}", "5", false, false},
    {"do { my @v = (W, X); \"@v\" }", "5 1", false},
    {"do { my ($p, $q) = (W, X); \"$p$q\" }", "51", false},
    {"$two->(W, X)", "5-1", false},
    {"do { my $s = ''; $s .= $_ for W, X; $s }", "51", false},
    {"join ',', map { $_ } W, X", "5,1", false},
    {"join ',', X .. W", "1,2,3,4,5", false, true, false, true},
};

const Consumer array_consumers[] = {
    {"push(C, X) ? 'ok' : ''", "ok", true},
    {"unshift(C, X) ? 'ok' : ''", "ok", true},
    {"join ',', splice(C, 0, 1, X)", "5", true, true, true},
    {"E[X] = 7", "7", true},
    {"exists E[X] ? 'yes' : 'no'", "yes", false, true, true},
    {"delete E[X]", "6", false, true, true},
};
const Consumer hash_consumers[] = {
    {"E{X} = 7", "7", true},
    {"exists E{X} ? 'yes' : 'no'", "yes", false, true, true},
    {"delete E{X}", "5", false, true, true},
};

// Puts the pieces in a consumer's text.
std::string fill(const char* consumer, const std::string& w, const std::string& x, const std::string& c)
{
    std::string out;
    for (const char* p = consumer; *p; p++) {
        switch (*p) {
        case 'W':
            out += w;
            break;
        case 'X':
            out += x;
            break;
        case 'C':
            out += c;
            break;
        case 'E':
            out += "$" + c.substr(1);
            break;
        default:
            out += *p;
        }
    }
    return out;
}

// Every consumer, runner and owner: the statement gives its answer with no
// error, the owner is gone (or empty) afterwards, and the interpreter goes
// on working.
TEST_F(StackWaiting, LaterOperandsThatDropTheOwnerLeaveTheValueReadable)
{
    int cases = 0;
    for (const Owner& o : owners) {
        std::vector<Consumer> consumers(std::begin(scalar_consumers), std::end(scalar_consumers));
        if (o.container[0] == '@')
            consumers.insert(consumers.end(), std::begin(array_consumers), std::end(array_consumers));
        else
            consumers.insert(consumers.end(), std::begin(hash_consumers), std::end(hash_consumers));
        for (const char* x : runners) {
            for (const Consumer& c : consumers) {
                bool tied = std::string(x) == "$tied";
                if ((!c.reads && tied) || (c.runs_in_op && !tied) || (c.reads_elements && o.empties))
                    continue;
                std::string text = std::string(o.setup) + " $run = sub { " + o.drop +
                                   " }; our $sub = sub { $run->(); 1 }; our $two = sub { \"$_[0]-$_[1]\" }; " +
                                   fill(c.text, o.value, x, o.container);
                prxtest::EvalResult r = eval(text);
                EXPECT_EQ(r.jump, 0) << text;
                EXPECT_EQ(r.error, "") << text;
                EXPECT_EQ(r.value, c.want) << text;
                if (!c.refills) {
                    prxtest::EvalResult after = eval(o.gone);
                    EXPECT_EQ(after.value, "gone") << "after " << text;
                }
                cases++;
            }
        }
    }
    EXPECT_GT(cases, 1500);
    prxtest::EvalResult after = eval("my @l = sort { $b <=> $a } map { $_ * 2 } 1 .. 3; join ',', @l");
    EXPECT_EQ(after.value, "6,4,2");
}

// The reproducers as they were found: each once read a freed value (a
// crash, a wrong error or a stale answer).
TEST_F(StackWaiting, FoundTexts)
{
    check({
        {"our $r = [5, 6]; sub f1 { undef $r; 1 } $r->[0] += f1(); defined $r ? 'kept' : 'gone'", "gone", ""},
        {"our $r = [5, 6]; tie my $t, 'T'; $run = sub { undef $r }; $r->[0] += oct $t; 1", "1", ""},
        {"our @a = (5, 6); sub f2 { @a = (); 1 } sub g2 { $_[0] = 7; \"@_\" } g2(@a, f2())", "7 6 1", ""},
        {"our $r = [5, 6]; sub f3 { undef $r; 1 } push @$r, f3()", "3", ""},
        {"our $r = {k => 5}; sub f4 { undef $r; 'k' } $r->{f4()} = 5; 1", "1", ""},
        {"our $r = [5, 6]; my @v = ($r->[0], (sort { undef $r; $a <=> $b } 2, 1)[0]); \"@v\"", "5 1", ""},
        {"our $r = [5, 6]; local $SIG{__WARN__} = sub { undef $r }; my $v = $r->[0] . do { warn \"w\\n\"; 1 }; $v",
         "51", ""},
        {"our @a = (5, 6); my $v = $a[0] + (@a = ()); $v", "5", ""},
        {"our $r = [5, 6]; tie my $t, 'T'; $run = sub { undef $r }; $r->[0] = $t; 1", "1", ""},
        // The call dies with the value waiting: the unwinding frees it, and
        // the next sweep meets its entry stale, the head freed (poisoned in
        // the sanitizer builds, where only its flags may be read).
        {"our $r = [5, 6]; eval { nosuch($r->[0], do { undef $r; 1 }) }; defined $r ? 'kept' : 'gone'", "gone", ""},
        {"our $r = [5, 6]; my @v = eval { nosuch($r->[0], (sort { undef $r; $a <=> $b } 2, 1)[0]) }; "
         "$@ =~ /^Undefined subroutine/ ? 'died' : $@",
         "died", ""},
    });
}

// A long list on the stack (past what a release scans) and values dropped
// under it: those the list holds wait, the others go soon after, and
// memory stays bounded.
TEST_F(StackWaiting, LongListsOnTheStack)
{
    check({
        {"our @a = (1 .. 5000); sub fl { @a = (); 1 } sub gl { my $s = 0; $s += $_ for @_; $s } gl(@a, fl())",
         "12502501", ""},
        {"our $d = 0; sub D2::DESTROY { $d++ } my @l = map { my $o = bless [], 'D2'; 1 } 1 .. 3000; "
         "\"$d \" . scalar(@l)",
         "3000 3000", ""},
        {"our @b = map { [$_] } 1 .. 3000; my $s = 0; $s += $_->[0] for @b, do { @b = (); [0] }; $s", "4501500", ""},
    });
}

// Memory runs out, or nearly, while a long list stands on the stack and the
// values it holds lose their owners: the list of waiting values cannot grow.
// No value a stack holds is destroyed (the op reads each as it was, and no
// destructor runs early), a refusal is not asked again at each release
// until the next sweep, and every value goes once no stack holds it.
TEST_F(StackWaiting, ValuesWaitWhenTheirListCannotGrow)
{
    prxtest::EvalResult setup = eval("our $d = 0; sub D3::DESTROY { $d++ } sub fd { @a = (); 1 } "
                                     "sub seen { my $n = grep { ref($_) eq 'D3' } @_; \"$n/$d\" } 1");
    ASSERT_EQ(setup.error, "");
    int refused = 0;
    host->over.xkPoolRealloc = [&](host_pool* pool, void* block, uint32_t, uint32_t size, uint32_t) -> void* {
        if (block == gcb->stack_waiting && size > 32 * sizeof(SV*)) {
            refused++;
            return nullptr;
        }
        auto* p = reinterpret_cast<hostsim::Pool*>(pool);
        return p->host->pool_realloc(p, block, size);
    };
    check({
        {"our @a = map { bless [], 'D3' } 1 .. 3000; $d = 0; my $s = seen(@a, fd()); \"$s $d\"", "3000/0 3000", ""},
    });
    host->over.xkPoolRealloc = nullptr;
    EXPECT_GE(refused, 1);
    EXPECT_LE(refused, 8);
}

// The exit for want of memory in a list assignment of a long list: its
// unwinding cuts the list off the stack before it releases the elements
// made so far, which go at once, each without asking for memory again, and
// leave room for the exit's error text. The interpreter goes on, and later
// rounds take nothing more of the pool than the first.
TEST_F(StackWaiting, NoMemoryUnderALongListFreesWhatItMade)
{
    auto live_bytes = [&] {
        uint64_t live = 0;
        for (const auto& p : host->pools)
            if (!p->destroyed)
                live += p->live_bytes;
        return live;
    };
    const uint64_t base = live_bytes();
    std::vector<uint64_t> after;
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        host->fail.byte_limit = base + (8u << 20);
        const uint64_t failures = host->fail.failures;
        const size_t captured = err_text().size();
        prxtest::EvalResult r = eval("my @a = (1) x 300000; scalar @a");
        host->fail.byte_limit = 0;
        EXPECT_NE(r.value, "300000");
        EXPECT_TRUE(err_text().substr(captured).ends_with("Callback called exit.\n")) << err_text().substr(captured);
        EXPECT_GE(host->fail.failures - failures, 1u);
        EXPECT_LE(host->fail.failures - failures, 8u);
        check({{"my @b = (2) x 3000; scalar @b", "3000", ""}});
        after.push_back(live_bytes());
    }
    EXPECT_EQ(after[2], after[1]);
}

}  // namespace
