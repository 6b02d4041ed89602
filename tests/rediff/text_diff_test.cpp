// Differential test of the pattern ops of program text: generated patterns
// in //g loops and lists, s///g and s///ge, split, \G loops with pos and /gc,
// over short subjects and long ones built with x, each text evaluated with
// the engine's shortcuts on and then off, which must give the same result;
// where PCRE2 defines the answer (every match of a //g scan, the fields of a
// split), the result is also compared with what PCRE2's matches give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "ds/src/prxbridge.h"
#include "ds/src/prxcall.h"
#include "ds/src/prxgv.h"
#include "ds/src/prxsv.h"
#include "pattern_gen.h"
#include "support/eval_fixture.h"

#ifdef PRX_HAVE_PCRE2
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#endif

namespace textdiff {

using prxtest::Gen;

// A subject: its bytes, and the program expression that builds them.
struct Subject {
    std::string bytes;
    std::string expr;
};

// A double-quoted literal of s (whose bytes are printable or newlines).
std::string string_literal(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"' || c == '\\' || c == '$' || c == '@')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out + "\"";
}

std::string cut(const std::string& s, size_t n = 400)
{
    std::string t = s.size() > n ? s.substr(0, n) + "...(" + std::to_string(s.size()) + " bytes)" : s;
    std::string out;
    for (char c : t)
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// The op a text runs, and what it prints.
enum class Op {
    Spans,        // a scalar //g loop: each match's $-[0]-$+[0]
    LiteralSpans, // the same with the pattern written in the op
    Groups,       // a scalar //g loop: every group's @-/@+ or U, and $&
    List,         // //g in list context: the count and each item
    Count,        // () = //g: the count
    Subst,        // s///g with <$&>
    SubstE,       // s///ge with the match's start and $1
    Split,        // split with a limit (none, -1, 0, 1, 2, 3)
    LiteralSplit, // the same with the pattern written in the op
    GLoop,        // pos set, then a \G...//gc loop, and pos afterwards
    PosLoop,      // a //g loop that moves pos on after some matches
    PrePost,      // one match: $`, $& and $'
    Count_
};

struct TextCase {
    std::string text;
    Op op;
    int limit = 0;     // Split: the limit, or 99 for none
    int pos_start = 0; // GLoop: the pos set first
};

class Maker {
public:
    explicit Maker(uint32_t seed)
        : rng(seed), gen(seed ^ 0x5bd1e995u), edges(seed ^ 0x1b873593u, true), runs(seed ^ 0xcc9e2d51u, false, true)
    {
    }
    int pick(int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); }
    // The next pattern and its flags: half of them short ones, which match
    // often (empty matches among them); the others from the generator of
    // the first-match test, its plain shapes mostly, its edge shapes or
    // runs of classes before a literal one time in six each.
    void pattern(std::string* p, std::string* f)
    {
        int k = pick(6);
        if (k < 3) {
            *p = short_pattern();
            *f = gen.flags();
            return;
        }
        Gen& g = k == 3 ? edges : k == 4 ? runs : gen;
        *p = g.pattern();
        *f = g.flags();
    }
    std::string short_pattern()
    {
        static const char* atoms[] = {"a", "b", "c", "ab", ".", "\\w", "\\s", "\\d", "[ab]", "[^a]", "\\n",
                                      "A", "(a)", "(b|)", "(a|b)", "(?:ab|a)", "()", "(\\s)", "(.)", "[\\n ]"};
        static const char* marks[] = {"^", "$", "\\b", "\\B", "\\A", "\\z", "\\Z", "(?=a)", "(?!b)",
                                      "(?<=a)", "(?<!\\n)", "$\\n"};
        static const char* counts[] = {"", "", "", "*", "+", "?", "*?", "+?", "{2}", "{0,2}", "{1,3}?", "??"};
        std::string p;
        for (int i = 0, n = 1 + pick(3); i < n; i++) {
            if (pick(5) == 0)
                p += marks[pick(12)];
            else
                p += std::string(atoms[pick(20)]) + counts[pick(12)];
        }
        if (pick(6) == 0)
            p = pick(2) ? "(" + p + ")" : p + "|" + short_pattern();
        if (pick(10) == 0)
            p = "(?:" + p + ")" + counts[3 + pick(9)];
        return p;
    }

    // Mostly the generator's short subjects; one in four long, built of
    // repeated pieces (tens of KB, one in twenty of those up to 1 MB).
    Subject subject(bool allow_long)
    {
        if (!allow_long || pick(4) != 0) {
            std::string s = gen.subject();
            return {s, string_literal(s)};
        }
        static const char* pieces[] = {"ab",  "a",    "b c", "abc\n", "aab", "c1", "\n", " ",
                                       "aaa", "bbab", "A b", "ca\n\n", "1",  "cc", "ba", "a\nb"};
        Subject s;
        int parts = 1 + pick(4);
        size_t total = pick(20) == 0 ? 1000000 : 10000 + static_cast<size_t>(pick(50000));
        for (int i = 0; i < parts; i++) {
            std::string piece = pieces[pick(16)];
            if (pick(3) == 0) {
                if (!s.expr.empty())
                    s.expr += " . ";
                s.expr += string_literal(piece);
                s.bytes += piece;
                continue;
            }
            size_t n = total / static_cast<size_t>(parts) / piece.size() + 1;
            if (!s.expr.empty())
                s.expr += " . ";
            s.expr += "(" + string_literal(piece) + " x " + std::to_string(n) + ")";
            for (size_t k = 0; k < n; k++)
                s.bytes += piece;
        }
        return s;
    }

    TextCase text(const std::string& pattern, const std::string& flags, const Subject& s, Op op)
    {
        std::string head = "my $s = " + s.expr + "; my $re = qr'" + pattern + "'" + flags + "; ";
        std::string lit = "m'" + pattern + "'" + flags;
        const std::string groups =
            "join(':', map { defined $-[$_] ? \"$-[$_]/$+[$_]\" : 'U' } 1 .. $#+)";
        TextCase c{"", op};
        switch (op) {
        case Op::Spans:
            c.text = head + "my @r; while ($s =~ /$re/g) { push @r, \"$-[0]-$+[0]\" } join ',', @r";
            break;
        case Op::LiteralSpans:
            c.text = "my $s = " + s.expr + "; my @r; while ($s =~ " + lit + "g) { push @r, \"$-[0]-$+[0]\" } join ',', @r";
            break;
        case Op::Groups:
            c.text = head + "my @r; while ($s =~ /$re/g) { push @r, \"$-[0]-$+[0]=\" . " + groups +
                     " . \"=$&\" } join ',', @r";
            break;
        case Op::List:
            c.text = head + "my @m = ($s =~ /$re/g); scalar(@m) . ':' . join ',', map { defined $_ ? $_ : 'U' } @m";
            break;
        case Op::Count:
            c.text = "my $s = " + s.expr + "; my $n = () = $s =~ " + lit + "g; $n";
            break;
        case Op::Subst:
            c.text = head + "my $n = ($s =~ s/$re/<$&>/g); ($n || 0) . ':' . $s";
            break;
        case Op::SubstE:
            c.text = head + "$s =~ s/$re/'<' . $-[0] . (defined $1 ? $1 : 'U') . '>'/ge; $s";
            break;
        case Op::Split:
        case Op::LiteralSplit: {
            static const int limits[] = {99, -1, 0, 1, 2, 3};
            c.limit = limits[pick(6)];
            std::string how = op == Op::Split ? "/$re/" : lit;
            std::string lim = c.limit == 99 ? "" : ", " + std::to_string(c.limit);
            c.text = head + "my @f = split " + how + ", $s" + lim +
                     "; scalar(@f) . ':' . join '|', map { defined $_ ? $_ : 'U' } @f";
            break;
        }
        case Op::GLoop: {
            c.pos_start = pick(static_cast<int>(s.bytes.size()) + 1);
            if (pick(3) == 0)
                c.pos_start = static_cast<int>(s.bytes.size());
            c.text = "my $s = " + s.expr + "; pos($s) = " + std::to_string(c.pos_start) +
                     "; my @r; my $n = 0; while ($s =~ m'\\G" + pattern + "'" + flags +
                     "gc) { push @r, \"$-[0]-$+[0]\"; last if ++$n > 100000 } join(',', @r) . '@' . "
                     "(defined pos($s) ? pos($s) : 'U')";
            break;
        }
        case Op::PosLoop:
            c.text = head + "my @r; my $n = 0; while ($s =~ /$re/g) { my $p = pos($s); push @r, \"$-[0]-$p\"; "
                            "pos($s) = $p + 1 if ++$n % 3 == 0 && $p < length $s } join ',', @r";
            break;
        case Op::PrePost:
            c.text = head + "$s =~ $re ? \"$`|$&|$'\" : 'none'";
            break;
        default:
            break;
        }
        return c;
    }

private:
    std::mt19937 rng;
    Gen gen, edges, runs;
};

#ifdef PRX_HAVE_PCRE2
// One match: group 0 and every group, -1 for an unset one.
using Groups = std::vector<std::pair<long, long>>;

// Every match of a scan from the beginning, each later one from the end of
// the one before: after an empty match, the next one must end after its
// start (an empty match there is refused, a longer one or a later start
// taken). split's scan (split) begins every search with that demand and
// stops before the end. False when PCRE2 gave up.
bool pcre2_scan(pcre2_code* pc, const std::string& s, bool split, int max_matches, std::vector<Groups>* out)
{
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(pc, nullptr);
    uint32_t count = 0;
    pcre2_pattern_info(pc, PCRE2_INFO_CAPTURECOUNT, &count);
    size_t at = 0;
    bool need_longer = split;
    bool ok = true;
    while (at <= s.size() && (!split || at < s.size()) && (max_matches < 0 || static_cast<int>(out->size()) < max_matches)) {
        int rc = pcre2_match(pc, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), at,
                             need_longer ? PCRE2_NOTEMPTY_ATSTART : 0, md, nullptr);
        if (rc == PCRE2_ERROR_NOMATCH)
            break;
        if (rc < 0) {
            ok = false;
            break;
        }
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        Groups g;
        for (uint32_t i = 0; i <= count; i++) {
            if (static_cast<int>(i) < rc && ov[2 * i] != PCRE2_UNSET)
                g.push_back({static_cast<long>(ov[2 * i]), static_cast<long>(ov[2 * i + 1])});
            else
                g.push_back({-1, -1});
        }
        out->push_back(g);
        need_longer = split || g[0].first == g[0].second;
        at = static_cast<size_t>(g[0].second);
    }
    pcre2_match_data_free(md);
    return ok;
}

// Whether a group of the pattern is repeated: *empty_body when the body of
// one may match the empty string (or could not be tried alone), where an
// empty repetition ends the repeat here and PCRE2 goes on from it; every
// repeated group also keeps PCRE2's groups apart from ours when a later
// repetition leaves a group out (a group repeated zero times is unset).
bool repeated_group(const std::string& p, const std::string& flags, bool* empty_body)
{
    std::vector<size_t> open;
    bool repeated = false;
    *empty_body = false;
    bool in_class = false;
    for (size_t i = 0; i < p.size(); i++) {
        char c = p[i];
        if (c == '\\') {
            i++;
            continue;
        }
        if (in_class) {
            in_class = c != ']';
            continue;
        }
        if (c == '[') {
            in_class = true;
            if (i + 1 < p.size() && p[i + 1] == ']')
                i++;
        } else if (c == '(') {
            open.push_back(i);
        } else if (c == ')' && !open.empty()) {
            size_t from = open.back();
            open.pop_back();
            if (i + 1 >= p.size() || std::string("*+?{").find(p[i + 1]) == std::string::npos)
                continue;
            repeated = true;
            std::string body = "^(?:" + p.substr(from, i + 1 - from) + ")$";
            int err = 0;
            PCRE2_SIZE erroff = 0;
            pcre2_code* pc = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(body.data()), body.size(),
                                           prxtest::pcre2_options(flags), &err, &erroff, nullptr);
            if (!pc) {
                *empty_body = true;
                continue;
            }
            pcre2_match_data* md = pcre2_match_data_create_from_pattern(pc, nullptr);
            if (pcre2_match(pc, reinterpret_cast<PCRE2_SPTR>(""), 0, 0, 0, md, nullptr) >= 0)
                *empty_body = true;
            pcre2_match_data_free(md);
            pcre2_code_free(pc);
        }
    }
    return repeated;
}

// What the text of c prints, from PCRE2's matches; false when PCRE2 gives
// no answer to compare with.
bool pcre2_expected(const std::string& pattern, const std::string& flags, const Subject& s, const TextCase& c,
                    std::string* want)
{
    if (c.op != Op::Spans && c.op != Op::LiteralSpans && c.op != Op::List && c.op != Op::Count && c.op != Op::Subst &&
        c.op != Op::Split && c.op != Op::LiteralSplit && c.op != Op::PrePost)
        return false;
    // split takes a pattern of a lone ^ as /^/m.
    if ((c.op == Op::Split || c.op == Op::LiteralSplit) && pattern == "^")
        return false;
    // The defined differences of repeated groups (above).
    bool empty_body = false;
    if (repeated_group(pattern, flags, &empty_body) &&
        (empty_body || c.op == Op::List || c.op == Op::Split || c.op == Op::LiteralSplit))
        return false;
    int err = 0;
    PCRE2_SIZE erroff = 0;
    pcre2_code* pc = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   prxtest::pcre2_options(flags), &err, &erroff, nullptr);
    if (!pc)
        return false;
    std::vector<Groups> m;
    bool split = c.op == Op::Split || c.op == Op::LiteralSplit;
    int max_matches = -1;
    if (c.op == Op::PrePost)
        max_matches = 1;
    if (split)
        max_matches = c.limit == 99 || c.limit <= 0 ? -1 : c.limit - 1;
    bool ok = pcre2_scan(pc, s.bytes, split, max_matches, &m);
    pcre2_code_free(pc);
    if (!ok)
        return false;
    auto text = [&](std::pair<long, long> g) { return s.bytes.substr(static_cast<size_t>(g.first), static_cast<size_t>(g.second - g.first)); };
    std::string w;
    switch (c.op) {
    case Op::Spans:
    case Op::LiteralSpans:
        for (size_t i = 0; i < m.size(); i++)
            w += (i ? "," : "") + std::to_string(m[i][0].first) + "-" + std::to_string(m[i][0].second);
        break;
    case Op::Count:
        // In list context each match gives its groups, or the whole match.
        w = std::to_string(m.empty() ? 0 : m.size() * std::max<size_t>(1, m[0].size() - 1));
        break;
    case Op::List: {
        std::vector<std::string> items;
        for (const Groups& g : m) {
            if (g.size() == 1)
                items.push_back(text(g[0]));
            for (size_t i = 1; i < g.size(); i++)
                items.push_back(g[i].first < 0 ? "U" : text(g[i]));
        }
        w = std::to_string(items.size()) + ":";
        for (size_t i = 0; i < items.size(); i++)
            w += (i ? "," : "") + items[i];
        break;
    }
    case Op::Subst: {
        size_t at = 0;
        std::string out;
        for (const Groups& g : m) {
            out += s.bytes.substr(at, static_cast<size_t>(g[0].first) - at) + "<" + text(g[0]) + ">";
            at = static_cast<size_t>(g[0].second);
        }
        w = std::to_string(m.size()) + ":" + out + s.bytes.substr(at);
        break;
    }
    case Op::PrePost:
        if (m.empty())
            w = "none";
        else
            w = s.bytes.substr(0, static_cast<size_t>(m[0][0].first)) + "|" + text(m[0][0]) + "|" +
                s.bytes.substr(static_cast<size_t>(m[0][0].second));
        break;
    case Op::Split: {
        // Each separator's field before it, then its groups; the field after
        // the last separator when any is left (or a limit was given and
        // there was a separator); without a limit, empty trailing fields go.
        std::vector<std::string> f;
        std::vector<bool> empty;
        size_t at = 0;
        if (!s.bytes.empty()) {
            for (const Groups& g : m) {
                f.push_back(s.bytes.substr(at, static_cast<size_t>(g[0].first) - at));
                empty.push_back(f.back().empty());
                for (size_t i = 1; i < g.size(); i++) {
                    f.push_back(g[i].first < 0 ? "U" : text(g[i]));
                    empty.push_back(g[i].first < 0 || g[i].first == g[i].second);
                }
                at = static_cast<size_t>(g[0].second);
            }
            bool limited = c.limit != 99 && c.limit != 0;
            if (at < s.bytes.size() || (!f.empty() && limited)) {
                f.push_back(s.bytes.substr(at));
                empty.push_back(f.back().empty());
            } else if (!limited) {
                while (!f.empty() && empty.back()) {
                    f.pop_back();
                    empty.pop_back();
                }
            }
        }
        w = std::to_string(f.size()) + ":";
        for (size_t i = 0; i < f.size(); i++)
            w += (i ? "|" : "") + f[i];
        break;
    }
    default:
        return false;
    }
    *want = w;
    return true;
}
#endif

class TextDiff : public prxtest::EvalTest {
protected:
    // The text's value with the shortcuts on or off: its value, or what
    // stopped it.
    std::string run(const std::string& text, bool off, bool* stopped)
    {
        gcb->re_shortcuts_off = off;
        clear_captures();
        prxtest::EvalResult r = eval(text);
        gcb->re_shortcuts_off = false;
        std::string captured = err_text();
        if (std::getenv("PRX_TEXT_TRACE") && !captured.empty())
            std::fprintf(stderr, "  captured: %s\n", cut(captured, 300).c_str());
        *stopped = false;
        if (r.jump) {
            *stopped = r.jump == 4;
            // A fresh interpreter for what follows.
            TearDown();
            SetUp();
            return "jump " + std::to_string(r.jump);
        }
        if (!r.error.empty()) {
            *stopped = r.error.find("Catastrophic backtracking") != std::string::npos ||
                       r.error.find("Complex regular subexpression recursion limit") != std::string::npos;
            return "error " + r.error;
        }
        return (r.defined ? "" : "undef ") + r.value;
    }
};

int env_int(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// PRX_TEXT_SEED and PRX_TEXT_CASES choose another sequence or a longer one,
// PRX_TEXT_LONG=1 adds long subjects (a quarter of them, tens of KB, one in
// twenty of those 1 MB: slow with the shortcuts off, for runs by hand);
// PRX_TEXT_LOG names a file that receives every difference, PRX_TEXT_SHOW=1
// prints every text and its value, PRX_TEXT_TRACE=1 each text before it
// runs.
TEST_F(TextDiff, PatternOpsAgreeBothWaysAndWithPcre2)
{
    ASSERT_TRUE(started()) << err_text();
    uint32_t seed = static_cast<uint32_t>(env_int("PRX_TEXT_SEED", 20261230));
    int cases = env_int("PRX_TEXT_CASES", 6000);
    bool allow_long = env_int("PRX_TEXT_LONG", 0) != 0;
    const char* log_name = std::getenv("PRX_TEXT_LOG");
    FILE* log = log_name ? std::fopen(log_name, "a") : nullptr;
    Maker maker(seed);
    int evaluated = 0, errors = 0, differences = 0, pcre2_compared = 0, pcre2_differences = 0, stopped_off = 0;
    for (int i = 0; i < cases; i++) {
        std::string pattern, flags;
        maker.pattern(&pattern, &flags);
        Subject s = maker.subject(allow_long);
        Op op = static_cast<Op>(maker.pick(static_cast<int>(Op::Count_)));
        TextCase c = maker.text(pattern, flags, s, op);
        bool stop_on = false, stop_off = false;
        if (std::getenv("PRX_TEXT_TRACE")) {
            std::fprintf(stderr, "%d: %s\n", i, cut(c.text, 300).c_str());
            std::fflush(stderr);
        }
        std::string on = run(c.text, false, &stop_on);
        std::string off = run(c.text, true, &stop_off);
        evaluated++;
        errors += on.rfind("error ", 0) == 0 || on.rfind("jump ", 0) == 0;
        if (std::getenv("PRX_TEXT_SHOW"))
            std::printf("%s\n  => %s\n", cut(c.text, 300).c_str(), cut(on, 300).c_str());
        std::string shown_text = cut(c.text, 300);
        if (on != off && !stop_off) {
            differences++;
            if (differences <= 20)
                ADD_FAILURE() << shown_text << "\n  shortcuts on:  " << cut(on) << "\n  shortcuts off: " << cut(off);
            if (log)
                std::fprintf(log, "BOTHWAYS %s\n  on:  %s\n  off: %s\n", c.text.c_str(), cut(on, 2000).c_str(),
                             cut(off, 2000).c_str());
        }
        stopped_off += stop_off;
#ifdef PRX_HAVE_PCRE2
        std::string want;
        if (!stop_on && on.rfind("error ", 0) != 0 && on.rfind("jump ", 0) != 0 &&
            pcre2_expected(pattern, flags, s, c, &want)) {
            pcre2_compared++;
            if (on != want) {
                pcre2_differences++;
                if (pcre2_differences <= 20)
                    ADD_FAILURE() << shown_text << "\n  engine: " << cut(on) << "\n  PCRE2:  " << cut(want);
                if (log)
                    std::fprintf(log, "PCRE2 %s\n  engine: %s\n  pcre2:  %s\n", c.text.c_str(), cut(on, 2000).c_str(),
                                 cut(want, 2000).c_str());
            }
        }
#endif
    }
    if (log)
        std::fclose(log);
    std::printf("pattern ops of program text: %d texts (%d of them died or stopped), %d differences both ways (%d stopped by the guard with the "
                "shortcuts off), %d compared with PCRE2, %d differences\n",
                evaluated, errors, differences, stopped_off, pcre2_compared, pcre2_differences);
    // Most texts run to a value, and a good share of them is checked with
    // PCRE2 (when it is installed).
    EXPECT_LT(errors, cases / 20);
#ifdef PRX_HAVE_PCRE2
    EXPECT_GT(pcre2_compared, cases / 4);
#endif
}

}  // namespace textdiff
