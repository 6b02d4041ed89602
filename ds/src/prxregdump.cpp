// The trace colours, node descriptions and the program dump with the
// optimiser's summary line.
#include <cstdio>
#include <cstring>

#include "prxlibc.h"
#include "prxop.h"
#include "prxpool.h"
#include "prxredoor.h"
#include "prxregcomp.h"
#include "prxregmatch.h"
#include "prxsv.h"
#include "prxutf8.h"

namespace {

// A bounded text being built; output past the end is dropped.
struct Text {
    // Storage owned by the caller; put writes into it and keeps it zero-terminated.
    char* buf;
    size_t size;
    // Bytes written so far, without the closing zero; stays at most size - 1.
    size_t len;
};

void put(Text* t, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void put(Text* t, const char* fmt, ...)
{
    // Nothing fits once only the closing zero's byte is left. The sum also keeps size - len from
    // wrapping below.
    if (t->len + 1 >= t->size)
        return;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(t->buf + t->len, t->size - t->len, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted, not what it stored, so the sum is clamped: with size
    // 2048, len 2040 and n 20, len becomes 2047 and later calls write nothing. A negative result
    // leaves len alone.
    if (n > 0)
        t->len = t->len + static_cast<size_t>(n) < t->size ? t->len + static_cast<size_t>(n) : t->size - 1;
}

// An unset colour slot reads as empty text, so nodes can be described before re_init_colors has
// run.
const char* colour(PERLGCB* gcb, int i) { return gcb->re_colours[i] ? gcb->re_colours[i] : ""; }

// One member of a class listing.
void put_member(Text* t, uint32_t c)
{
    // UTF-8 classes pass code points above 255 here; the range test comes first so that
    // host_cclass is asked about bytes alone. What is not printable comes out in octal: 10 as \12,
    // 0x100 as \400.
    if (c < 256 && c != 127 && !(host_cclass(c) & HC_CNTRL) && (host_cclass(c) & HC_PRINT)) {
        if (c == '-' || c == ']' || c == '\\' || c == '^')
            put(t, "\\%c", static_cast<int>(c));
        else
            put(t, "%c", static_cast<int>(c));
    } else
        put(t, "\\%o", c);
}

void describe_bitmap_class(PERLGCB* gcb, Text* t, const re_class_node* cl)
{
    if (cl->flags & RE_CLASS_LOCALE)
        put(t, "{loc}");
    if (cl->flags & RE_CLASS_FOLD)
        put(t, "{i}");
    put(t, "[%s", colour(gcb, 0));
    if (cl->flags & RE_CLASS_INVERT)
        put(t, "^");
    for (uint32_t i = 0; i <= 256; i++) {
        if (i < 256 && re_bitmap_test(cl->bitmap, static_cast<uint8_t>(i))) {
            uint32_t range_start = i;
            // Advances the outer loop's own counter, so the run is consumed here. The bound keeps
            // the cast from wrapping 256 round to byte 0.
            while (i + 1 < 256 && re_bitmap_test(cl->bitmap, static_cast<uint8_t>(i + 1)))
                i++;
            put_member(t, range_start);
            // A dash is used from three members up: a to d (97 to 100, and 100 > 98) gives a-d,
            // while a and b alone give ab.
            if (i > range_start + 1) {
                put(t, "-");
                put_member(t, i);
            } else if (i == range_start + 1)
                put_member(t, i);
        }
    }
    // The node is one unit longer only with this flag (see the step over ANYOF in dump_range), so
    // the named classes are asked about only then.
    if (cl->flags & RE_CLASS_NAMED)
        for (int32_t cc = 0; cc < RE_CC_COUNT; cc++)
            if (re_class_bit(cl, cc))
                put(t, "%s", re_class_names[cc]);
    put(t, "%s]", colour(gcb, 1));
}

// Members of a UTF-8 class, looked up one code point at a time: in its
// record, and in its swash when one is made; where only a swash not yet
// made could say, the list ends with "...". The dump never makes one.
void describe_utf8_class(PERLGCB* gcb, Text* t, re_program_node* node)
{
    // The argument packs two values: 0x00030004 means flags 4 and data entry 3.
    uint32_t arg = re_arg(node);
    uint16_t flags = static_cast<uint16_t>(arg & 0xFFFF);
    uint32_t index = arg >> 16;
    if (flags & RE_CLASS_LOCALE)
        put(t, "{loc}");
    if (flags & RE_CLASS_FOLD)
        put(t, "{i}");
    put(t, "[%s", colour(gcb, 0));
    if (flags & RE_CLASS_INVERT)
        put(t, "^");
    re_data_array* data = gcb->re_data_in_use;
    // The entry is cast only after its index and its 'u' tag are checked; without a fitting entry
    // the brackets stay empty. The table is whichever pattern's data is in use, so a caller must
    // set it first.
    if (data && index < data->count && data->what[index] == 'u') {
        auto* cls = static_cast<re_utf8_class*>(data->data[index]);
        int32_t ranges = 0;
        uint8_t buf[16];
        bool in_range = false;
        uint32_t start = 0;
        constexpr uint32_t LIMIT = 0x3000;
        // The extra pass at LIMIT has member false, which closes and prints a run reaching 0x2FFF.
        // Members from 0x3000 up are not listed.
        for (uint32_t cp = 0; cp <= LIMIT; cp++) {
            bool member = false;
            bool unknown = false;
            if (cp < LIMIT) {
                utf8_encode(gcb, buf, cp);
                unknown = !cls->swash && re_utf8_class_known(cls, cp) < 0;
                member = !unknown && re_utf8_class_lists(gcb, cls, buf, cp);
            }
            if (member && !in_range) {
                in_range = true;
                start = cp;
            } else if (!member && in_range) {
                in_range = false;
                // Runs are counted as they end: twenty are printed, and the next one becomes
                // "...".
                if (++ranges > 20) {
                    put(t, "...");
                    break;
                }
                put_member(t, start);
                // Here cp is one past the run, so cp - 1 is its last member.
                if (cp - 1 > start + 1) {
                    put(t, "-");
                    put_member(t, cp - 1);
                } else if (cp - 1 == start + 1)
                    put_member(t, cp - 1);
            }
            // Tested after the run is closed: an unknown code point is no member, so the run
            // before it is printed ahead of the dots.
            if (unknown) {
                put(t, "...");
                break;
            }
        }
    }
    put(t, "%s]", colour(gcb, 1));
}

}  // namespace

void re_describe_class_to(PERLGCB* gcb, char* out, size_t size, const re_class_node* cl)
{
    Text t{out, size, 0};
    out[0] = 0;
    put(&t, "%s", re_node_names[cl->type]);
    describe_bitmap_class(gcb, &t, cl);
}

void re_describe_to(PERLGCB* gcb, char* out, size_t size, re_program_node* node)
{
    if (node->type == RE_ANYOF) {
        re_describe_class_to(gcb, out, size, reinterpret_cast<re_class_node*>(node));
        return;
    }
    Text t{out, size, 0};
    out[0] = 0;
    // Must come before the type is used as an index into the name table.
    if (node->type >= RE_NODE_COUNT)
        re_fail_plain(gcb, "Corrupted regexp opcode");
    put(&t, "%s", re_node_names[node->type]);
    // Switches on the kind, so that variants of an opcode share a case; where they print
    // differently, the exact type is tested inside.
    switch (re_kind(node)) {
    case RE_EXACT:
        put(&t, " <%s%.*s%s>", colour(gcb, 0), static_cast<int>(re_text_length(node)), re_text(node), colour(gcb, 1));
        break;
    case RE_CURLY:
        if (node->type == RE_CURLYM || node->type == RE_CURLYN || node->type == RE_CURLYX)
            put(&t, "[%d]", re_repeat_group(node));
        put(&t, " {%d,%d}", re_arg_min(node), re_arg_max(node));
        break;
    case RE_WHILEM:
        if (re_loop_numbered(node))
            put(&t, "[%d/%d]", re_loop_index(node), re_loop_count(node));
        break;
    case RE_OPEN:
    case RE_CLOSE:
    case RE_REF:
    case RE_GROUPP:
        put(&t, "%d", static_cast<int>(re_arg(node)));
        break;
    case RE_LOGICAL:
        put(&t, "[%d]", re_logical_condition(node) ? 1 : 0);
        break;
    case RE_ANYOF:
        // A byte class (ANYOF) is described above.
        describe_utf8_class(gcb, &t, node);
        break;
    case RE_BRANCHJ:
        // A length of zero prints nothing, so only assertions that look behind show an offset.
        if ((node->type == RE_IFMATCH || node->type == RE_UNLESSM) && re_lookbehind_length(node))
            put(&t, "[-%d]", re_lookbehind_length(node));
        break;
    default:
        break;
    }
}

void re_describe_node(PERLGCB* gcb, SV* text, re_program_node* node)
{
    char buf[2048];
    re_describe_to(gcb, buf, sizeof buf, node);
    RUNS(re_door.set_cstring(gcb, text, buf));
}

namespace {

// Prints the nodes from node up to last, or through END when last is null, and returns the first
// node it did not print. Each nested body is a recursive call whose return value is where the
// caller's walk goes on.
re_program_node* dump_range(PERLGCB* gcb, re_program_node* start, re_program_node* node, re_program_node* last,
                            int32_t level)
{
    stack_check(gcb);  // one level per nested group
    uint8_t op = RE_EXACT;  // anything but END
    char buf[2048];
    while (op != RE_END && (!last || node < last)) {
        op = node->type;
        // Lowered before printing, so that a CLOSE lines up with its OPEN, which raises the level
        // only after its own line.
        if (op == RE_CLOSE)
            level--;
        re_program_node* next = re_next_node(gcb, node);
        // Optimised-away nodes print no line but are still stepped over below, as their units
        // remain in the program.
        if (op != RE_OPTIMIZED) {
            re_describe_to(gcb, buf, sizeof buf, node);
            // Offsets count units from start, and a node with no next shows 0. The empty string
            // padded to level * 2 + 1 makes the indent: 5 spaces at level 2.
            re_trace_to(PRX_STDERR, "%4ld:%*s%s(%ld)\n", static_cast<int32_t>(node - start),
                        static_cast<int>(level * 2 + 1), "", buf, next ? static_cast<int32_t>(next - start) : 0);
        }
        uint8_t kind = re_kind(node);
        if (kind == RE_BRANCHJ) {
            // Where next is a LONGJMP, the body runs on to that jump's own target, so the jump is
            // printed inside it. The result is then held within the enclosing range.
            re_program_node* stop = next && next->type == RE_LONGJMP ? re_next_node(gcb, next) : next;
            if (last && (!stop || stop > last))
                stop = last;
            node = dump_range(gcb, start, node + 2, stop, level + 1);
        } else if (kind == RE_BRANCH) {
            node = dump_range(gcb, start, node + 1, next, level + 1);
        } else if (op == RE_CURLY) {
            // The bound lies one unit past the operand's first, which yields exactly one node: the
            // loop tests only where a node begins, so a longer operand is still printed and passed
            // whole.
            node = dump_range(gcb, start, node + 2, node + 3, level + 1);
        } else if (kind == RE_CURLY && op != RE_CURLYX) {
            node = dump_range(gcb, start, node + 2, next, level + 1);
        } else if (op == RE_PLUS || op == RE_STAR) {
            node = dump_range(gcb, start, node + 1, node + 2, level + 1);
        } else if (op == RE_ANYOF) {
            re_class_node* cl = reinterpret_cast<re_class_node*>(node);
            // A bitmap class has its own size: the head, the bitmap, and one more unit with named
            // classes. A wrong step here would read the middle of a node as an opcode.
            node += 1 + RE_BITMAP_UNITS + ((cl->flags & RE_CLASS_NAMED) ? 1 : 0);
        } else if (kind == RE_EXACT) {
            node += re_exact_units(re_text_length(node));
        } else {
            node += 1 + re_arg_units[op];
        }
        // A general repeat's body is printed one level deeper up to its WHILEM.
        if (op == RE_CURLYX || op == RE_OPEN)
            level++;
        else if (op == RE_WHILEM)
            level--;
    }
    return node;
}

}  // namespace

// Sets up neither the colours nor re_data_in_use, unlike re_dump_program; UTF-8 classes are listed
// from the data already in use.
re_program_node* re_dump_range(PERLGCB* gcb, re_program_node* start, re_program_node* node, re_program_node* last,
                               SV* text, int32_t level)
{
    (void)text;
    return dump_range(gcb, start, node, last, level);
}

void re_dump_program(PERLGCB* gcb, re_compiled* rx)
{
    if (!gcb->re_colours_set)
        re_init_colors(gcb);
    re_program_node* start = reinterpret_cast<re_program_node*>(rx->program);
    // UTF-8 classes find their members through this field, so it names the dumped pattern's data
    // for the walk and is then put back for whoever was using it.
    re_data_array* saved = gcb->re_data_in_use;
    gcb->re_data_in_use = rx->data;
    // The first unit begins with the magic byte that the match driver checks; the nodes start
    // after it.
    dump_range(gcb, start, start + 1, nullptr, 0);
    gcb->re_data_in_use = saved;

    char line[4096];
    Text t{line, sizeof line, 0};
    re_substr_info* sub = rx->substrings;
    auto show = [&](SV* sv, const char* what) {
        // The optimiser's own string: its text is its buffer.
        uint64_t len = sv_cur(sv);
        const char* s = sv_pv(sv);
        bool tail = sv->flags & SVf_TAIL;
        // The tail newline is cut and shown as a $ after the quote: a marked "foo\n" prints as
        // `foo'$. The length test keeps an empty string from wrapping.
        if (tail && len)
            len--;
        put(&t, "%s `%s%.*s%s'%s", what, colour(gcb, 0), static_cast<int>(len), s, colour(gcb, 1), tail ? "$" : "");
    };
    if (sub && sub[RE_SUBSTR_ANCHORED].substr) {
        show(sub[RE_SUBSTR_ANCHORED].substr, "anchored");
        put(&t, " at %ld ", static_cast<long>(sub[RE_SUBSTR_ANCHORED].min_offset));
    }
    if (sub && sub[RE_SUBSTR_FLOATING].substr) {
        show(sub[RE_SUBSTR_FLOATING].substr, "floating");
        // Goes through 32 unsigned bits so that a negative value is not widened with its sign: -1
        // prints as 4294967295.
        put(&t, " at %ld..%lu ", static_cast<long>(sub[RE_SUBSTR_FLOATING].min_offset),
            static_cast<unsigned long>(static_cast<uint32_t>(sub[RE_SUBSTR_FLOATING].max_offset)));
    }
    if (sub && sub[RE_SUBSTR_CHECK].substr) {
        // The check entry shares its value with one of the other two entries, so comparing
        // pointers tells which one it is.
        put(&t, "%s", sub[RE_SUBSTR_CHECK].substr == sub[RE_SUBSTR_ANCHORED].substr ? "(checking anchored"
                                                                                    : "(checking floating");
        if (rx->analysis_flags & REA_NOSCAN)
            put(&t, " noscan");
        if (rx->analysis_flags & REA_CHECK_ALL)
            put(&t, " isall");
        put(&t, ") ");
    }
    if (rx->start_class) {
        char desc[2048];
        re_describe_to(gcb, desc, sizeof desc, reinterpret_cast<re_program_node*>(rx->start_class));
        put(&t, "stclass `%s' ", desc);
    }
    if (rx->analysis_flags & REA_ANCH) {
        put(&t, "anchored");
        if (rx->analysis_flags & REA_BOL)
            put(&t, "(BOL)");
        if (rx->analysis_flags & REA_MBOL)
            put(&t, "(MBOL)");
        if (rx->analysis_flags & REA_SBOL)
            put(&t, "(SBOL)");
        if (rx->analysis_flags & REA_GPOS)
            put(&t, "(GPOS)");
        put(&t, " ");
    }
    if (rx->analysis_flags & REA_GPOS_SEEN)
        put(&t, "GPOS ");
    // With this flag the scans try only the start of each run of the leading repeat.
    if (rx->analysis_flags & REA_SKIP)
        put(&t, "plus ");
    // The anchor stems from a leading .* rather than a written ^.
    if (rx->analysis_flags & REA_IMPLICIT)
        put(&t, "implicit ");
    put(&t, "minlen %ld ", static_cast<long>(rx->min_length));
    if (rx->analysis_flags & REA_EVAL_SEEN)
        put(&t, "with eval ");
    put(&t, "\n");
    // Passed as an argument, not as the format, since pattern text may hold a percent sign.
    re_trace_to(PRX_STDERR, "%s", line);
}

void re_trace_to(PrxStream stream, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    re_door.trace(stream, fmt, &ap);
    va_end(ap);
}

void re_init_colors(PERLGCB* gcb)
{
    // The environment query: this host never sets the variable.
    const char* s = reinterpret_cast<const char*>(static_cast<intptr_t>(prx_return_zero("PERL_RE_COLORS")));
    // Every slot is filled first, so a list with fewer than six fields leaves the rest empty.
    for (int i = 0; i < 6; i++)
        gcb->re_colours[i] = "";
    if (s) {
        // The colours point into this copy, which is cut up in place, so it must outlive them and
        // is not freed here.
        char* copy = pool_strdup(gcb, s);
        char* p = copy;
        gcb->re_colours[0] = copy;
        // "a\tb" gives slot 0 "a" and slot 1 "b". The last slot takes all the remaining text,
        // further tabs included.
        for (int i = 1; i < 6; i++) {
            char* tab = std::strchr(p, '\t');
            if (!tab)
                break;
            *tab = 0;
            p = tab + 1;
            gcb->re_colours[i] = p;
        }
    }
    gcb->re_colours_set = 1;
}
