// The bridge's two roads to a compiled pattern: the string evaluation of
// its qr text, and the compile of that text's operand as the lexer reads
// it, without the evaluation (a shortcut, which re_shortcuts_off turns
// off). Each text gives the same status, pattern (program dump and flags),
// replacement tree, captured text, $@ and count of evaluations both ways,
// as the first text of an interpreter and after others; and a text whose
// operand is one constant takes no evaluation.
#include "bridge_fixture.h"
#include "ds/src/prxgv.h"
#include "ds/src/prxmsg.h"
#include "ds/src/prxre.h"
#include "ds/src/prxregcomp.h"

#include <cctype>
#include <cstring>
#include <random>

namespace {

using bridgetest::Bridge;

// A short rendering of a replacement tree.
std::string show(const ReplaceNode* n)
{
    if (!n)
        return "-";
    std::string s = std::to_string(n->kind) + ":" + std::to_string(n->number);
    if (n->kind == RN_LITERAL)
        s += "'" + std::string(n->text ? n->text : "", n->text ? n->number : 0) + "'";
    if (n->kind <= RN_QUOTE || n->kind == RN_LIST) {
        s += "(";
        for (const ReplaceNode* e = n->child; e; e = n->kind == RN_LIST ? e->next : nullptr)
            s += show(e) + ",";
        s += ")";
    }
    return s;
}

class CompileRoads : public Bridge {
protected:
    // The captured text of a stream since `from`, in the host's line form.
    static std::string captured(const prx_capture& c, int32_t from)
    {
        return c.len > from ? std::string(c.buf + from, static_cast<size_t>(c.len - from)) : std::string();
    }

    // Everything a parse shows, on the road asked: its status, the pattern
    // (text, flags, counts, the program's dump), the tree, what it wrote to
    // the captured streams, $@ and the evaluations it counted.
    std::string parse_shows(PERLGCB* gcb, size_t t, const std::string& text, bool plain)
    {
        // What the interpreter prints goes to the current task's.
        host->make_current(host->task(t));
        gcb->re_shortcuts_off = plain;
        int32_t out = gcb->out.len, err = gcb->err.len;
        uint32_t evals = gcb->eval_count;
        re_compiled* rx = nullptr;
        ReplaceNode* tree = nullptr;
        uint32_t status = rexhost_parse(gcb, task(t), text.data(), text.data() + text.size(), &rx, &tree);
        char head[96];
        std::snprintf(head, sizeof head, "status %08x evals +%u", status, gcb->eval_count - evals);
        std::string r = head;
        r += "\nout: " + captured(gcb->out, out) + "\nerr: " + captured(gcb->err, err);
        const char* at = nullptr;
        int64_t at_len = 0;
        rexhost_get_sv_text(gcb, "main::@", &at, &at_len);
        r += "\n$@: " + std::string(at ? at : "", static_cast<size_t>(at_len));
        if (rx) {
            char line[128];
            std::snprintf(line, sizeof line, "\npattern flags %08x groups %u minlen %d refs %d text ", rx->analysis_flags,
                          rx->group_count, rx->min_length, rx->ref_count);
            r += line + std::string(rx->pattern_text, static_cast<size_t>(rx->pattern_length));
            int32_t before = gcb->err.len;
            re_dump_program(gcb, rx);
            r += "\ndump: " + captured(gcb->err, before);
            gcb->err.len = before;
        }
        r += "\ntree: " + show(tree);
        rexhost_regfree(gcb, task(t), rx, tree);
        host->make_current(host->task(0));
        return r;
    }

    // A fresh interpreter of a task (the host's image copied, once the host
    // has one); a task has one interpreter at a time.
    PERLGCB* fresh(size_t t = 0)
    {
        PERLGCB* gcb = rexhost_interp_create(task(t));
        EXPECT_NE(gcb, nullptr);
        return gcb;
    }

    // Whether the text was taken without an evaluation in a fresh
    // interpreter: a pattern that took the evaluation was a qr object,
    // blessed into Regexp, which no start-up makes.
    bool direct(const std::string& text)
    {
        PERLGCB* gcb = fresh();
        EXPECT_EQ(gv_stash_by_name(gcb, "Regexp", 0), nullptr) << "a start-up made the class of qr objects";
        parse_shows(gcb, 0, text, false);
        bool none = gv_stash_by_name(gcb, "Regexp", 0) == nullptr;
        rexhost_interp_destroy(gcb, task());
        return none;
    }
};

// Accepted texts and texts the interpreter does not compile, each in an
// interpreter of its own both ways; whether the shortcut takes it.
TEST_F(CompileRoads, EachTextShowsTheSameBothWays)
{
    enum Road { DIRECT, EVALUATED, FAILS };  // FAILS: no pattern, whichever road
    struct Case {
        const char* text;
        Road road;
    };
    const Case cases[] = {
        {"/Holmes/", DIRECT},
        {"/holmes/i", DIRECT},
        {"/[A-Z][a-z]+ Holmes/", DIRECT},
        {"/sherlock|watson/imsx", DIRECT},
        {"/\\d{1,2}(st|nd|rd|th)? [A-Z][a-z]+,? \\d{4}/", DIRECT},
        {"/\\w+@\\w+\\.\\w+/", DIRECT},
        {"/(\\w)\\1/", DIRECT},
        {"/(?:ab|cd)+/", DIRECT},
        {"/a(?#note \\y)b/", DIRECT},   // a comment keeps its escapes
        {"/a # c \\y\n b/x", DIRECT},
        {"/\\s+$/m", DIRECT},
        {"/a$|b$/", DIRECT},
        {"/e@ f/", DIRECT},
        {"/\\$\\@\\\\/", DIRECT},
        {"/\\x{41}\\101\\cA\\e\\n/", DIRECT},
        {"/a\\y\\qb/", DIRECT},  // unknown escapes lose their backslash
        {"/ab/O", DIRECT},       // kept once
        {"m{a\\{2\\}}", DIRECT}, // escaped delimiters lose their backslash
        {"m{a{2}}", DIRECT},
        {"m(\\(x\\))", DIRECT},
        {"m<a<b>c>", DIRECT},
        {"m[a\\]b]", DIRECT},
        {"m!a\\!b!", DIRECT},
        {"m?a?", DIRECT},
        {"m#a#", DIRECT},
        {"=a=", DIRECT},
        {"$a\\$$", DIRECT},
        {";a\\;;", DIRECT},
        {"\\a.\\", DIRECT},
        {"  m /a/  ", DIRECT},
        {"s/(a)/[\\U$1\\E]/", DIRECT},
        {"s{a}{b}", DIRECT},
        {"s'a'$1'", EVALUATED},
        // The evaluation's: a single-quoted or empty body, case modifiers.
        {"'a\\y$b'", EVALUATED},
        {"//", EVALUATED},
        {"/\\Qa.b\\E+/", EVALUATED},
        {"/a\\Ub\\Lc\\Ed/", EVALUATED},
        {"/\\ua\\lB/", EVALUATED},
        // Texts that do not compile.
        {"/a**/", FAILS},
        {"/[a/", FAILS},
        {"/(?<x>a)/", FAILS},
        {"/a{2,1}/", FAILS},
        {"/\\8/", FAILS},
        {"/\\p{L}/", FAILS},
        {"/(/", FAILS},
        {"m{(?\\{x\\})}", FAILS},  // a code construct the escaped braces make
        {"m{(?\\{}", FAILS},       // one not closed: the lexer's error
        {"/\\Q(/", EVALUATED},
    };
    for (const Case& c : cases) {
        std::string shows[2];
        for (bool plain : {false, true}) {
            PERLGCB* gcb = fresh();
            shows[plain] = parse_shows(gcb, 0, c.text, plain);
            rexhost_interp_destroy(gcb, task());
        }
        EXPECT_EQ(shows[0], shows[1]) << c.text;
        // The class of qr objects shows the evaluation only of a pattern
        // that compiled.
        if (c.road != FAILS) {
            EXPECT_EQ(direct(c.text), c.road == DIRECT) << c.text << "\n" << shows[0];
        }
    }
}

// Texts whose expression ("qr", the text's delimiters and body, the flags
// and the terminator) ends just inside and just past the room the parse
// keeps on its stack, and past it far: each shows the same both ways, takes
// the road it takes, and its pattern holds the whole body. (The bodies keep
// their literal runs short: the dump reads a program whose merged literals
// the compile marked for it only under the trace.)
TEST_F(CompileRoads, TextsAroundTheStackRoomShowTheSameBothWays)
{
    struct Case {
        const char* head;
        const char* tail;
        bool direct;  // else the evaluation's, which upper-cases the body here
    };
    const Case cases[] = {
        {"/", "/imsx", true},  // the flags fill the expression's room
        {"/", "/", true},
        {"/\\U", "/", false},
        {"s/", "/b/", true},
    };
    for (const Case& c : cases) {
        for (size_t length : {200, 250, 254, 255, 256, 257, 258, 262, 600}) {
            std::string body;
            while (body.size() < length - std::strlen(c.head) - std::strlen(c.tail))
                body += "ab."[body.size() % 3];
            std::string text = std::string(c.head) + body + c.tail;
            std::string pattern = body;
            if (!c.direct)
                for (char& ch : pattern)
                    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            std::string shows[2];
            for (bool plain : {false, true}) {
                PERLGCB* gcb = fresh();
                shows[plain] = parse_shows(gcb, 0, text, plain);
                rexhost_interp_destroy(gcb, task());
            }
            EXPECT_EQ(shows[0], shows[1]) << text;
            EXPECT_NE(shows[0].find(" text " + pattern + "\n"), std::string::npos) << text << "\n" << shows[0];
            EXPECT_EQ(direct(text), c.direct) << text;
        }
    }
}

// The texts in turn in one interpreter, each way: a text that failed (and
// was tried without the evaluation first) leaves the interpreter as the
// evaluation alone would, for the next. Nothing hands the errors over
// here, so $@ keeps them, and the evaluation then fails every later text
// with them: the later texts show that too.
TEST_F(CompileRoads, TextsInTurnShowTheSameBothWays)
{
    const char* texts[] = {
        "/a/", "/a**/", "/b/i", "/[a/", "m{(?\\{}", "/\\Qx\\E/", "/c/", "/(?<x>a)/", "s/(a)/$1/", "/d/o",
        "1abc1", "/e/", "/a$b/", "/f/",
    };
    std::string shows[2];
    for (bool plain : {false, true}) {
        PERLGCB* gcb = fresh();
        for (const char* text : texts)
            shows[plain] += std::string("== ") + text + "\n" + parse_shows(gcb, 0, text, plain) + "\n";
        rexhost_interp_destroy(gcb, task());
    }
    EXPECT_EQ(shows[0], shows[1]);
}

// Texts built at random from delimiters and pieces of patterns, escapes,
// signs, code and delimiters bare and escaped, as the parser's own tests
// build them: whatever each is refused with, compiles to or fails with, it
// is the same both ways.
TEST_F(CompileRoads, RandomTextsShowTheSameBothWays)
{
    static const char* const pieces[] = {
        "a", "b+", "(", ")", "(?:", "(?#", "(?{", "(?i)", "[", "]", "[a-z]", "{2}", "{", "}", "*", "?", "|", "^",
        "$", "@", "\\", "\\\\", "\\Q", "\\E", "\\U", "\\y", "\\x{41}", "\\x", "\\0", "\\1", "\\N", "\\d", "#", "\n",
        " ", "<", ">", ".", "'", "print(1)", "$x", "@x", "\\$", "\\@", "\\{", "\\}", "\\(", "\\)", "\\<", "\\>",
    };
    static const char delimiters[] = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
    static const char* const prefixes[] = {"", "", "m", "s", " m"};
    static const char* const flags[] = {"", "i", "x", "o", "msx"};
    std::mt19937 rng(54);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    PERLGCB* gcbs[2] = {fresh(0), fresh(1)};
    for (int i = 0; i < 3000; i++) {
        std::string d(1, delimiters[pick(sizeof delimiters - 1)]);
        std::string c = d == "{" ? "}" : d == "[" ? "]" : d == "(" ? ")" : d == "<" ? ">" : d;
        const std::string own[] = {d, c, "\\" + d, "\\" + c};
        std::string prefix = prefixes[pick(5)];
        std::string text = prefix + d;
        for (size_t n = 1 + pick(6); n > 0; n--) {
            size_t k = pick(std::size(pieces) + 4);
            text += k < std::size(pieces) ? std::string(pieces[k]) : own[k % 4];
        }
        text += c;
        if (prefix == "s")
            text += (d == c ? "" : d) + std::string("r") + c;
        text += flags[pick(5)];
        // The interpreters count their evaluations alike.
        ASSERT_EQ(gcbs[0]->eval_count, gcbs[1]->eval_count) << text;
        std::string shows[2];
        for (bool plain : {false, true}) {
            shows[plain] = parse_shows(gcbs[plain], plain, text, plain);
            // The errors handed over, as the compile entry does: $@ is
            // emptied.
            rexhost_report_notes(task(plain), gcbs[plain], "PRXMATCH");
            rexhost_report_errors(task(plain), gcbs[plain], "PRXMATCH");
            host->clear_records();
        }
        ASSERT_EQ(shows[0], shows[1]) << text;
    }
    rexhost_interp_destroy(gcbs[0], task(0));
    rexhost_interp_destroy(gcbs[1], task(1));
}

// Through the compile entry, a site's record at a time, each on a fresh
// interpreter the compile makes, both ways: the statuses, the records, the
// messages, the reports and the text handed to the host.
TEST_F(CompileRoads, CompileEntryReportsTheSameBothWays)
{
    // The last two need a case table for a wide character, whose module
    // this host cannot stat: each stat is reported, once.
    const char* texts[] = {"/a/",    "/a**/",      "/\\Qa\\E/",   "s/a/$x/",      "/a$b/",
                           "m{(?\\{}", "/(?<x>a)/o", "//", "/(?i)\\634/", "s/(?i)\\x{19c}/b/"};
    for (const char* text : texts) {
        std::string shows[2];
        for (bool plain : {false, true}) {
            host = &hostsim::reset();
            mcn_main(&host->vec, nullptr);
            hostsim::set_bridge_compile_road(*host, plain);
            PrxCompiled* r = record();
            forget(r);
            uint32_t status = compile(r, text);
            std::string& s = shows[plain];
            s = "status " + std::to_string(status) + " failures " + std::to_string(r->failures) +
                (r->pattern ? " pattern " + std::string(r->pattern->pattern_text, r->pattern->pattern_length) : "") +
                (r->tree ? " tree" : "");
            for (const auto& m : host->messages)
                s += "\nmessage " + std::to_string(m.number) + " " + m.text;
            for (const auto& rep : host->reports) {
                s += "\nreport " + std::to_string(rep.status);
                for (const auto& in : rep.inserts)
                    s += " [" + in + "]";
            }
            for (const auto& l : host->lines)
                s += "\nlines " + std::to_string(l.error) + " " + l.text;
            for (const auto& l : host->log)
                s += "\nlog " + l;
            if (r->pattern) {
                // The road the compile took was the one asked. The symbol
                // table is read here, past the entries: its part of the
                // start-up image is put in place first, as an entry would.
                PERLGCB* gcb = r->bridge->interp;
                interp_image_complete(gcb);
                EXPECT_EQ(gcb->re_shortcuts_off, plain) << text;
                EXPECT_EQ(gv_stash_by_name(gcb, "Regexp", 0) != nullptr,
                          plain || std::string(text).find("\\Q") != std::string::npos || std::string(text) == "//")
                    << text;
            }
            rexhost_release(task(), r);
        }
        EXPECT_EQ(shows[0], shows[1]) << text;
    }
}

}  // namespace
