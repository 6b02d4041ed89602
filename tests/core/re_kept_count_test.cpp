// Greedy repeats that keep their count: where the optimiser proved that no
// smaller count can help, the rest of the pattern goes on in the repeat's
// own activation. The traced matcher makes every try one by one, so it is
// the reference: each attempt must end the same way, set the same groups,
// spend the same work and trip the nesting guard at the same depth.
#include "re_fixture.h"

#include <string>
#include <vector>

namespace {

using prxtest::on_thread_with_stack;

// What one attempt did: its outcome (1, 0, or -1 after a jump, whose code
// follows), the groups as start, end pairs, and the work it spent.
struct Attempt {
    int32_t result;
    int32_t code;
    std::vector<int32_t> groups;
    int64_t work;
    bool operator==(const Attempt&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Attempt& a)
{
    os << "result " << a.result << " code " << a.code << " work " << a.work << " groups";
    for (int32_t g : a.groups)
        os << " " << g;
    return os;
}

class KeptCount : public prxtest::Engine {
protected:
    // One attempt of rx at offset start of the subject of the last match,
    // from a budget of its own, traced (every try made) or not.
    Attempt attempt(re_compiled* rx, int32_t start, bool traced)
    {
        constexpr int64_t BUDGET = 1000000000;
        gcb->re_work_left = BUDGET;
        gcb->re_max_iterations = 0;
        gcb->re_current_repeat = nullptr;
        *gcb->re_depth = 0;
        if (traced)
            gcb->debug_flags |= DEBUG_RE_TRACE;
        int32_t r = -1;
        int32_t code = guarded([&] { r = re_try_at(gcb, rx, subj.data() + start); });
        gcb->debug_flags &= ~DEBUG_RE_TRACE;
        gcb->out.len = 0;
        Attempt a{code ? -1 : r, code, {}, BUDGET - gcb->re_work_left};
        if (a.result == 1)
            for (uint32_t g = 0; g <= rx->group_count; g++) {
                bool set = g <= rx->last_group && rx->end_offsets[g] != -1;
                a.groups.push_back(set ? rx->start_offsets[g] : -1);
                a.groups.push_back(set ? rx->end_offsets[g] : -1);
            }
        return a;
    }
};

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
TEST_F(KeptCount, DepthGuardTripsWhereEveryTryWould)
{
    re_compiled* rx = compile("(?:[A-Z][a-z]+\\s*){500}");
    ASSERT_NE(rx, nullptr) << err_text();
    bool tripped = false, finished = false;
    on_thread_with_stack(64 << 20, [&] {
        for (int32_t words = 355; words <= 375; words++) {
            std::string subject;
            for (int32_t i = 0; i < words; i++)
                subject += "Ab ";
            match(rx, subject);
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

}  // namespace
