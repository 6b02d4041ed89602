// The pattern generator of the differential tests: patterns over the
// alphabet a, b, c from the syntax this engine shares with PCRE2, flags and
// short subjects.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#ifdef PRX_HAVE_PCRE2
#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>
#endif

namespace prxtest {

// Generator of patterns over the alphabet a, b, c. Beside the plain
// shapes it writes the ones where the optimiser's proofs are thinnest:
// conditionals whose condition is a lookaround, end anchors with more
// pattern after them, word boundaries before atomic groups and repeats,
// and repeats that may match empty nested in counted repeats. With edges,
// also lookbehinds that test the beginning or a word boundary, and groups
// repeated a counted number of times with their own back-reference (the
// plain sequence stays as it was without). With runs, every pattern is
// runs of classes before a literal instead (runs_pattern).
class Gen {
public:
    explicit Gen(uint32_t seed, bool edges = false, bool runs = false) : rng(seed), edges(edges), runs(runs) {}
    int pick(int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); }

    // One pattern in eight begins with a mode switch, which stays in force
    // to its end.
    std::string pattern()
    {
        groups = 0;
        if (runs)
            return runs_pattern();
        static const char* switches[] = {"(?m)", "(?s)", "(?i)", "(?-m)", "(?ms)"};
        std::string p = pick(8) == 0 ? switches[pick(5)] : "";
        return p + alternation(0);
    }
    std::string flags()
    {
        std::string f;
        if (pick(4) == 0) f += 'i';
        if (pick(4) == 0) f += 'm';
        if (pick(4) == 0) f += 's';
        if (pick(8) == 0) f += 'x';
        return f;
    }
    // Mostly short subjects; one in five is long enough for the matcher's
    // position cache to come into play.
    std::string subject()
    {
        static const char alphabet[] = "abcAb\n1 ";
        std::string s;
        int n = pick(5) == 0 ? pick(40) : pick(11);
        for (int i = 0; i < n; i++)
            s += alphabet[pick(8)];
        return s;
    }

    // Runs of byte classes before a literal, as \w+\s+Holmes: a \b or \B
    // perhaps, one to four repeats of classes (some sharing bytes, some
    // that may be empty, some bounded or minimal), a literal, and a \b, a
    // \B, a group, an anchor or more repeats perhaps.
    std::string runs_pattern()
    {
        static const char* classes[] = {"\\w", "\\s", "\\d", "[ab]", "[^a]", "[a-c]",
                                        ".",   "\\S", "[A-Z]", "a",  "[ 1]", "\\W"};
        static const char* counts[] = {"+", "*", "{1,2}", "{2,}", "", "+?", "{1,3}?", "?"};
        static const char* literals[] = {"a", "b", "ab", "ba", "aa", "c", " b", "1", "A", "bab"};
        static const char* heads[] = {"", "", "\\b", "\\B"};
        static const char* tails[] = {"", "\\b", "\\B", "(\\w)", "$", "\\s+\\w+", "(a|b)+"};
        std::string p = heads[pick(4)];
        for (int i = 0, n = 1 + pick(4); i < n; i++)
            p += std::string(classes[pick(12)]) + counts[pick(8)];
        return p + literals[pick(10)] + tails[pick(7)];
    }

private:
    std::mt19937 rng;
    bool edges;
    bool runs;
    int groups = 0;

    // Each part reports whether it can consume a character at all.
    std::string alternation(int depth, bool* width)
    {
        std::string s = sequence(depth, width);
        if (depth < 3 && pick(5) == 0) {
            bool w2 = false;
            s += "|" + sequence(depth, &w2);
            *width |= w2;
        }
        return s;
    }
    std::string alternation(int depth)
    {
        bool w = false;
        return alternation(depth, &w);
    }
    std::string sequence(int depth, bool* width)
    {
        std::string s;
        *width = false;
        int n = 1 + pick(4);
        for (int i = 0; i < n; i++) {
            bool w = false;
            s += piece(depth, &w);
            *width |= w;
        }
        return s;
    }
    // PRX_DIFF_NO_LITERALS=1 writes each literal as a one-member class and
    // leaves out "$", so that no substring search is needed.
    bool no_literals = std::getenv("PRX_DIFF_NO_LITERALS") != nullptr;
    std::string literal()
    {
        std::string c(1, "abc"[pick(3)]);
        return no_literals ? "[" + c + "]" : c;
    }
    std::string quantifier()
    {
        static const char* q[] = {"*", "+", "?", "{2}", "{1,}", "{0,2}", "{1,3}"};
        std::string s = q[pick(7)];
        if (pick(3) == 0)
            s += "?";
        return s;
    }
    std::string piece(int depth, bool* width)
    {
        int k = pick(edges ? 25 : 24);
        if (k == 24 && depth < 3) {
            // A group and its back-reference repeated a counted number of
            // times: a failed later repetition must leave the group as the
            // earlier one set it.
            static const char* q[] = {"{2}", "{2,3}", "{1,2}", "+", "{2,}", "{3}?"};
            std::string g = std::to_string(++groups);
            *width = true;
            return "(?:(" + literal() + (pick(2) ? "+" : "*") + ")\\" + g + ")" + q[pick(6)];
        }
        if (k < 2) {
            *width = false;
            return assertion(depth);
        }
        if (k == 2) {
            // A zero-width group, or an empty one, quantified.
            static const char* z[] = {"(?:\\b)", "(?:\\B)", "(?:^)", "(?:$)", "()", "(?:)", "(?:\\z)"};
            static const char* q[] = {"*", "+", "?", "{1}", "{2}", "{0,3}", "+?", "*?"};
            *width = false;
            return std::string(z[pick(7)]) + q[pick(8)];
        }
        if (k == 3 && depth < 3) {
            // A repeat that may match empty, inside a counted repeat.
            static const char* inner[] = {"(?:%?)*", "(?:%?)+", "(%?)*", "(?:%|)*", "(?:%*)*", "(?:%?){0,2}", "(?:%?)*?"};
            static const char* outer[] = {"{2,}", "{2,3}", "{1,2}", "{3}", "{0,1}", "{1,}", "*", "+", "{2,}?"};
            std::string body = inner[pick(7)];
            std::string x = pick(2) ? literal() : atom(depth + 1, width);
            body.replace(body.find('%'), 1, x);
            if (body[1] != '?')
                groups++;
            *width = true;
            return "(?:" + body + ")" + outer[pick(9)];
        }
        if (k == 4) {
            // A word boundary before an atomic group or a repeat.
            std::string b = pick(2) ? "\\b" : "\\B";
            std::string a = depth < 3 && pick(2) ? "(?>" + alternation(depth + 1, width) + ")" : atom(depth, width);
            return b + a + (pick(2) ? quantifier() : "");
        }
        if (k == 5) {
            // An end anchor with more pattern after it.
            static const char* e[] = {"\\Z", "\\z", "$"};
            std::string a = no_literals ? "\\B" : e[pick(3)];
            return a + (pick(2) ? "\\n" : "") + atom(depth, width) + (pick(3) ? "" : quantifier());
        }
        std::string a = atom(depth, width);
        if (pick(3) == 0)
            a += quantifier();
        return a;
    }
    // A test of the subject's beginning or of a word boundary, for the
    // inside of a lookbehind.
    std::string edge()
    {
        static const char* e[] = {"^", "\\A", "\\b", "\\B"};
        return no_literals ? "\\b" : e[pick(4)];
    }
    std::string assertion(int depth)
    {
        switch (pick(edges ? 13 : 11)) {
        case 0: return "^";
        case 1: return no_literals ? "\\B" : "$";
        case 2: return "\\b";
        case 3: return "\\B";
        case 4: return depth < 3 ? "(?=" + alternation(depth + 1) + ")" : "\\b";
        case 5: return depth < 3 ? "(?!" + alternation(depth + 1) + ")" : "\\B";
        case 6: return "(?<=" + literal() + (pick(2) ? literal() : "") + ")";
        case 7: return no_literals ? "\\A" : "\\Z";
        case 8: return no_literals ? "\\A" : "\\z";
        case 9: return "\\A";
        // Lookbehinds that test the beginning or a boundary, which a match
        // from a later start (the caller's or the finder's) sees as a match
        // from the beginning does.
        case 11: return "(?<=" + edge() + literal() + ")";
        case 12: return pick(2) ? "(?<!" + edge() + literal() + ")" : "(?<=" + literal() + "\\b)";
        default: return "(?<!" + literal() + ")";
        }
    }
    // A conditional: its condition a lookaround, or a group when there is one.
    std::string conditional(int depth, bool* width)
    {
        std::string cond;
        switch (pick(5)) {
        case 0: cond = "(?=" + alternation(depth + 1) + ")"; break;
        case 1: cond = "(?!" + alternation(depth + 1) + ")"; break;
        case 2: cond = "(?<=" + literal() + ")"; break;
        case 3: cond = "(?<!" + literal() + ")"; break;
        default: cond = groups > 0 ? "(1)" : "(?=" + literal() + ")"; break;
        }
        bool w1 = false, w2 = false;
        std::string yes = sequence(depth + 1, &w1);
        std::string s = "(?" + cond + yes;
        if (pick(3)) {
            s += "|" + sequence(depth + 1, &w2);
        }
        *width = w1 || w2;
        return s + ")";
    }
    std::string atom(int depth, bool* width)
    {
        int k = pick(depth < 3 ? 17 : 10);
        *width = true;
        switch (k) {
        case 0: case 1: case 2: case 3: return literal();
        case 4: return ".";
        case 5: {
            static const char* cl[] = {"[ab]", "[^a]", "[a-c]", "[^bc]", "[A-Z]", "[\\n]"};
            return cl[pick(6)];
        }
        case 6: return pick(2) ? "\\w" : "\\W";
        case 7: return pick(2) ? "\\s" : "\\S";
        case 8: return groups > 0 ? "\\1" : literal();
        case 9: return literal() + literal();
        case 10: case 11: {
            std::string g = "(" + alternation(depth + 1, width) + ")";
            groups++;
            return g;
        }
        case 12: return "(?:" + alternation(depth + 1, width) + ")";
        case 13: {
            static const char* scoped[] = {"(?:", "(?:", "(?m:", "(?i:", "(?s:", "(?-i:"};
            return scoped[pick(6)] + alternation(depth + 1, width) + ")";
        }
        case 14: return conditional(depth, width);
        default: return "(?>" + alternation(depth + 1, width) + ")";
        }
    }
};

#ifdef PRX_HAVE_PCRE2
// PCRE2's options for a generated pattern's flag letters. Its start-of-match
// optimisations are off: with them it misses matches that its own matching
// rules give (an unset group repeated zero times, as in
// /(c(?:(.\w){0,2}?\1{0,2}?))/ on "\ncb"). So is its making repeats
// possessive: it takes a* as a*+ before an atomic group that may match
// empty, and finds nothing for /a*(?>(?>b)*)./ in "a".
inline uint32_t pcre2_options(const std::string& flags)
{
    uint32_t options = 0;
    for (char f : flags)
        options |= f == 'i' ? PCRE2_CASELESS : f == 'm' ? PCRE2_MULTILINE : f == 's' ? PCRE2_DOTALL : PCRE2_EXTENDED;
    return options | PCRE2_NO_START_OPTIMIZE | PCRE2_NO_AUTO_POSSESS;
}
#endif

}  // namespace prxtest
