// Generator of patterns of one shape and its relatives: a literal, then a
// group repeated a counted number of times whose body can grow (repeats of
// its own, alternatives of different lengths, counted groups nested in it,
// and repeats of no copies of a body that could grow), then perhaps more
// literal text. Every pattern comes with a sampler of texts it matches, so
// that a subject built around one holds a match: the optimiser's lengths
// and substrings can then be held against real matches, and the engine's
// two ways of matching against each other.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace prxtest {

// A pattern and a sampler of the texts it matches; whether it may match
// the empty string, and whether it repeats a group whose body may (where
// engines differ in when an empty repetition ends the loop).
struct SampledPattern {
    std::string pattern;
    std::function<std::string()> sample;
    bool may_be_empty = false;
    bool empty_body_repeated = false;
};

class RepeatRelatives {
public:
    explicit RepeatRelatives(uint32_t seed) : rng(seed) {}

    int pick(int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); }

    SampledPattern pattern()
    {
        static const char* leads[] = {"a", "ab", "za"};
        static const char* tails[] = {"", "", "c", "b", "bc"};
        SampledPattern lead = text(leads[pick(3)]);
        SampledPattern group = counted(sequence(0), true);
        int t = pick(6);
        // The last tail: a repeat before a literal.
        SampledPattern tail = t < 5 ? text(tails[t]) : join({repeated("x*", "x", 0, -1), text("c")});
        return join({lead, group, tail});
    }

    // A subject around one sample: a few bytes of the pattern's alphabet
    // before and after it.
    std::string subject(const SampledPattern& p) { return noise() + p.sample() + noise(); }

private:
    std::mt19937 rng;

    std::string noise()
    {
        std::string s;
        for (int n = pick(4); n > 0; n--)
            s += "abcxyz"[pick(6)];
        return s;
    }
    static SampledPattern text(const std::string& t)
    {
        return {t, [t] { return t; }, t.empty()};
    }
    static SampledPattern join(const std::vector<SampledPattern>& parts)
    {
        std::string p;
        bool empty = true, repeated_empty = false;
        for (const SampledPattern& s : parts) {
            p += s.pattern;
            empty &= s.may_be_empty;
            repeated_empty |= s.empty_body_repeated;
        }
        return {p,
                [parts] {
                    std::string out;
                    for (const SampledPattern& s : parts)
                        out += s.sample();
                    return out;
                },
                empty, repeated_empty};
    }
    // c repeated between lo and hi times (hi -1: no bound, sampled up to
    // lo + 2).
    SampledPattern repeated(const std::string& pattern, const std::string& c, int lo, int hi)
    {
        int top = hi < 0 ? lo + 2 : hi;
        return {pattern,
                [this, c, lo, top] {
                    std::string out;
                    for (int n = lo + pick(top - lo + 1); n > 0; n--)
                        out += c;
                    return out;
                },
                lo == 0};
    }
    // The group around body, repeated by a count; outer counts begin at 2
    // (and a range from 1 now and then), nested ones may be any.
    SampledPattern counted(const SampledPattern& body, bool outer)
    {
        struct Count {
            const char* text;
            int lo, hi;
        };
        static const Count outer_counts[] = {{"{2}", 2, 2}, {"{3}", 3, 3}, {"{2,3}", 2, 3},
                                             {"{2,}", 2, -1}, {"{1,2}", 1, 2}, {"{2,4}", 2, 4}};
        static const Count inner_counts[] = {{"{2}", 2, 2}, {"{1}", 1, 1}, {"?", 0, 1}, {"*", 0, -1},
                                             {"{0}", 0, 0}, {"{1,2}", 1, 2}};
        const Count& c = outer ? outer_counts[pick(6)] : inner_counts[pick(6)];
        bool capture = pick(3) == 0;
        std::string p = (capture ? "(" : "(?:") + body.pattern + ")" + c.text;
        int lo = c.lo, top = c.hi < 0 ? c.lo + 2 : c.hi;
        return {p,
                [this, body, lo, top] {
                    std::string out;
                    for (int n = lo + pick(top - lo + 1); n > 0; n--)
                        out += body.sample();
                    return out;
                },
                lo == 0 || body.may_be_empty, body.empty_body_repeated || (top > 0 && body.may_be_empty)};
    }
    SampledPattern sequence(int depth)
    {
        std::vector<SampledPattern> parts;
        for (int n = 1 + pick(3); n > 0; n--)
            parts.push_back(piece(depth));
        return join(parts);
    }
    SampledPattern piece(int depth)
    {
        switch (pick(depth < 2 ? 7 : 5)) {
        case 0: {
            static const char* t[] = {"b", "c", "bc", "xb"};
            return text(t[pick(4)]);
        }
        case 1: {
            // One character repeated: the body grows.
            static const struct {
                const char* pattern;
                const char* c;
                int lo, hi;
            } g[] = {{"x*", "x", 0, -1}, {"x?", "x", 0, 1}, {"x+", "x", 1, -1}, {"x{0,2}", "x", 0, 2},
                     {"y*", "y", 0, -1}, {"b?", "b", 0, 1}};
            int k = pick(6);
            return repeated(g[k].pattern, g[k].c, g[k].lo, g[k].hi);
        }
        case 2: {
            // No copies of a body that could grow: it matches nothing.
            static const char* z[] = {"(?:x*){0}", "(?:bx?){0}", "x{0}", "(?:x+|yy){0}", "(?:x*){0,0}",
                                      "(x*){0}", "(?:b*c){0}"};
            return {z[pick(7)], [] { return std::string(); }, true};
        }
        case 3: {
            // Alternatives of different lengths.
            static const struct {
                const char* pattern;
                const char* a;
                const char* b;
            } alt[] = {{"(?:b|xy)", "b", "xy"}, {"(?:|y)", "", "y"}, {"(?:c|bc)", "c", "bc"}, {"(b|yb)", "b", "yb"}};
            int k = pick(4);
            std::string a = alt[k].a, b = alt[k].b;
            return {alt[k].pattern, [this, a, b] { return pick(2) ? a : b; }, a.empty()};
        }
        case 4:
            return text("b");
        case 5:
            return counted(sequence(depth + 1), false);
        default: {
            SampledPattern inner = sequence(depth + 1);
            return {"(" + inner.pattern + ")", inner.sample, inner.may_be_empty, inner.empty_body_repeated};
        }
        }
    }
};

}  // namespace prxtest
