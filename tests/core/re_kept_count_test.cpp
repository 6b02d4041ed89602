// Greedy repeats that keep their count: where the optimiser proved that no
// smaller count can help, the rest of the pattern goes on in the repeat's
// own activation. The traced matcher makes every try one by one, so it is
// the reference: each attempt must end the same way, set the same groups,
// spend the same work and trip the nesting guard at the same depth.
#include "re_fixture.h"

#include <string>
#include <vector>

namespace {

using prxtest::Attempt;
using prxtest::on_thread_with_stack;

class KeptCount : public prxtest::Engine {};

// Every attempt of each pattern, at every start of its subject: the same
// outcome, groups and work as the tries made one by one. The patterns hold
// marked repeats (a class that must follow, a literal, a repeat that may
// match nothing, a loop below its minimum), inside alternatives, groups,
// lookarounds and loops, with back-references that read what they took.
TEST_F(KeptCount, AttemptsSpendAndCaptureAsEveryTry)
{
    struct Case {
        const char* pattern;
        const char* subject;
    };
    const Case cases[] = {
        {"(?:[A-Z][a-z]+\\s*){10,100}", "Ab Cd Ef Gh Ij Kl Mn Op Qr St Uv wx Yz Ab Cd"},
        {"(?:[A-Z][a-z]+\\s*){3}", "One Two three Four Five Six Seven"},
        {"(?:([A-Z])[a-z]+\\s*){2}(\\d)", "Ab Cd Ef 5 Gh 6"},
        {"\\w+\\s+Holmes\\s+(\\w+)", "Mr Sherlock  Holmes said Holmes Holmes x"},
        {"[a-z]+\\s*\\d|[a-z]+\\s*X", "abc x abc X abc 7"},
        {"(?:\\d+x|\\d+y)+z", "12x34y5xz 12x3"},
        {"(\\w+)\\s+\\1", "the the cat sat sat"},
        {"(?=[a-z]+\\d)\\w+", "abc def1 gh2"},
        {"(?![a-z]+\\d)[a-z]+", "abc1 de fg"},
        {"(?>[a-z]+)\\s+[A-Z]", "ab cd Ef"},
        {"a+[^a]b|a+c", "aaab aac aaaa"},
        {"(?:[a-z]+\\s*){2,}\\d", "ab cd 1 ef"},
        {"(?:x[a-z]+\\s+)*?y", "xab xcd y xef"},
        {"[a-z]+\\s*(?:[A-Z]|\\d)", "abc D ef 5"},
        {"(?:(a)|b)+\\s*X", "abab X ab"},
        // A \b after a repeat of word bytes only, or of other bytes only.
        {"\\b[0-9A-Za-z_]+\\b", "ab, c9_d;  e\nf"},
        {"\\w+\\b\\s", "ab cd,ef g"},
        {"(\\w{2,})\\b[.,]", "a, bc. def;g"},
        {"[^\\w]+\\b", " ,.a ;b  "},
        {"[a-z]+\\b|[a-z]+X", "abcX ab-cd"},
        {"(?:[a-z]+\\b\\s*){3}", "ab cd ef gh"},
        // The program's end right after the repeat (or after its \b).
        {"[a-z]+", "ab1 cd"},
        {"x\\d+", "x x12 x3"},
        {"\\b\\w+\\b", "ab cd"},
        // Not marked: a class on both sides of \b, a repeat that may be
        // empty, \B.
        {"[a-z.]+\\b", "ab.cd. x"},
        {"[a-z]*\\b", ".abC cd"},
        {"[a-z]+\\B", "abc d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        re_compiled* rx = compile(c.pattern);
        ASSERT_NE(rx, nullptr) << err_text();
        match(rx, c.subject);
        for (int32_t start = 0; start <= static_cast<int32_t>(subj.size()); start++) {
            SCOPED_TRACE(start);
            Attempt every_try = attempt(rx, start, true);
            Attempt kept = attempt(rx, start, false);
            EXPECT_EQ(kept, every_try);
        }
        pregfree(gcb, rx);
    }
}

// Each repetition of a loop below its minimum nests three activations (the
// body, and the rest after each of its two repeats), also when the repeats
// keep their count: the guard trips at the same number of words as when
// every try is made. On a large stack, so that only the guard's limit ends
// the nesting.
// (The second pattern ends with a repeat that keeps its count before the
// program's end, at the depth of the loop's last repetition.)
TEST_F(KeptCount, DepthGuardTripsWhereEveryTryWould)
{
    struct Case {
        const char* pattern;
        const char* tail;  // after the words
        int32_t from;      // the window's first count of words
    };
    for (const Case c : {Case{"(?:[A-Z][a-z]+\\s*){500}", "", 355}, Case{"(?:[A-Z][a-z]+\\s){2,}x+", "xx", 539}}) {
        SCOPED_TRACE(c.pattern);
        re_compiled* rx = compile(c.pattern);
        ASSERT_NE(rx, nullptr) << err_text();
        bool tripped = false, finished = false;
        on_thread_with_stack(64 << 20, [&] {
            for (int32_t words = c.from; words <= c.from + 20; words++) {
                std::string subject;
                for (int32_t i = 0; i < words; i++)
                    subject += "Ab ";
                match(rx, subject + c.tail);
                Attempt every_try = attempt(rx, 0, true);
                Attempt kept = attempt(rx, 0, false);
                EXPECT_EQ(kept, every_try) << words << " words";
                (kept.code == 4 ? tripped : finished) = true;
            }
        });
        // The window holds the limit.
        EXPECT_TRUE(tripped);
        EXPECT_TRUE(finished);
        clear_err();
        pregfree(gcb, rx);
    }
}

}  // namespace
