// The start-up image: an interpreter copied from it answers as one that
// started itself, shares nothing with the image or with other copies, reads
// the host's clock and case tables as its own start-up would, and gives all
// of its blocks back; and the start-up itself, which the copies stand in
// for, meets a failed allocation at any point soundly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "ds/src/prxbridge.h"
#include "ds/src/prxgv.h"
#include "ds/src/prxop.h"
#include "ds/src/prxperl.h"
#include "ds/src/prxpool.h"
#include "ds/src/prxtbl.h"
#include "hostsim/hostsim.h"
#include "support/alloc_sweep.h"
#include "support/pool_leftovers.h"

namespace {

class StartImage : public ::testing::Test {
protected:
    hostsim::Host* host = nullptr;

    void SetUp() override
    {
        host = &hostsim::reset();
        mcn_main(&host->vec, nullptr);
        first_of_host(*host);
    }
    host_task* task(size_t i = 0) { return &host->task(i)->handle; }

    // The host's first interpreter starts itself and goes: the next one
    // records the image and is its first copy.
    static void first_of_host(hostsim::Host& h)
    {
        host_task* t = &h.main_task()->handle;
        PERLGCB* first = rexhost_interp_create(t);
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(first->image_block, nullptr);
        rexhost_interp_destroy(first, t);
    }

    // Why a host has no image: where the two records of its start-up first
    // disagreed, if they did.
    static std::string why_no_image()
    {
        const ImageDifference* d = interp_image_difference();
        if (!d)
            return "no image, though no two records disagreed";
        char text[200];
        std::snprintf(text, sizeof text, "the records first differ in block %u (%s, %llu bytes) at byte %lld: 0x%02x against 0x%02x",
                      d->block, d->block == 0 ? "control" : d->freed ? "freed" : "live",
                      static_cast<unsigned long long>(d->size), static_cast<long long>(d->offset), d->first, d->second);
        return text;
    }

    // A call-site record compiled at the task, as matchmod's are: the
    // compile entry makes the task's interpreter when it has none. The
    // caller releases it (rexhost_release).
    PrxCompiled* compile(const char* text, uint32_t* status = nullptr)
    {
        host_pool* pool = task()->allocator;
        auto* r = static_cast<PrxCompiled*>(pool->alloc(pool, sizeof(PrxCompiled), POOL_ALLOC_ZERO6));
        uint32_t s = rexhost_compile(r, task(), text, static_cast<int32_t>(std::strlen(text)), "PRXMATCH", 0);
        if (status)
            *status = s;
        return r;
    }

    // The text an evaluation gives, then $@, then what it printed and warned.
    static std::string run(PERLGCB* gcb, const char* text)
    {
        size_t out = gcb->out.len > 0 ? static_cast<size_t>(gcb->out.len) : 0;
        size_t err = gcb->err.len > 0 ? static_cast<size_t>(gcb->err.len) : 0;
        const char* value = rexhost_eval_text(gcb, text, 0);
        const char* at = nullptr;
        int64_t len = 0;
        rexhost_get_sv_text(gcb, "main::@", &at, &len);
        std::string r = std::string(value ? value : "(none)") + "|" + std::string(at ? at : "", at ? len : 0);
        if (gcb->out.len > 0 && static_cast<size_t>(gcb->out.len) > out)
            r += "|out:" + std::string(gcb->out.buf + out, gcb->out.len - out);
        if (gcb->err.len > 0 && static_cast<size_t>(gcb->err.len) > err)
            r += "|err:" + std::string(gcb->err.buf + err, gcb->err.len - err);
        return r;
    }
};

// Texts that read what the start-up made: the symbol tables, the special
// variables, the handles, the built-in subs, the queues of evaluation.
const char* const startup_texts[] = {
    "join ',', sort keys %main::",
    "join ',', map { my $s = $_; join '/', $s, sort keys %{\"${s}\"} } qw(CORE:: CORE::GLOBAL:: DB:: UNIVERSAL:: "
    "IO::Handle:: <none>::)",
    "join ',', @INC, %INC, scalar(@ARGV), scalar(keys %ENV), scalar(keys %SIG)",
    "join '|', $0, $/, $\", $;, $,, $\\, $^W, $], $^O, $$, $^X, $^F, $^T, $?, $!+0, length $@",
    "join '|', defined &UNIVERSAL::isa, defined &UNIVERSAL::can, defined &UNIVERSAL::VERSION, "
    "UNIVERSAL::isa([], 'ARRAY')",
    "print 'p'; print STDOUT 'q'; print STDERR 'r'; warn 'w'; printf '%s', 's'; 1",
    "my $r = qr/a(b)/i; join '|', \"$r\", ('xAB' =~ $r), $1, ref $r",
    "eval 'die 7'; eval 'die 8'; $@",
    "__FILE__ . __LINE__ . __PACKAGE__",
    "$x = 'abc'; @y = (1, 2); %z = (k => 'v'); \"$x@y$z{k}\" . join(',', sort grep { /^[xyz]$/ } keys %main::)",
    "local $/ = 'Z'; my $s = 'aZ'; chomp $s; $s",
    "sub f { wantarray ? 'l' : 's' } my @l = f(); f() . $l[0] . defined(&main::f)",
    "open(F, '<', 'nothing') ? 'opened' : 'not'",
    "$SIG{__WARN__} = sub { print 'caught ', @_ }; warn 'x'; delete $SIG{__WARN__}; 2",
    "bless({}, 'P')->can('can') ? 'c' : 'n'",
    // The op and signal tables: names and descriptions in messages, the
    // signals' names and numbers, the check and run-time routines.
    "eval '1 = 2'; my $e = $@; eval 'my $x; local $x'; "
    "join '|', $e, $@, join(',', (sort keys %SIG)[0 .. 4]), defined $SIG{NOPE} ? 'd' : 'u'",
    // Values of every body kind, more than a copy's first reserve blocks hold.
    "my @a = map { [$_, {k => $_}, \"s$_\", $_ + 0.5, \\$_, sub { $_[0] }] } 1 .. 300; "
    "join ',', scalar(@a), $a[299][0], $a[150][1]{k}, $a[7][2], $a[42][3], ${$a[5][4]}, $a[9][5]->(4)",
};

// A host's first interpreter starts itself, with no image recorded (a host
// whose call sites keep their patterns never needs one); the next one
// records the image and is a copy, and so is every one after it.
TEST_F(StartImage, FirstInterpreterOfAHostStartsItself)
{
    hostsim::Host& h = hostsim::reset();
    mcn_main(&h.vec, nullptr);
    host_task* t = &h.main_task()->handle;
    PERLGCB* first = rexhost_interp_create(t);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->image_block, nullptr);
    EXPECT_FALSE(interp_image_ready());
    EXPECT_EQ(run(first, "my $r = qr/a(b)/i; join '|', ('xAB' =~ $r), ref $r"), "B|Regexp|");
    rexhost_interp_destroy(first, t);
    for (int round = 0; round < 2; round++) {
        PERLGCB* copy = rexhost_interp_create(t);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy->image_block, nullptr) << round;
        EXPECT_TRUE(interp_image_ready()) << why_no_image();
        EXPECT_EQ(run(copy, "my $r = qr/a(b)/i; join '|', ('xAB' =~ $r), ref $r"), "B|Regexp|");
        rexhost_interp_destroy(copy, t);
    }
}

// An interpreter copied from the image and one that started itself answer
// every text alike, printing and warning alike.
TEST_F(StartImage, CopyAnswersAsAStartUp)
{
    PERLGCB* copy = rexhost_interp_create(task());
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->image_block, nullptr) << "not a copy of the image: " << why_no_image();
    std::vector<std::string> copied;
    for (const char* text : startup_texts)
        copied.push_back(run(copy, text));
    rexhost_interp_destroy(copy, task());

    interp_image_refuse();
    PERLGCB* own = rexhost_interp_create(task());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->image_block, nullptr);
    for (size_t i = 0; i < std::size(startup_texts); i++)
        EXPECT_EQ(run(own, startup_texts[i]), copied[i]) << startup_texts[i];
    rexhost_interp_destroy(own, task());
}

// A copy reads the module's own op and signal tables, which no code writes,
// where a start-up made copies of them; it keeps a case-fold table of its
// own, which the host's case tables may change.
TEST_F(StartImage, CopiesReadTheConstantTables)
{
    PERLGCB* copy = rexhost_interp_create(task());
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->image_block, nullptr) << "not a copy of the image: " << why_no_image();
    EXPECT_EQ(copy->op_run_function_table, op_run_function_defaults);
    EXPECT_EQ(copy->op_check_table, op_check_defaults);
    EXPECT_EQ(copy->op_name_table, op_name_defaults);
    EXPECT_EQ(copy->op_desc_table, op_desc_defaults);
    EXPECT_EQ(copy->op_args_table, op_args_defaults);
    EXPECT_EQ(copy->signal_name_table, signal_name_defaults);
    EXPECT_EQ(copy->signal_number_table, signal_number_defaults);
    EXPECT_TRUE(pool_in_image(copy, copy->fold_table));
    rexhost_interp_destroy(copy, task());
}

// What one copy changes of its start-up state, no other copy sees: not one
// alive at the same time on another task, not one made after it went.
TEST_F(StartImage, CopiesShareNothing)
{
    PERLGCB* first = rexhost_interp_create(task());
    ASSERT_NE(first, nullptr);
    std::vector<std::string> pristine;
    for (const char* text : startup_texts)
        pristine.push_back(run(first, text));
    rexhost_interp_destroy(first, task());

    PERLGCB* changed = rexhost_interp_create(task());
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(run(changed,
                  "$0 = 'renamed'; push @INC, 'more'; $INC{'x.pm'} = 1; $/ = '!'; $\" = '-'; $main::{fresh} = 1; "
                  "@ARGV = (1, 2); $ENV{HOME} = 'h'; $SIG{INT} = 'IGNORE'; *STDOUT = *STDERR; "
                  "undef &UNIVERSAL::can; %CORE::GLOBAL:: = (); $^W = 1; $@ = 'e' x 5000; 3"),
              "3|");
    // What an interpreter prints goes to the current task's: the other
    // task runs while its interpreter evaluates.
    PERLGCB* other = rexhost_interp_create(task(1));
    ASSERT_NE(other, nullptr);
    host->make_current(host->task(1));
    for (size_t i = 0; i < std::size(startup_texts); i++)
        EXPECT_EQ(run(other, startup_texts[i]), pristine[i]) << startup_texts[i];
    host->make_current(host->task(0));
    rexhost_interp_destroy(other, task(1));
    EXPECT_EQ(run(changed, "\"$0 $INC[-1] @INC[0, 0] $/\""), "renamed more 5.6.1-5.6.1 !|");
    rexhost_interp_destroy(changed, task());

    PERLGCB* after = rexhost_interp_create(task());
    ASSERT_NE(after, nullptr);
    for (size_t i = 0; i < std::size(startup_texts); i++)
        EXPECT_EQ(run(after, startup_texts[i]), pristine[i]) << startup_texts[i];
    rexhost_interp_destroy(after, task());
}

// A start-up that reads something the host changes between the two records
// (here the case tables, changed when the first record reads the clock)
// leaves no image: the interpreter starts itself, and the refusal names the
// block and the byte where the records first disagree: the entry for 0xC4
// of the case-fold table, the last 256 bytes of the table block, the
// start-up's first block after the control block.
TEST_F(StartImage, RecordsThatDisagreeLeaveNoImageAndSayWhere)
{
    const uint8_t a_umlaut_upper = 0xC4, a_umlaut_lower = 0xE4;
    int reads = 0;
    host->over.xkDateTime = [&] {
        if (reads++ == 0) {
            host->cclass[a_umlaut_upper] = HC_UPPER;
            host->lower[a_umlaut_upper] = a_umlaut_lower;
            host->cclass[a_umlaut_lower] = HC_LOWER;
            host->upper[a_umlaut_lower] = a_umlaut_upper;
        }
        return 1000000000.0;
    };
    PERLGCB* gcb = rexhost_interp_create(task());
    ASSERT_NE(gcb, nullptr);
    EXPECT_EQ(gcb->image_block, nullptr);
    EXPECT_FALSE(interp_image_ready());
    EXPECT_EQ(why_no_image(), "the records first differ in block 1 (live, 13228 bytes) at byte 13168: 0xc4 against 0xe4");
    EXPECT_EQ(run(gcb, "$^T . (\"\\xC4\" =~ /\\xE4/i ? 'f' : 'n')"), "1000000000f|");
    rexhost_interp_destroy(gcb, task());
}

// A copy reads the host's clock and case tables when it is made, as a
// start-up of its own would.
TEST_F(StartImage, ClockAndCaseTablesAreReadAtEachCreation)
{
    const uint8_t a_umlaut_upper = 0xC4, a_umlaut_lower = 0xE4;
    host->clock = 1000000000.0;
    PERLGCB* first = rexhost_interp_create(task());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(run(first, "$^T . (\"\\xC4\" =~ /\\xE4/i ? 'f' : 'n')"), "1000000000n|");
    rexhost_interp_destroy(first, task());

    host->clock = 1234567890.0;
    host->cclass[a_umlaut_upper] = HC_UPPER;
    host->lower[a_umlaut_upper] = a_umlaut_lower;
    host->cclass[a_umlaut_lower] = HC_LOWER;
    host->upper[a_umlaut_lower] = a_umlaut_upper;
    PERLGCB* second = rexhost_interp_create(task());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->image_block, nullptr);
    EXPECT_EQ(run(second, "$^T . (\"\\xC4\" =~ /\\xE4/i ? 'f' : 'n')"), "1234567890f|");
    rexhost_interp_destroy(second, task());
}

// Every entry of a copy's case-fold table follows the host's case tables as
// they are when the copy is made, the first and last ones too (the table
// need not start or end on a word of its block), whether the copy is made
// whole or takes its settled part later: here the host makes 0x01 and 0x02,
// then 0xDE and 0xFE, case pairs after the image was recorded.
TEST_F(StartImage, CaseFoldTableFollowsTheHostsTablesToItsEnds)
{
    PERLGCB* recorded = rexhost_interp_create(task());
    ASSERT_NE(recorded, nullptr);
    ASSERT_NE(recorded->image_block, nullptr) << "not a copy of the image: " << why_no_image();
    rexhost_interp_destroy(recorded, task());

    for (auto [upper, lower] : {std::pair<uint8_t, uint8_t>{0x01, 0x02}, {0xDE, 0xFE}}) {
        host->cclass[upper] = HC_UPPER;
        host->lower[upper] = lower;
        host->cclass[lower] = HC_LOWER;
        host->upper[lower] = upper;
    }
    auto expect_host_folds = [&](const PERLGCB* gcb) {
        for (int c = 0; c < 256; c++) {
            uint8_t k = host->cclass[c];
            int want = k & HC_UPPER ? host->lower[c] : k & HC_LOWER ? host->upper[c] : c;
            EXPECT_EQ(gcb->fold_table[c], want) << "byte " << c;
        }
    };
    PERLGCB* whole = rexhost_interp_create(task());
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(whole->image_block, nullptr);
    expect_host_folds(whole);
    rexhost_interp_destroy(whole, task());

    PrxCompiled* a = compile("/\\xFE/i");
    ASSERT_NE(a->pattern, nullptr);
    PERLGCB* gcb = a->bridge->interp;
    EXPECT_TRUE(interp_image_pending(gcb));
    const char subject[] = "a\xDE";
    EXPECT_EQ(rexhost_match(gcb, task(), a->pattern, subject, subject + 2, subject, 0, 0), 0u);
    expect_host_folds(gcb);
    EXPECT_EQ(run(gcb, "(\"\\x01\" =~ /\\x02/i ? 'f' : 'n') . (\"\\xFE\" =~ /\\xDE/i ? 'f' : 'n')"), "ff|");
    EXPECT_FALSE(interp_image_pending(gcb));
    expect_host_folds(gcb);
    rexhost_release(task(), a);
}

// A copy's destruction that frees everything itself (destruct level 2)
// frees each of the start-up's blocks, those the program moved and those it
// left, and with the last of them the block that held them.
TEST_F(StartImage, DestructionGivesBackEveryBlockOfTheImage)
{
    const char* const texts[] = {
        "1",
        "$@ = 'x' x 3000; $0 = 'y' x 100; @INC = (); %ENV = (a => 1); $/ = undef; 1",
        "%main:: = (); 1",
        "undef %UNIVERSAL::; undef %DB::; delete $main::{'CORE::'}; 1",
        // Body chunks from several reserve blocks, each given back.
        "@main::kept = map { [$_, {k => $_}, \"s$_\", $_ + 0.5, \\$_] } 1 .. 300; 1",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        hostsim::Host& h = hostsim::reset();
        mcn_main(&h.vec, nullptr);
        first_of_host(h);
        for (int round = 0; round < 2; round++) {  // the first records the image
            PERLGCB* gcb = rexhost_interp_create(&h.main_task()->handle);
            ASSERT_NE(gcb, nullptr);
            ASSERT_NE(gcb->image_block, nullptr);
            gcb->destruct_level = 2;
            rexhost_eval_text(gcb, text, 0);
            EXPECT_EQ(prxtest::destroy_counting_leftovers(h, gcb, &h.main_task()->handle), 0u);
        }
    }
}

// The compile entry's interpreter takes the control block and the working
// part of the image only: the compiles of constant patterns, their matches
// and their release leave the settled part out. The first text evaluated
// puts it in place, and every text then answers as on a copy made whole.
TEST_F(StartImage, CompileTakesTheSettledPartWhenATextReadsIt)
{
    PERLGCB* whole = rexhost_interp_create(task());
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(whole->image_block, nullptr) << "not a copy of the image: " << why_no_image();
    EXPECT_FALSE(interp_image_pending(whole));
    const char* const patterns[] = {"/Holmes/", "m{^a+b}i"};
    // The same compiles first, which count evaluations.
    for (const char* p : patterns) {
        re_compiled* rx = nullptr;
        ASSERT_EQ(rexhost_parse(whole, task(), p, p + std::strlen(p), &rx, nullptr), 0u);
        rexhost_regfree(whole, task(), rx, nullptr);
    }
    std::vector<std::string> answers;
    for (const char* text : startup_texts)
        answers.push_back(run(whole, text));
    rexhost_interp_destroy(whole, task());

    PrxCompiled* a = compile(patterns[0]);
    PrxCompiled* b = compile(patterns[1]);
    ASSERT_NE(a->pattern, nullptr);
    ASSERT_NE(b->pattern, nullptr);
    PERLGCB* gcb = a->bridge->interp;
    EXPECT_EQ(b->bridge->interp, gcb);
    EXPECT_TRUE(interp_image_pending(gcb));
    const char subject[] = "Sherlock Holmes";
    EXPECT_EQ(rexhost_match(gcb, task(), a->pattern, subject, subject + 15, subject, 0, 0), 0u);
    EXPECT_EQ(a->pattern->start_offsets[0], 9);
    EXPECT_EQ(rexhost_match(gcb, task(), b->pattern, subject, subject + 15, subject, 0, 0), 0x8017113Bu);
    EXPECT_TRUE(interp_image_pending(gcb));
    for (size_t i = 0; i < std::size(startup_texts); i++)
        EXPECT_EQ(run(gcb, startup_texts[i]), answers[i]) << startup_texts[i];
    EXPECT_FALSE(interp_image_pending(gcb));
    EXPECT_EQ(rexhost_match(gcb, task(), a->pattern, subject, subject + 15, subject, 0, 0), 0u);
    rexhost_release(task(), a);
    rexhost_release(task(), b);
    EXPECT_EQ(host->main_task()->named.count("PERLGCB"), 0u);
    EXPECT_EQ(host->live_pools(), 0u);
}

// Each way in which a compile entry's interpreter may come to read what the
// start-up made (a compile that fails, a compile the evaluation does, a
// message, the backtracking guard's stop, a variable, a call, a text, the
// errors handed over, a destruction that runs whole) puts the settled part
// in place first, and ends as on a copy made whole: the same statuses,
// texts and captured streams, then the same answer to a text; what stays
// on the compile's own road leaves it out.
TEST_F(StartImage, EveryRoadThatReadsTheSettledPartPutsItInPlaceFirst)
{
    // Parses and matches as the compile and match entries do.
    auto parse_and_match = [](PERLGCB* gcb, host_task* t, const std::string& pattern, const std::string& subject) {
        re_compiled* rx = nullptr;
        uint32_t status = rexhost_parse(gcb, t, pattern.data(), pattern.data() + pattern.size(), &rx, nullptr);
        std::string r = std::to_string(status);
        if (rx) {
            const char* s = subject.data();
            r += " " + std::to_string(rexhost_match(gcb, t, rx, s, s + subject.size(), s, 0, 0));
            r += " " + std::to_string(rx->start_offsets[0]);
            rexhost_regfree(gcb, t, rx, nullptr);
        }
        return r;
    };
    struct Road {
        const char* name;
        bool reads;  // whether the road reads the settled part
        std::function<std::string(PERLGCB*, host_task*)> run;
    };
    const Road roads[] = {
        {"a constant pattern and its match", false,
         [&](PERLGCB* g, host_task* t) { return parse_and_match(g, t, "/b+c/i", "aBbc"); }},
        {"a pattern that does not compile", true,
         [&](PERLGCB* g, host_task* t) { return parse_and_match(g, t, "/a(b/", "ab"); }},
        {"a pattern compiled with the engine's trace", true,
         [&](PERLGCB* g, host_task* t) {
             rexhost_set_option(g, 1);
             std::string r = parse_and_match(g, t, "/ab/", "cab");
             rexhost_set_option(g, 0);
             return r;
         }},
        {"a pattern the evaluation compiles", true,
         [&](PERLGCB* g, host_task* t) { return parse_and_match(g, t, "/\\Ua\\E+/", "xAA"); }},
        {"a match the guard stops", true,
         [&](PERLGCB* g, host_task* t) { return parse_and_match(g, t, "/^(a|aa)*\\1$/", std::string(5000, 'a') + "b"); }},
        {"a variable", true,
         [](PERLGCB* g, host_task*) {
             const char* text = nullptr;
             int64_t len = 0;
             rexhost_get_sv_text(g, "main::0", &text, &len);
             return std::string(text, static_cast<size_t>(len));
         }},
        {"a call", true,
         [](PERLGCB* g, host_task*) {
             rexhost_eval_text(g, "sub main::f { print 'f' }", 0);
             return std::to_string(rexhost_call(g, "main::f"));
         }},
        {"a text", true, [](PERLGCB* g, host_task*) { return run(g, "join ',', sort keys %main::"); }},
        {"the errors handed over", true,
         [](PERLGCB* g, host_task* t) {
             g->err.len = 0;
             rexhost_report_errors(t, g, "PRXMATCH");
             return run(g, "length $@");
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        std::string shown[2];
        for (int lean = 0; lean < 2; lean++) {
            host->clear_records();
            // The same compile on each, which counts an evaluation.
            PrxCompiled* r = lean ? compile("/x/") : nullptr;
            PERLGCB* gcb = lean ? r->bridge->interp : rexhost_interp_create(task());
            ASSERT_NE(gcb, nullptr);
            if (!lean) {
                EXPECT_EQ(parse_and_match(gcb, task(), "/x/", ""), "0 2148995387 0");
            }
            ASSERT_EQ(interp_image_pending(gcb), lean == 1);
            size_t out = gcb->out.len > 0 ? static_cast<size_t>(gcb->out.len) : 0;
            size_t err = gcb->err.len > 0 ? static_cast<size_t>(gcb->err.len) : 0;
            std::string s = road.run(gcb, task());
            if (lean) {
                EXPECT_EQ(interp_image_pending(gcb), !road.reads);
            }
            if (gcb->out.len > 0 && static_cast<size_t>(gcb->out.len) > out)
                s += "|out:" + std::string(gcb->out.buf + out, gcb->out.len - out);
            if (gcb->err.len > 0 && static_cast<size_t>(gcb->err.len) > err)
                s += "|err:" + std::string(gcb->err.buf + err, gcb->err.len - err);
            for (const auto& rep : host->reports)
                s += "|report " + std::to_string(rep.status);
            s += "|" + run(gcb, startup_texts[0]);
            shown[lean] = s;
            if (lean)
                rexhost_release(task(), r);
            else
                rexhost_interp_destroy(gcb, task());
            EXPECT_EQ(host->live_pools(), 0u);
        }
        EXPECT_EQ(shown[1], shown[0]);
    }
}

// A compile entry's interpreter destroyed at level 2 (destruction frees
// every block itself) puts the settled part in place and gives every block
// back, whether or not anything read it before.
TEST_F(StartImage, DestructionOfACompilesInterpreterGivesBackEveryBlock)
{
    for (bool read : {false, true}) {
        SCOPED_TRACE(read ? "after a text" : "on the compile's road only");
        PrxCompiled* r = compile("/a+/");
        ASSERT_NE(r->pattern, nullptr);
        PERLGCB* gcb = r->bridge->interp;
        ASSERT_TRUE(interp_image_pending(gcb));
        const char subject[] = "baa";
        EXPECT_EQ(rexhost_match(gcb, task(), r->pattern, subject, subject + 3, subject, 0, 0), 0u);
        if (read) {
            EXPECT_EQ(run(gcb, "$main::x = [1 .. 10]; 1"), "1|");
        }
        gcb->destruct_level = 2;
        rexhost_regfree(gcb, task(), r->pattern, nullptr);
        r->pattern = nullptr;
        EXPECT_EQ(prxtest::destroy_counting_leftovers(*host, gcb, task()), 0u);
        // The record and the bridge block go without the interpreter, which
        // is gone.
        auto* block = static_cast<PRXGCB*>(host->main_task()->named["PRXGCB"]);
        xkNamedBlockSet(task(), NAMED_BLOCK_SET, "PRXGCB", 6, nullptr);
        host_pool* alloc = task()->allocator;
        alloc->free(alloc, block, 0, POOL_FREE);
        alloc->free(alloc, r, 0, POOL_FREE);
        EXPECT_EQ(host->live_pools(), 0u);
    }
}

// ---- images of a compile ---------------------------------------------------------

// Whether a record's pattern lies among the blocks its interpreter was
// copied with: the interpreter is a copy of the image of its text's compile.
bool copied_with_pattern(const PrxCompiled* r)
{
    const PERLGCB* g = r->bridge->interp;
    auto* room = reinterpret_cast<const uint8_t*>(g) + PERLGCB_ROOM_AT;
    auto* p = reinterpret_cast<const uint8_t*>(r->pattern);
    return g->image_block == room && p >= room && p < room + g->image_size;
}

// What the matches of a record's pattern show: each status and every
// group's offsets.
std::string match_shows(PrxCompiled* r, host_task* t, std::initializer_list<const char*> subjects)
{
    std::string out;
    for (const char* subject : subjects) {
        const char* end = subject + std::strlen(subject);
        out += std::to_string(rexhost_match(r->bridge->interp, t, r->pattern, subject, end, subject, 0, 0));
        for (uint32_t g = 0; g <= r->pattern->group_count; g++)
            out += " " + std::to_string(r->pattern->start_offsets[g]) + "-" + std::to_string(r->pattern->end_offsets[g]);
        out += "|";
    }
    return out;
}

// A text compiled in a new interpreter a second time is recorded with the
// start-up: from the third time on, the new interpreter is a copy of that
// record, its pattern already compiled, the rest of the start-up still to
// come. Its matches answer as a compile's, and a text read in it puts the
// start-up's values in place and answers as in a copy of the start-up that
// compiled the pattern; each interpreter gives every block back.
TEST_F(StartImage, ATextCompiledAgainIsACopyOfItsCompile)
{
    struct Case {
        const char* text;
        std::initializer_list<const char*> subjects;
    };
    const Case cases[] = {
        {"/Hol+mes/i", {"Sherlock HOLMES", "Holmes", "holes"}},
        {"m{(\\d+)-(\\d+)}", {"x 12-345 y", "1-", "--9-9"}},
        {"/^\\s*(\\w+)\\s*=\\s*(.*?)\\s*$/", {"  key = value  ", "k=", "=v"}},
        {"/(?:ab|cd)+?e/", {"xxabcdabe", "abab", "cde"}},
        {"/[aeiou]{2,}|\\bq/m", {"queue", "rhythm", "x\nq"}},
        // Compiled by the evaluation of the text, which makes and moves
        // blocks as it goes.
        {"/\\Ua\\E+(b)/", {"xAAb", "Ab", "ab"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The answers of a copy of the start-up that compiled the text.
        PERLGCB* whole = rexhost_interp_create(task());
        ASSERT_NE(whole, nullptr);
        re_compiled* rx = nullptr;
        ASSERT_EQ(rexhost_parse(whole, task(), c.text, c.text + std::strlen(c.text), &rx, nullptr), 0u);
        rexhost_regfree(whole, task(), rx, nullptr);
        std::vector<std::string> answers;
        for (const char* text : startup_texts)
            answers.push_back(run(whole, text));
        rexhost_interp_destroy(whole, task());

        std::string first;
        for (int call = 0; call < 4; call++) {
            SCOPED_TRACE("call " + std::to_string(call));
            PrxCompiled* r = compile(c.text);
            ASSERT_NE(r->pattern, nullptr);
            PERLGCB* gcb = r->bridge->interp;
            EXPECT_EQ(copied_with_pattern(r), call >= 2);
            EXPECT_EQ(interp_pattern_image_find(c.text, static_cast<int64_t>(std::strlen(c.text))) != nullptr, call >= 1);
            std::string shown = match_shows(r, task(), c.subjects);
            if (call >= 2) {
                EXPECT_TRUE(interp_image_pending(gcb));
            }
            if (call == 0)
                first = shown;
            EXPECT_EQ(shown, first);
            if (call == 3) {
                for (size_t i = 0; i < std::size(startup_texts); i++)
                    EXPECT_EQ(run(gcb, startup_texts[i]), answers[i]) << startup_texts[i];
                EXPECT_EQ(match_shows(r, task(), c.subjects), first);
            }
            rexhost_release(task(), r);
            EXPECT_EQ(host->main_task()->named.count("PERLGCB"), 0u);
            EXPECT_EQ(host->live_pools(), 0u);
        }
    }
}

// The copy of a compile is a shortcut: with the engine's shortcuts off (the
// host turns them off on the new interpreter), the text compiles on the
// plain road, in a copy of the start-up image, and answers alike; with them
// on again, the copy of the compile serves again.
TEST_F(StartImage, WithTheShortcutsOffAnImagedTextCompilesOnThePlainRoad)
{
    const char* text = "/(\\w+)\\s+(Hol+mes)/i";
    std::string first;
    for (int call = 0; call < 5; call++) {
        SCOPED_TRACE("call " + std::to_string(call));
        const bool plain = call == 3;
        hostsim::set_bridge_compile_road(*host, plain);
        PrxCompiled* r = compile(text);
        ASSERT_NE(r->pattern, nullptr);
        PERLGCB* gcb = r->bridge->interp;
        EXPECT_EQ(copied_with_pattern(r), call >= 2 && !plain);
        EXPECT_EQ(gcb->re_shortcuts_off, plain);
        std::string shown = match_shows(r, task(), {"Sherlock HOLMES", "Mr Holmes x", "Holmes"});
        if (call == 0)
            first = shown;
        EXPECT_EQ(shown, first);
        if (plain) {
            // The evaluation compiled it: the start-up's values are in place.
            interp_image_complete(gcb);
            EXPECT_NE(gv_stash_by_name(gcb, "Regexp", 0), nullptr);
        }
        rexhost_release(task(), r);
        EXPECT_EQ(host->live_pools(), 0u);
    }
    hostsim::set_bridge_compile_road(*host, false);
}

// The compile reads the host's case tables: a copy of it serves only while
// they are as it read them, and a text compiled meanwhile follows the host's
// tables as they are.
TEST_F(StartImage, ACopyOfACompileServesOnlyTheCaseTablesItRead)
{
    const char* text = "/a\\xFE/i";
    auto fold_pair = [&](uint8_t upper, uint8_t lower, bool on) {
        host->cclass[upper] = on ? HC_UPPER : 0;
        host->lower[upper] = on ? lower : upper;
        host->cclass[lower] = on ? HC_LOWER : 0;
        host->upper[lower] = on ? upper : lower;
    };
    for (int call = 0; call < 6; call++) {
        SCOPED_TRACE("call " + std::to_string(call));
        const bool paired = call == 3 || call == 4;
        fold_pair(0xDE, 0xFE, paired);
        PrxCompiled* r = compile(text);
        ASSERT_NE(r->pattern, nullptr);
        EXPECT_EQ(copied_with_pattern(r), call >= 2 && !paired);
        EXPECT_EQ(match_shows(r, task(), {"xA\xDE", "a\xFE"}), paired ? "0 1-3|0 0-2|" : "2148995387 0-0|0 0-2|");
        rexhost_release(task(), r);
        EXPECT_EQ(host->live_pools(), 0u);
    }
}

// A copy of a compile that another record of the task then shares: either
// record may go first, and the interpreter gives every block back with the
// last of them.
TEST_F(StartImage, ACopyOfACompileSharedWithAnotherRecordGoesInEitherOrder)
{
    const char* text = "/b(c+)d/";
    for (int i = 0; i < 2; i++)
        rexhost_release(task(), compile(text));
    for (bool imaged_first : {true, false}) {
        SCOPED_TRACE(imaged_first ? "the copy's record released first" : "the other record released first");
        PrxCompiled* a = compile(text);
        ASSERT_TRUE(copied_with_pattern(a));
        PrxCompiled* b = compile("/x(y)/");
        ASSERT_NE(b->pattern, nullptr);
        EXPECT_EQ(b->bridge, a->bridge);
        EXPECT_EQ(match_shows(a, task(), {"abccd"}), "0 1-5 2-4|");
        rexhost_release(task(), imaged_first ? a : b);
        PrxCompiled* left = imaged_first ? b : a;
        EXPECT_EQ(match_shows(left, task(), {"axyz abccd"}), imaged_first ? "0 1-3 2-3|" : "0 6-10 7-9|");
        EXPECT_EQ(run(left->bridge->interp, "'abccd' =~ /c+/ ? \"$&\" : 'n'"), "cc|");
        rexhost_release(task(), left);
        EXPECT_EQ(host->main_task()->named.count("PERLGCB"), 0u);
        EXPECT_EQ(host->live_pools(), 0u);
    }
}

// Only a text whose compile made a pattern and nothing else is recorded: not
// one that fails, one with a replacement, one that warns. Each still gives
// the same statuses call after call. A host keeps 32 images: the texts
// that come after them compile each time.
TEST_F(StartImage, OnlyCleanCompilesAreRecordedAndAHostKeepsThirtyTwo)
{
    for (const char* text : {"/a(b/", "s/(a)/<$1>/", "/\\8/", "/x/ /y/"}) {
        SCOPED_TRACE(text);
        std::string first;
        for (int call = 0; call < 3; call++) {
            host->clear_records();
            uint32_t status = 0;
            PrxCompiled* r = compile(text, &status);
            std::string shown = std::to_string(status) + (r->pattern ? " pattern" : "") + (r->tree ? " tree" : "");
            for (const auto& l : host->lines)
                shown += "|" + l.text;
            if (call == 0)
                first = shown;
            EXPECT_EQ(shown, first);
            rexhost_release(task(), r);
        }
        EXPECT_EQ(interp_pattern_image_find(text, static_cast<int64_t>(std::strlen(text))), nullptr);
    }
    for (int t = 0; t < 34; t++) {
        std::string text = "/t" + std::to_string(t) + "+/";
        for (int call = 0; call < 3; call++) {
            PrxCompiled* r = compile(text.c_str());
            ASSERT_NE(r->pattern, nullptr);
            EXPECT_EQ(copied_with_pattern(r), call == 2 && t < 32) << text;
            std::string subject = "t" + std::to_string(t) + "!";
            EXPECT_EQ(match_shows(r, task(), {subject.c_str()}), "0 0-" + std::to_string(subject.size() - 1) + "|")
                << text;
            rexhost_release(task(), r);
        }
    }
    EXPECT_EQ(host->live_pools(), 0u);
}

// The compile that records a text meets a failed allocation at any point,
// alone or with every later one (the records' arenas and the image come
// from the host's own pool): the call compiles as it would, or answers no
// memory, and leaves nothing; with memory back, the text's later compiles
// answer as a compile does, whether or not the record was made.
TEST_F(StartImage, TheRecordOfACompileMeetsEveryFailedAllocation)
{
    const char* text = "/(\\d+)-(\\d+)/";
    const char* subject = "x 12-345 y";
    for (prxtest::Failing how : {prxtest::Failing::Alone, prxtest::Failing::AndOn}) {
        int64_t n = prxtest::sweep_allocations(how, 100000, [&](prxtest::FailingRun& attempt) {
            host = &hostsim::reset();
            mcn_main(&host->vec, nullptr);
            first_of_host(*host);
            rexhost_release(task(), compile(text));
            host_pool* pool = task()->allocator;
            auto* r = static_cast<PrxCompiled*>(pool->alloc(pool, sizeof(PrxCompiled), POOL_ALLOC_ZERO6));
            uint32_t status = 0;
            attempt([&] {
                status = rexhost_compile(r, task(), text, static_cast<int32_t>(std::strlen(text)), "PRXMATCH", 0);
            });
            if (r->pattern) {
                EXPECT_EQ(status, 0u);
                EXPECT_EQ(match_shows(r, task(), {subject}), "0 2-8 2-4 5-8|");
            }
            rexhost_release(task(), r);
            EXPECT_EQ(host->main_task()->named.count("PERLGCB"), 0u);
            EXPECT_EQ(host->live_pools(), 0u);
            for (int call = 0; call < 2; call++) {
                PrxCompiled* again = compile(text);
                ASSERT_NE(again->pattern, nullptr);
                EXPECT_EQ(match_shows(again, task(), {subject}), "0 2-8 2-4 5-8|");
                rexhost_release(task(), again);
            }
            EXPECT_EQ(host->live_pools(), 0u);
        });
        EXPECT_GT(n, 10);
    }
}

// The start-up itself (no image): every allocation of creation fails in
// turn, alone or with every later one. Creation answers no interpreter, or
// one that evaluates (with a result or an error); nothing stays behind; with
// memory back the next creation starts whole.
TEST_F(StartImage, StartUpMeetsEveryFailedAllocation)
{
    interp_image_refuse();
    for (prxtest::Failing how : {prxtest::Failing::Alone, prxtest::Failing::AndOn}) {
        int64_t n = prxtest::sweep_allocations(how, 100000, [&](prxtest::FailingRun& attempt) {
            PERLGCB* gcb = nullptr;
            bool failed = attempt([&] { gcb = rexhost_interp_create(task()); });
            if (gcb) {
                EXPECT_EQ(gcb->image_block, nullptr);
                std::string r = run(gcb, "my %h = (a => 2); $h{a} + scalar(@INC) . ref(qr/x/)");
                if (!failed) {
                    EXPECT_EQ(r, "5Regexp|");
                }
                rexhost_interp_destroy(gcb, task());
            }
            EXPECT_EQ(host->main_task()->named.count("PERLGCB"), 0u);
            EXPECT_EQ(host->live_pools(), 0u);
            if (!failed) {
                ASSERT_NE(gcb, nullptr);
            }
        });
        EXPECT_GT(n, 50);
    }
}

}  // namespace

namespace {

// A copy takes the image's blocks in the room after its control block: its
// destruction at level 2 gives back every block, a matched subject and the
// room among them; below level 2 (when the subject and the rest go with the
// pool) a program that freed the start-up's blocks leaves the interpreter
// whole until it goes, and the task's pool memory stays flat over lives.
TEST(StartImageRoom, CopiesTakeTheRoomAfterTheControlBlock)
{
    struct Case {
        const char* text;
        int32_t level;
    };
    const Case cases[] = {
        {"1", 2},
        {"%main:: = (); undef %UNIVERSAL::; undef %DB::; 1", 2},
        {"1", 1},
        {"%main:: = (); undef %UNIVERSAL::; undef %DB::; 1", 1},
        {"@main::kept = map { [$_, {k => $_}, \"s$_\"] } 1 .. 300; 1", 1},
        {"@main::kept = map { [$_, {k => $_}, \"s$_\"] } 1 .. 300; 1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at level " + std::to_string(c.level));
        hostsim::Host& h = hostsim::reset();
        mcn_main(&h.vec, nullptr);
        host_task* t = &h.main_task()->handle;
        PERLGCB* first = rexhost_interp_create(t);
        ASSERT_NE(first, nullptr);
        rexhost_interp_destroy(first, t);
        for (int round = 0; round < 3; round++) {  // the first records the image
            PERLGCB* gcb = rexhost_interp_create(t);
            ASSERT_NE(gcb, nullptr);
            ASSERT_NE(gcb->image_block, nullptr);
            if (round > 0) {  // the image was there before the block was made
                ASSERT_EQ(gcb->image_block, reinterpret_cast<uint8_t*>(gcb) + PERLGCB_ROOM_AT);
            }
            gcb->destruct_level = c.level;
            re_compiled* rx = nullptr;
            const char pattern[] = "m/b+/";
            ASSERT_EQ(rexhost_parse(gcb, t, pattern, pattern + 5, &rx, nullptr), 0u);
            ASSERT_NE(rx, nullptr);
            const char subject[] = "abbc";
            EXPECT_EQ(rexhost_match(gcb, t, rx, subject, subject + 4, subject, 0, 0), 0u);
            EXPECT_NE(gcb->subject, nullptr);
            rexhost_regfree(gcb, t, rx, nullptr);
            const char* value = rexhost_eval_text(gcb, c.text, 0);
            EXPECT_STREQ(value ? value : "", "1");
            value = rexhost_eval_text(gcb, "join ',', map { $_ * 2 } 1 .. 3", 0);
            EXPECT_STREQ(value ? value : "", "2,4,6");
            if (c.level >= 2) {
                EXPECT_EQ(prxtest::destroy_counting_leftovers(h, gcb, t), 0u);
            } else {
                rexhost_interp_destroy(gcb, t);
            }
            EXPECT_EQ(h.main_task()->named.count("PERLGCB"), 0u);
        }
    }
}

}  // namespace
