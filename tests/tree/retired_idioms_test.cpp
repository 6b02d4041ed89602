// Idioms the code has given up for a name or a single place stay out of the
// tree: each rule is a pattern over the code of a set of directories (its
// comments and the contents of its string literals left out, unless the
// rule reads includes), and a line that matches is a failure naming the
// rule, the file and the line. Each rule is shown to catch its retired form
// and to let the form that replaced it pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A row of the table that rules() builds. scan_file tries the needles and then the pattern on one
// line at a time, and NoneInTheTree uses paths and exempt to choose the files a rule reads. The
// name ties a hit or a test case back to its rule by a search that takes the first match, so two
// rules must not share one. The why text is what a failure prints.
struct Rule {
    const char* name;
    const char* why;
    // Plain prefixes, compared at position 0 of the path. A trailing slash keeps a rule to a
    // directory, while one that stops inside a file name, such as ds/src/prxreg, takes in each
    // file that begins so.
    std::vector<std::string> paths;    // the files whose paths (from the source root) begin so
    // Case-sensitive plain text, looked for in the same text the pattern reads. Each alternative
    // of the pattern needs a needle that its matches contain, or the regex is never tried on them;
    // an empty list would silence the rule. EachRuleCatchesItsRetiredForm tries the patterns
    // without the needles, so it does not show a missing one.
    std::vector<std::string> needles;  // a line holds one of these before the pattern is tried
    const char* pattern;
    // A regex over the whole relative path. When the string is empty, NoneInTheTree skips the test
    // and exempts nothing.
    const char* exempt;                // files (relative paths, a whole match) where the idiom is the definition
    bool includes;                     // read the line with its string literals: the rule reads #include lines
};

const std::vector<std::string> MODULE_DIRS = {"ds/src/", "matchmod/", "rng/", "host/"};
// NoneInTheTree walks its own list of directories, so a directory added here is read only when it
// is added there too.
const std::vector<std::string> ALL_DIRS = {"ds/", "host/", "hostsim/", "matchmod/", "rng/", "tests/", "bench/"};

// Hands out the same table on each call. NoneInTheTree keeps pointers into it and pairs its
// indices with the compiled patterns, so the rows must stay put once built.
const std::vector<Rule>& rules()
{
    // Built on the first call. A pattern sees a single line, so a form that may be split over
    // lines needs an alternative that matches on one of them. Number patterns spell out both
    // bases: 0x2000 to 0x2007 are also caught as 8192 to 8199, and 0x4004 as 16388. This file lies
    // under tests/ and is scanned too; its patterns and examples stand in literals, which
    // CodeReader empties.
    static const std::vector<Rule> all = {
        {"entry-table-by-offset",
         "the entry table is found from the host's group by rexhost_table_of (host/prxabi.h), "
         "never by arithmetic on the group pointer",
         ALL_DIRS,
         {"rexhost_entry_table", "REXHOST_GROUP"},
         R"(reinterpret_cast\s*<\s*(const\s+)?rexhost_entry_table\s*\*\s*>|REXHOST_GROUP\s*\]\s*\)?\s*[-+]\s*[0-9])",
         "host/prxabi\\.h",
         false},
        {"host-side-includes-interpreter",
         "the stand-in host and matchmod reach rexhost through host/prxabi.h and the entry table alone",
         {"hostsim/", "matchmod/", "rng/"},
         {"include"},
         R"(^\s*#\s*include\s*["<](([^">]*/)?ds/src/|prx[a-z0-9]*\.(h|def)[">]))",
         "",
         true},
        {"file-local-argument-count",
         "ops read their argument count through op_arg_count (prxop.h)",
         {"ds/src/"},
         {"arg"},
         R"(\bop_argc\b|\b\w*arg_count\w*\s*\(\s*const\s+OP\s*\*)",
         "ds/src/prxop\\.h",
         false},
        {"op-bits-by-number",
         "an op's flag and private bits by their names (prxop.h, prxre.h)",
         {"ds/src/"},
         {"op_private", "op_flags", "op_pmflags", "op_pmdynflags"},
         R"(\b(op_private|op_flags|op_pmflags|op_pmdynflags)\s*(&=|\|=|&|\||==|!=)\s*)"
         R"((static_cast\s*<\s*\w+\s*>\s*\(\s*)?~?\s*\(?\s*(0[xX][0-9a-fA-F]*[1-9a-fA-F][0-9a-fA-F]*|[1-9][0-9]*)\b)",
         "",
         false},
        {"node-flags-by-number",
         "a program node's flags byte through its accessors (prxre.h), never read bare or against a number",
         {"ds/src/prxreg"},
         {"->flags"},
         R"(\b(scan|node|next|n)->flags\s*(\|\||&&|\?|[=!]=\s*[0-9]|&\s*[0-9]|\|\s*[0-9])|)"
         R"(!\s*(scan|node|next|n)->flags\b|\bif\s*\(\s*(scan|node|next|n)->flags\s*\))",
         "",
         false},
        {"pool-flags-by-number",
         "pool flags by their names (host/hostif.h)",
         MODULE_DIRS,
         {"FLAGS", "alloc", "Realloc"},
         R"(constexpr\s+u?int(32|64)_t\s+\w*FLAGS\s*=\s*(0[xX]0*200[0-7]|0[xX]0*4004|819[2-9]|16388)\b|)"
         R"(\b(host_pool_alloc|xk_alloc|->alloc)\s*\([^,()]*,[^,()]*,\s*(0[xX][0-9a-fA-F]+|[1-9][0-9]*)\s*\)|)"
         R"(\bxkPoolRealloc\s*\(([^,]*,){4}\s*(0[xX][0-9a-fA-F]+|[1-9][0-9]*)\s*\))",
         "host/hostif\\.h",
         false},
        {"jump-codes-by-name",
         "jump codes by their JUMP_ names and the guard's mark by GUARD_ERRNO_MARK (prx.h)",
         {"ds/src/"},
         {"jump_", "errno_cell", "JumpCode"},
         R"(\bjump_to\s*\([^,]*,[^,]*,\s*-?[0-9]|\bjump_pass_on\s*\([^,]*,\s*-?[0-9]|)"
         R"(\berrno_cell\s*(==|!=|=)\s*1100\b|\bJumpCode\s*>?\s*\(\s*-?[0-9])",
         "",
         false},
        {"catch-all-outside-the-boundary",
         "catch (...) only at the module boundary: entry slots, host callbacks, mcn_main",
         MODULE_DIRS,
         {"catch"},
         R"(\bcatch\s*\(\s*\.\.\.\s*\))",
         "ds/src/prx(bridge\\w*|entry)\\.cpp|matchmod/mm(call|entry)\\.cpp",
         false},
        {"module-memory-outside-the-pools",
         "module memory through the pool funnel: no new, malloc, std::string or std::vector in module code",
         MODULE_DIRS,
         {"std::", "alloc", "free", "new", "delete", "strdup"},
         R"(\bstd::(string|vector|map|unordered_map|set|unordered_set|list|deque|function|shared_ptr|unique_ptr|)"
         R"(make_unique|make_shared|malloc|calloc|realloc|free)\b|)"
         R"((^|[^\w.>:])(malloc|calloc|realloc|free|strdup)\s*\(|\bnew\b\s+[A-Za-z_:(]|)"
         R"(\bdelete\b\s*(\[\s*\]\s*)?[A-Za-z_(]|\boperator\s+(new|delete)\b)",
         "",
         false},
        {"character-classes-outside-the-host-tables",
         "character classes and case maps from the host's tables, never from <cctype>",
         MODULE_DIRS,
         {"ctype", "isalnum", "isalpha", "isblank", "iscntrl", "isdigit", "isgraph", "islower", "isprint", "ispunct",
          "isspace", "isupper", "isxdigit", "tolower", "toupper"},
         R"(^\s*#\s*include\s*<(cctype|ctype\.h|cwctype|wctype\.h)>|)"
         R"(\b(std::)?(isalnum|isalpha|isblank|iscntrl|isdigit|isgraph|islower|isprint|ispunct|isspace|isupper|)"
         R"(isxdigit|tolower|toupper)\s*\()",
         "",
         false},
        {"save-stack-outside-prxscope",
         "the save stack's entries are read and written through prxscope.h alone",
         {"ds/src/"},
         {"savestack"},
         R"(\bsavestack\s*\[)",
         "ds/src/prxscope\\.(cpp|h)",
         false},
        {"value-type-by-number",
         "a value's type by SV_TYPE_MASK or sv_type (prx.h), never by masking its flags with a number",
         {"ds/src/"},
         {"SVt_"},
         R"(&\s*(0[xX]0*[fF][fF]|255)\s*\)?\s*[=!<>]=?\s*SVt_|\bSVt_\w+\s*[=!<>]=?\s*\(?[^;]*&\s*(0[xX]0*[fF][fF]|255)\b)",
         "",
         false},
        {"engine-includes-interpreter-families",
         "the pattern engine reaches the message, scope and Unicode families through its door (prxredoor.h) alone",
         {"ds/src/prxre", "ds/src/prxsearch."},
         {"include"},
         R"(^\s*#\s*include\s*"(prxmsg|prxscope|prxuni)\.h")",
         "",
         true},
    };
    return all;
}

// The source root: the tree the build was configured from.
fs::path source_root()
{
    // A value in the environment wins over the path built in. An empty one counts as unset, since
    // an empty root would make the paths relative to the working directory.
    const char* src = std::getenv("PRX_SOURCE_DIR");
    return fs::path(src && *src ? src : PRX_TREE_SOURCE_DIR);
}

// The lines of a C++ text with its comments blanked and its string and
// character literals emptied (their quotes kept), so that a pattern reads
// code alone. The line count stays.
class CodeReader {
public:
    std::string line(const std::string& text)
    {
        std::string out;
        size_t i = 0;
        while (i < text.size()) {
            char c = text[i];
            if (in_block) {
                if (c == '*' && i + 1 < text.size() && text[i + 1] == '/') {
                    in_block = false;
                    i += 2;
                } else {
                    i++;
                }
                continue;
            }
            if (in_raw) {
                // Without the closing mark the rest of the line belongs to the literal, and in_raw
                // stays set for the next call. With it, the closing quote is written and reading
                // goes on just after the mark.
                size_t end = text.find(raw_end, i);
                if (end == std::string::npos)
                    return out;
                in_raw = false;
                out += "\"";
                i = end + raw_end.size();
                continue;
            }
            // Drops the rest of the line but keeps the blanks before it: "x = 1;  // note" gives
            // "x = 1;  ".
            if (c == '/' && i + 1 < text.size() && text[i + 1] == '/')
                break;
            if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
                in_block = true;
                i += 2;
                continue;
            }
            // Has to come before the ordinary literal test, which would take backslashes in a raw
            // string as escapes and stop at its first inner quote. An R that ends a longer word is
            // part of a name and opens nothing.
            if (c == 'R' && i + 1 < text.size() && text[i + 1] == '"' && (i == 0 || !word_char(text[i - 1]))) {
                size_t open = text.find('(', i + 2);
                if (open != std::string::npos) {
                    // The closing mark is built from the delimiter between the quote and the
                    // parenthesis. In s = R"x(new the R is at 4 and the parenthesis at 7, so the
                    // delimiter is "x", the mark is )x" and reading resumes at 8. The R itself is
                    // not written out.
                    raw_end = ")" + text.substr(i + 2, open - (i + 2)) + "\"";
                    in_raw = true;
                    out += "\"";
                    i = open + 1;
                    continue;
                }
            }
            if (c == '"' || c == '\'') {
                out += c;
                size_t j = i + 1;
                // A backslash steps over the character after it, so an escaped quote does not end
                // the literal. For "a\"b" j goes 1, 2, 4, 5 and stops at the last quote. If none
                // closes the literal, j runs past the end, both quotes are still written and
                // nothing carries over to the next line.
                while (j < text.size() && text[j] != c)
                    j += text[j] == '\\' ? 2 : 1;
                out += c;
                i = j + 1;
                continue;
            }
            out += c;
            i++;
        }
        return out;
    }

private:
    // The cast is needed because isalnum is undefined for a negative char, which a byte above 0x7F
    // may be.
    static bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
    // This flag and in_raw are never both set: each is set only in code reached when both are
    // clear.
    bool in_block = false;
    bool in_raw = false;
    // Holds a meaningful value only while in_raw is set.
    std::string raw_end;
};

// One rule matched on one line. scan_file fills these in and NoneInTheTree turns each into a
// failure; where is "path:line", and text is the line as it stands in the file, comments and
// literals included.
struct Hit {
    std::string rule;
    std::string where;
    std::string text;
};

// The lines of one file that a rule's pattern matches.
void scan_file(const fs::path& root, const fs::path& file, const std::vector<const Rule*>& applying,
               const std::vector<std::regex>& patterns, std::vector<Hit>& hits)
{
    std::ifstream in(file);
    std::string raw;
    // One reader per file, so that a comment or raw string left open in one file cannot blank the
    // start of the next.
    CodeReader reader;
    std::string rel = fs::relative(file, root).generic_string();
    for (int number = 1; std::getline(in, raw); number++) {
        // Runs for each line, even when the rules applying read only the raw text, because
        // skipping a line could lose the start or end of a block comment.
        std::string code = reader.line(raw);
        for (size_t r = 0; r < applying.size(); r++) {
            const Rule& rule = *applying[r];
            // The reader turns #include "prxsv.h" into #include "", where an include rule would
            // find no name to match, so such a rule gets the raw line.
            const std::string& text = rule.includes ? raw : code;
            bool near = std::any_of(rule.needles.begin(), rule.needles.end(),
                                    [&](const std::string& n) { return text.find(n) != std::string::npos; });
            // A line gives at most one hit per rule, however often the pattern matches in it, but
            // may give hits for several rules. patterns[r] must be the compiled pattern of
            // applying[r].
            if (near && std::regex_search(text, patterns[r]))
                hits.push_back({rule.name, rel + ":" + std::to_string(number), raw});
        }
    }
}

// Chooses files by extension alone, and the comparison is case-sensitive.
bool source_file(const fs::path& p)
{
    std::string ext = p.extension().string();
    return ext == ".cpp" || ext == ".h" || ext == ".def";
}

// Compiles the patterns, gathers the source files, picks for each file the rules that cover it,
// and scans it once for all of them. Failures are raised only after the whole tree is read.
TEST(RetiredIdioms, NoneInTheTree)
{
    const fs::path root = source_root();
    // A wrong root must fail here; with no directories to walk there would be no hits to report.
    ASSERT_TRUE(fs::is_directory(root / "ds" / "src")) << root;
    // Compiled once and kept in the order of rules(), so patterns[r] belongs to rules()[r].
    std::vector<std::regex> patterns;
    for (const Rule& rule : rules())
        patterns.emplace_back(rule.pattern);
    std::vector<fs::path> files;
    for (const char* dir : {"ds", "host", "hostsim", "matchmod", "rng", "tests", "bench"}) {
        // A recursive iterator throws on a directory that does not exist, so an absent one is
        // passed over.
        if (!fs::is_directory(root / dir))
            continue;
        for (const auto& e : fs::recursive_directory_iterator(root / dir))
            if (e.is_regular_file() && source_file(e.path()))
                files.push_back(e.path());
    }
    // Directory iteration has no fixed order; sorting makes the failures come out in the same
    // order on each run.
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    std::vector<Hit> hits;
    for (const fs::path& file : files) {
        // The generic form has forward slashes on any platform, as the prefixes and exemptions in
        // the table do.
        const std::string rel = fs::relative(file, root).generic_string();
        std::vector<const Rule*> applying;
        std::vector<std::regex> their_patterns;
        for (size_t r = 0; r < rules().size(); r++) {
            const Rule& rule = rules()[r];
            // rfind with position 0 can only match at the start, which makes it a prefix test:
            // "rng/" accepts rng/a.cpp but not tests/rng/a.cpp.
            bool inside = std::any_of(rule.paths.begin(), rule.paths.end(),
                                      [&](const std::string& p) { return rel.rfind(p, 0) == 0; });
            // The exemption must match the whole path: ds/src/prxscope\.(cpp|h) frees
            // ds/src/prxscope.h but not ds/src/prxscope2.h.
            if (!inside || (*rule.exempt && std::regex_match(rel, std::regex(rule.exempt))))
                continue;
            // Pushed together with the pattern below, which keeps the two vectors in step as
            // scan_file requires.
            applying.push_back(&rule);
            their_patterns.push_back(patterns[r]);
        }
        if (!applying.empty())
            scan_file(root, file, applying, their_patterns, hits);
    }
    for (const Hit& h : hits) {
        // The result can be dereferenced unchecked, since each hit's name was copied from a row of
        // this same table.
        const Rule& rule = *std::find_if(rules().begin(), rules().end(),
                                         [&](const Rule& r) { return h.rule == r.name; });
        // ADD_FAILURE does not end the test, so one run lists all the hits.
        ADD_FAILURE() << h.where << ": " << h.rule << " (" << rule.why << ")\n    " << h.text;
    }
}

// Each rule against the retired form it keeps out (lines as they stood in
// the tree) and the form that replaced it.
TEST(RetiredIdioms, EachRuleCatchesItsRetiredForm)
{
    // The retired form may span lines, split at each newline below. The current form is read as a
    // single line and must hold no newline. A rule may have several rows, one for each shape its
    // pattern should catch.
    const struct {
        const char* rule;
        const char* retired;
        const char* current;
    } cases[] = {
        {"entry-table-by-offset",
         "table = reinterpret_cast<const rexhost_entry_table*>(\n"
         "    reinterpret_cast<void* const*>(host->vec.groups[REXHOST_GROUP]) - 3);",
         "table = rexhost_table_of(host->vec.groups[REXHOST_GROUP]);"},
        {"entry-table-by-offset", "void* const* t = reinterpret_cast<void* const*>(h.vec.groups[REXHOST_GROUP]) - 3;",
         "HostEntry* group = h.vec.groups[REXHOST_GROUP];"},
        {"host-side-includes-interpreter", "#include \"ds/src/prx.h\"", "#include \"host/prxabi.h\""},
        {"host-side-includes-interpreter", "#include \"prxsv.h\"", "#include \"host/prxentry.def\""},
        {"file-local-argument-count", "int32_t op_argc(const OP* op) { return op->op_private & 15; }",
         "int32_t nargs = op_arg_count(op, OPpARG_COUNT_STR);"},
        {"file-local-argument-count", "inline int32_t op_arg_count(const OP* op) { return op->op_private & 7; }",
         "if (op_arg_count(op) > 1)"},
        {"op-bits-by-number", "pm->op.op_private &= static_cast<uint8_t>(~0x40);",
         "pm->op.op_private &= static_cast<uint8_t>(~OPpRUNTIME);"},
        {"op-bits-by-number", "if (op_has_kids(o) && o->op_private == 4) {",
         "if (op_has_kids(o) && op_substr_replaces(o)) {"},
        {"op-bits-by-number", "if (gcb->op->op_private & 0x0F) {", "bool run = op->op_private != 0;"},
        {"node-flags-by-number", "(scan->flags || data || (st.flags & STUDY_CLASS)))",
         "(re_lookbehind_length(scan) || data || (st.flags & STUDY_CLASS)))"},
        {"node-flags-by-number", "if (scan->flags & 0x80)", "if (re_repeats_next(scan->flags))"},
        {"pool-flags-by-number", "constexpr uint32_t NODE_FLAGS = 0x2002;",
         "constexpr uint32_t NODE_FLAGS = POOL_ALLOC_ZERO;"},
        {"pool-flags-by-number", "constexpr uint32_t STREAM_FLAGS = 8198;",
         "constexpr uint32_t STREAM_FLAGS = POOL_ALLOC_ZERO6;"},
        {"pool-flags-by-number", "return xkPoolRealloc(pool, block, POOL_UNKNOWN_SIZE, size, 6);",
         "return xkPoolRealloc(pool, block, POOL_UNKNOWN_SIZE, size, POOL_ZERO | POOL_UNSIZED);"},
        {"pool-flags-by-number", "void* p = xk_alloc(pool, size, 0x2006);", "void* p = xk_alloc(pool, 256);"},
        {"jump-codes-by-name", "jump_to(gcb, gcb->top_env, 3);", "jump_to(gcb, gcb->top_env, JUMP_DIE);"},
        {"jump-codes-by-name", "if (gcb->errno_cell == 1100)", "if (gcb->errno_cell == GUARD_ERRNO_MARK)"},
        {"catch-all-outside-the-boundary", "} catch (...) {", "} catch (const JumpUnwind& j) {"},
        {"module-memory-outside-the-pools", "std::vector<SV*> held;", "SV* parts[6];"},
        {"module-memory-outside-the-pools", "char* copy = static_cast<char*>(malloc(len));",
         "char* copy = static_cast<char*>(pool_malloc(gcb, len));"},
        {"module-memory-outside-the-pools", "auto* r = new Record;", "mg->virt->free(gcb, sv, mg);"},
        {"module-memory-outside-the-pools", "delete r;", "hv_delete_str(gcb, hv, key, klen, 2);"},
        {"character-classes-outside-the-host-tables", "#include <cctype>", "#include <cstring>"},
        {"character-classes-outside-the-host-tables", "if (isdigit(c))", "if (host_is_digit(c))"},
        {"save-stack-outside-prxscope", "SV* sv = static_cast<SV*>(gcb->savestack[--gcb->savestack_ix].ptr);",
         "int32_t base = gcb->savestack_ix;"},
        {"value-type-by-number", "if (!(flags & SVf_WAITING) || (flags & 0xFF) == SVt_FREED) {",
         "if (!(flags & SVf_WAITING) || (flags & SV_TYPE_MASK) == SVt_FREED) {"},
        {"value-type-by-number", "if (SVt_FREED == (sv->flags & 255))", "if (sv_type(sv) == SVt_FREED)"},
        {"engine-includes-interpreter-families", "#include \"prxscope.h\"", "#include \"prxredoor.h\""},
        {"engine-includes-interpreter-families", "#include \"prxuni.h\"", "#include \"prxsv.h\""},
    };
    for (const auto& c : cases) {
        const auto it = std::find_if(rules().begin(), rules().end(),
                                     [&](const Rule& r) { return std::string(c.rule) == r.name; });
        // Stops the test on a name that is not in the table, before the iterator is dereferenced.
        ASSERT_NE(it, rules().end()) << c.rule;
        const std::regex pattern(it->pattern);
        // Separate readers keep a comment or raw string left open by the retired form from hiding
        // the current one.
        CodeReader retired_reader;
        CodeReader current_reader;
        bool caught = false;
        std::string retired = c.retired;
        // Feeds the retired form line by line, as scan_file would, and one matching line is
        // enough. For "ab\ncd" the first pass takes "ab" and moves at to 3; the second finds no
        // newline, takes "cd" and ends the loop.
        for (size_t at = 0; at <= retired.size();) {
            size_t nl = retired.find('\n', at);
            std::string raw = retired.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
            // Called before the check of caught, so the reader sees each line even after a match
            // has been found.
            std::string code = retired_reader.line(raw);
            caught = caught || std::regex_search(it->includes ? raw : code, pattern);
            if (nl == std::string::npos)
                break;
            at = nl + 1;
        }
        EXPECT_TRUE(caught) << c.rule << ": " << c.retired;
        std::string current = current_reader.line(c.current);
        EXPECT_FALSE(std::regex_search(it->includes ? std::string(c.current) : current, pattern))
            << c.rule << ": " << c.current;
    }
}

// Comments and the contents of literals are no code: a message or a comment
// that names an idiom is not one.
TEST(RetiredIdioms, CommentsAndLiteralsAreNoCode)
{
    // Each row is a complete line for a fresh reader, paired with the exact text it should give,
    // blanks included.
    const struct {
        const char* line;
        const char* code;
    } cases[] = {
        {"x = 1;  // op_private & 0x40", "x = 1;  "},
        {"fatal_error(gcb, \"filter_del can only delete in reverse order\");", "fatal_error(gcb, \"\");"},
        {"c = '\"'; d = \"a\\\"b\";", "c = ''; d = \"\";"},
        {"a /* new Record */ b", "a  b"},
        {"s = R\"(new Record)\";", "s = \"\";"},
    };
    for (const auto& c : cases) {
        CodeReader reader;
        EXPECT_EQ(reader.line(c.line), c.code) << c.line;
    }
    // A block comment and a raw string across lines.
    CodeReader reader;
    // These four calls share one reader and depend on their order: the comment opened here closes
    // in the second call, and the raw string opened in the third closes in the fourth.
    EXPECT_EQ(reader.line("a /* std::vector"), "a ");
    // The leading blanks are still inside the comment and vanish with it; only what follows the
    // closing mark is left.
    EXPECT_EQ(reader.line("   malloc( */ b"), " b");
    // The two quotes of a raw string that spans lines are split, the opening one on this line and
    // the closing one on the line that holds )x".
    EXPECT_EQ(reader.line("s = R\"x(new"), "s = \"");
    EXPECT_EQ(reader.line("free( )x\"; t"), "\"; t");
}

}  // namespace
