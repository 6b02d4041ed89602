// The token reader's words: labels, words quoted by "=>", keywords and
// their overrides, CORE:: and CORE::GLOBAL::, the cases of each keyword,
// sub and format declarations, and ordinary words (sub calls, method calls,
// indirect objects and bare words).
#include <cstring>

#include "host/hostif.h"
#include "prxchar.h"
#include "prxgv.h"
#include "prxhv.h"
#include "prxlexint.h"
#include "prxmsg.h"
#include "prxpad.h"
#include "prxpool.h"
#include "prxsv.h"
#include "prxuni.h"
#include "prxutf8.h"

using namespace prxchar;

namespace {

// Code-value flag of a method sub.
constexpr uint16_t CV_FLAG_METHOD = 0x40;
// PRIVATE bit of a sub call written without parentheses.
constexpr uint8_t OPpENTERSUB_NOPAREN = 0x80;

// The name of the package being compiled, for __PACKAGE__ and the full
// names of subs: its stash's own name, so that it follows every switch of
// the package (a string eval compiles in the package of the statement that
// runs it). Without a stash, or one without a name, the name that the
// package statement set ("<none>" after a nameless one). Null for none.
const char* compile_package_name(PERLGCB* gcb, uint64_t* len)
{
    HV* stash = gcb->current_package;
    if (stash && hv_body(stash)->name) {
        *len = std::strlen(hv_body(stash)->name);
        return hv_body(stash)->name;
    }
    *len = 0;
    // With no name at all the result is null and *len is already 0. declaration() then builds the
    // full name from an empty package part, so a sub f is recorded as "::f".
    return gcb->current_package_name ? sv_text(gcb, gcb->current_package_name, len) : nullptr;
}

// Answers only for a character of several bytes: ASCII and continuation bytes lie below 0xC0 and
// give false, as does a source that is not UTF-8. A caller that wants every word character tests
// is_word() as well, as the "open" case does.
bool utf8_word_at(PERLGCB* gcb, const char* s)
{
    return static_cast<uint8_t>(*s) >= 0xC0 && lex_utf8_source(gcb) &&
           utf8_is_word(gcb, reinterpret_cast<const uint8_t*>(s));
}
bool ident_start_at(PERLGCB* gcb, const char* s)
{
    return is_alpha(*s) || *s == '_' ||
           (static_cast<uint8_t>(*s) >= 0xC0 && lex_utf8_source(gcb) &&
            utf8_is_ident_start(gcb, reinterpret_cast<const uint8_t*>(s)));
}

// The line of the statement being compiled, or 0 while there is no statement yet.
int32_t current_line(PERLGCB* gcb) { return gcb->current_statement ? gcb->current_statement->cop_line : 0; }

// The sub a glob holds under its own name (not a cached method), or null.
CV* sub_of(GV* gv)
{
    // The order of the tests matters, since each one makes the next dereference possible:
    // non-null, then a real glob, then a glob body. A non-zero gp_cvgen marks the cached method,
    // which is not reported.
    if (!gv || !sv_is_glob(as_sv(gv)) || !gv_gp(gv) || gv_gp(gv)->gp_cvgen)
        return nullptr;
    return gv_gp(gv)->gp_cv;
}
// A null gv may be passed: sub_of() answers null for it, and the && keeps gv_body() from being
// reached. lex_word() relies on this when a CORE::GLOBAL entry is not a glob.
bool imported_sub(GV* gv) { return sub_of(gv) && (gv_body(gv)->gvflags & GVf_IMPORT_CV); }
// The prototype is the string value of the sub itself. Null (no prototype) and "" (a prototype
// that takes no arguments) are different answers, and ordinary_word() parses the call differently
// for each.
const char* prototype_of(CV* cv)
{
    SV* sv = as_sv(cv);
    return (sv->flags & SVf_POK) ? sv_pv(sv) : nullptr;
}

// The name the next sub or format body compiles under.
void set_sub_name(PERLGCB* gcb, const char* text, uint64_t len)
{
    if (!gcb->sub_name)
        gcb->sub_name = sv_new_from_bytes(gcb, "", 0);
    sv_set_bytes(gcb, gcb->sub_name, text, len);
}

// A bare-word const op of text; UTF-8 when the source is and the text is.
OP* bare_word_op(PERLGCB* gcb, const char* text, uint64_t len)
{
    SV* sv = sv_new_from_bytes(gcb, text, len);
    if (lex_utf8_source(gcb) && utf8_check_string(gcb, reinterpret_cast<const uint8_t*>(text), len))
        sv->flags |= SVf_UTF8;
    OP* o = op_new_value(gcb, OP_CONST, 0, sv);
    o->op_private = OPpCONST_BARE;
    return o;
}

// ---- keyword groups ---------------------------------------------------------------

// A named unary operator: FUNC_OPT_ARG when "(" follows, else NAMED_UNARY.
int32_t named_unary(PERLGCB* gcb, char* s, int32_t type)
{
    // The state is stored before white space is skipped, because the skip only peeks for "(".
    // scan_pos stays right after the word unless the skipper reads another line; it then moves
    // scan_pos itself and shifts last_unary_pos along with the buffer.
    gcb->token_value.ival = type;
    gcb->expect = XTERM;
    gcb->scan_pos = s;
    gcb->last_unary_pos = gcb->prev_token_pos;
    gcb->last_list_op = static_cast<uint16_t>(type);
    if (*s == '(')
        return FUNC_OPT_ARG;
    s = lex_skip_whitespace(gcb, s);
    return *s == '(' ? FUNC_OPT_ARG : NAMED_UNARY;
}

// After such a word an operator must come next, so in "time / 2" the slash is read as a division
// and not as the start of a pattern.
int32_t no_operands(PERLGCB* gcb, char* s, int32_t type)
{
    gcb->token_value.ival = type;
    return lex_expecting(gcb, s, FUNC_NOARGS, XOPERATOR);
}

// The word after the operator, if there is one, is queued as the loop label before the token
// itself is returned, so the parser meets the operator first and the label next.
int32_t loop_exit(PERLGCB* gcb, char* s, int32_t type)
{
    s = lex_push_word(gcb, s, BAREWORD, 1, 0, 0);
    return lex_valued_operator(gcb, s, LOOP_EXIT, type);
}

// The token's value is the line on which the keyword stands, so the construct can be given the
// line of its start even when its condition or block runs over later lines.
int32_t line_operator(PERLGCB* gcb, char* s, int32_t token)
{
    gcb->token_value.ival = current_line(gcb);
    return lex_operator(gcb, s, token);
}

// "Warning: the first digit of a mode is not 0" checks of umask and chmod.
bool mode_missing_zero(PERLGCB* gcb, char* s)
{
    // Looks only at the text already in the buffer and reads no further line. "umask 22" and
    // "chmod(755, ...)" give true; "umask 022" and "umask $m" give false, since the first byte
    // after blanks and parentheses is "0" or no digit.
    char* d = s;
    while (d < gcb->buffer_end && (is_space(*d) || *d == '('))
        d++;
    return d < gcb->buffer_end && *d != '0' && is_digit(*d);
}

// ---- sub and format declarations ---------------------------------------------------

int32_t declaration(PERLGCB* gcb, char* s, int32_t key)
{
    // Handles named and anonymous subs, "my sub", formats, and the special blocks such as BEGIN.
    // The name is recorded in sub_name at once, but its token is queued only after the prototype
    // has been read. On entry s is after the keyword, or at the word itself for the special
    // blocks, whose keyword is also their name.
    s = lex_skip_whitespace(gcb, s);
    bool have_name = false;
    int32_t attributes_expect;
    size_t name_offset = 0;
    if (ident_start_at(gcb, s) || *s == '\'' || (s[0] == ':' && s[1] == ':')) {
        gcb->expect = XBLOCK;
        attributes_expect = XATTRBLOCK;
        // The name is queued later from the same text: keep its offset, as
        // reading further lines may move the buffer.
        name_offset = static_cast<size_t>(s - sv_pv(gcb->line_buffer));
        char name[256];
        int32_t len = 0;
        char* d = scan_name_chars(gcb, s, name, sizeof name, 1, &len);
        // A name that holds a colon is taken as already qualified: "A::f" stays as it is, while
        // "f" compiled in package Foo becomes "Foo::f".
        if (std::strchr(name, ':')) {
            set_sub_name(gcb, name, static_cast<uint64_t>(len));
        } else {
            uint64_t plen = 0;
            const char* package = compile_package_name(gcb, &plen);
            set_sub_name(gcb, package ? package : "", plen);
            sv_append_bytes(gcb, gcb->sub_name, "::", 2);
            sv_append_bytes(gcb, gcb->sub_name, name, static_cast<uint64_t>(len));
        }
        s = lex_skip_whitespace(gcb, d);
        have_name = true;
    } else {
        if (key == KEY_my)
            fatal_error(gcb, "Missing name in \"my sub\"");
        gcb->expect = XTERMBLOCK;
        attributes_expect = XATTRTERM;
        // A placeholder while the rest of the declaration is read. An anonymous sub gets
        // "__ANON__" further down; a format without a name returns before that and keeps "?".
        set_sub_name(gcb, "?", 1);
    }

    if (key == KEY_format) {
        // The added 1 keeps the field non-zero at the outermost level, where bracket_depth is 0,
        // because zero means that no format is open. The white-space skipper treats text as format
        // arguments while bracket_depth does not exceed this value.
        if (*s == '=')
            gcb->format_bracket_depth = gcb->bracket_depth + 1;
        if (have_name)
            lex_push_word(gcb, sv_pv(gcb->line_buffer) + name_offset, BAREWORD, 0, 1, 0);
        return lex_operator(gcb, s, KW_FORMAT);
    }

    bool have_prototype = false;
    if (*s == '(') {
        s = scan_delimited(gcb, s, 0, 0);
        if (!s)
            fatal_error(gcb, "Prototype not terminated");
        // White space in a prototype means nothing.
        SV* proto = gcb->quote_body;
        // The body is squeezed in place: n never runs ahead of i, so no byte is overwritten before
        // it is read. For example "$ ; $" with length 5 becomes "$;$" with length 3.
        char* d = sv_pv(proto);
        uint64_t n = 0;
        for (uint64_t i = 0; i < sv_cur(proto); i++)
            if (!is_space(d[i]))
                d[n++] = d[i];
        d[n] = 0;
        sv_cur(proto) = n;
        have_prototype = true;
        s = lex_skip_whitespace(gcb, s);
    }
    // A single ":" starts an attribute list and replaces the expectation set above; "::" belongs
    // to a name and leaves it alone.
    if (s[0] == ':' && s[1] != ':')
        gcb->expect = attributes_expect;
    if (have_prototype) {
        // Queued tokens come out last in, first out (quote_words() depends on the same order), so
        // the prototype is queued before the name in order to be met after it.
        lex_queue_op(gcb, TERM_OP, op_new_value(gcb, OP_CONST, 0, gcb->quote_body));
        // The op now holds the text. The field has to be null again, because scan_delimited()
        // stores into replacement_text instead whenever quote_body is still set.
        gcb->quote_body = nullptr;
    }
    if (!have_name) {
        set_sub_name(gcb, "__ANON__", 8);
        return lex_token(gcb, s, KW_ANON_SUB);
    }
    lex_push_word(gcb, sv_pv(gcb->line_buffer) + name_offset, BAREWORD, 0, 1, 1);
    return lex_token(gcb, s, key == KEY_my ? KW_MY_SUB : KW_SUB);
}

// ---- ordinary words ------------------------------------------------------------------

// A plain bare word: the reserved-word warning (unless the strict flag was
// set), then the operator-missing warnings.
int32_t bare_word(PERLGCB* gcb, char* s, char lastchar, bool strict_checked)
{
    // Only a word made up wholly of lower-case letters can clash with a later keyword: "foo" is
    // warned about, "Foo" and "foo1" are not. A word after "-" is exempt.
    if (!strict_checked && lastchar != '-' && warn_enabled(gcb, WARN_RESERVED)) {
        const char* d = gcb->token_buffer;
        while (*d && is_lower(*d))
            d++;
        if (!*d)
            category_warning(gcb, WARN_RESERVED, "Unquoted string \"%s\" may clash with future reserved word",
                             gcb->token_buffer);
    }
    // lastchar is 0 when no byte precedes the word, so it is tested before the lookup. The case
    // meant is a word directly after "*", "%" or "&", as in "%foo", where the sign was taken as an
    // operator.
    if (lastchar && one_of(lastchar, "*%&") && warn_enabled_default(gcb, WARN_AMBIGUOUS)) {
        category_warning(gcb, WARN_AMBIGUOUS, "Operator or semicolon missing before %c%s", lastchar,
                         gcb->token_buffer);
        category_warning(gcb, WARN_AMBIGUOUS, "Ambiguous use of %c resolved as operator %c", lastchar, lastchar);
    }
    return lex_token(gcb, s, BAREWORD);
}

// A word that is no keyword (or a keyword given up for a sub). start is the
// word's first byte, s the byte after the len bytes in token_buffer. gv is
// the sub's glob when the override test found one; via_global says that it
// is the CORE::GLOBAL:: override.
int32_t ordinary_word(PERLGCB* gcb, char* start, char* s, int32_t len, GV* gv, bool via_global)
{
    char* tb = gcb->token_buffer;
    // The byte before the word is read only when there is one to read: at the very start of the
    // line buffer start[-1] would lie outside it, so lastchar becomes 0 there, as it does for a
    // word at prev_prev_token_pos.
    char lastchar = start == gcb->prev_prev_token_pos || start == sv_pv(gcb->line_buffer) ? 0 : start[-1];

    if (*s == '\'' || (s[0] == ':' && s[1] == ':')) {
        int32_t more = 0;
        // The rest of a qualified name is appended behind the len bytes already in token_buffer,
        // so the room passed shrinks by len. Reading nothing more means that the separator has no
        // name after it, which is fatal.
        s = scan_name_chars(gcb, s, tb + len, static_cast<int32_t>(sizeof gcb->token_buffer) - len, 1, &more);
        if (!more)
            fatal_error(gcb, "Bad name after %s%s", tb, *s == '\'' ? "'" : "::");
        len += more;
    }

    if (gcb->expect == XOPERATOR) {
        if (start == gcb->line_start) {
            if (warn_enabled(gcb, WARN_SEMICOLON)) {
                // A word at the start of a line where an operator was due suggests that the line
                // before lacks its ";". The line number is lowered just for the warning, so that
                // it names that line, and is restored right after.
                gcb->current_statement->cop_line--;
                category_warning(gcb, WARN_SEMICOLON, "Semicolon seems to be missing");
                gcb->current_statement->cop_line++;
            }
        } else {
            lex_operator_expected(gcb, "Bareword", s);
        }
    }

    // A trailing "::" makes the word a package name and never a sub call: "Foo::" (len 5) is cut
    // to "Foo" (len 3). The lookup for the warning needs the "::" and so comes before the cut. len
    // > 2 keeps a lone "::" out.
    bool package_name = len > 2 && tb[len - 2] == ':' && tb[len - 1] == ':';
    if (package_name) {
        if (warn_enabled(gcb, WARN_BAREWORD) && !gv_fetch_by_name(gcb, tb, 0, SVt_PVHV))
            category_warning(gcb, WARN_BAREWORD, "Bareword \"%s\" refers to nonexistent package", tb);
        len -= 2;
        tb[len] = 0;
        gv = nullptr;
        via_global = false;
    } else if (!gv) {
        gv = gv_fetch_by_name(gcb, tb, 0, SVt_PVCV);
    }

    SV* name;
    if (via_global) {
        // The op must name the sub that will really be called, so an override found in
        // CORE::GLOBAL gets that prefix (14 bytes) in front of the word.
        name = sv_new_from_bytes(gcb, "CORE::GLOBAL::", 14);
        sv_append_cstring(gcb, name, tb);
    } else {
        name = sv_new_from_cstring(gcb, tb, 0);
    }
    lex_lower_statement_line(gcb);
    OP* word = op_new_value(gcb, OP_CONST, 0, name);
    word->op_private = OPpCONST_BARE;
    // From here on the word op is the token's value. Any path below that frees or replaces the op
    // has to set this field again.
    gcb->token_value.op = word;
    if (package_name)
        return bare_word(gcb, s, lastchar, true);

    CV* cv = sub_of(gv);

    // The indirect object of a list operator (print STDERR ...).
    char* pp = gcb->prev_prev_token_pos;
    if (pp && pp < start && (pp == gcb->last_list_op_pos || pp == gcb->last_unary_pos) &&
        (gcb->expect == XREF ||
         (op_args_operand(op_args_of(gcb, gcb->last_list_op), 0) & OA_KIND_MASK) == OA_FILEREF)) {
        // Noted before white space is skipped, because the distinction is lost afterwards: "print
        // foo(1)" calls foo, while in "print FOO (1)" the word can be the file handle.
        bool immediate_paren = *s == '(';
        s = lex_skip_whitespace(gcb, s);
        // A non-zero answer is the token of a method call and is returned as it is; 0 means that
        // the text is no method call and the other readings go on.
        if (ident_start_at(gcb, s) || *s == '$') {
            if (int32_t t = lex_guess_method_call(gcb, s, gv))
                return t;
        }
        int32_t lop = gcb->last_list_op;
        // The word after sort is taken as the comparison routine even if such a sub exists or "("
        // follows. After map and grep it is never taken as an indirect object. For the other
        // operators a known sub or an immediate "(" makes it a call.
        if ((lop == OP_SORT || (!immediate_paren && !cv)) && lop != OP_MAPSTART && lop != OP_GREPSTART) {
            // After a list operator's handle the operands still follow, as in "print STDERR $x";
            // after a unary operator's handle, as in "close FH", an operator comes next. The
            // positions are read from gcb again because the skip may have moved the buffer.
            gcb->expect = gcb->last_list_op_pos == gcb->prev_prev_token_pos ? XTERM : XOPERATOR;
            return bare_word(gcb, s, lastchar, false);
        }
    }

    gcb->expect = XOPERATOR;
    s = lex_skip_whitespace(gcb, s);

    // lex_word() has looked for "=>" only within the current line. Here the skip may have crossed
    // to a later one, and qualified names arrive here without that test.
    if (s[0] == '=' && s[1] == '>') {
        lex_lower_statement_line(gcb);
        SV* sv = op_value_sv(word);
        // The word quoted by "=>" is the text as written, so this also drops a CORE::GLOBAL::
        // prefix given to the op above.
        sv_set_cstring(gcb, sv, tb);
        if (lex_utf8_source(gcb) && utf8_check_string(gcb, reinterpret_cast<const uint8_t*>(tb), std::strlen(tb)))
            sv->flags |= SVf_UTF8;
        return lex_token(gcb, s, BAREWORD);
    }

    if (*s == '(') {
        lex_lower_statement_line(gcb);
        if (cv) {
            char* d = s + 1;
            while (blank_or_tab(*d))
                d++;
            // "NAME()" on a constant sub is replaced by its value while reading: both parentheses
            // are consumed and the scan goes on at d + 1. With anything between them an ordinary
            // call is made below.
            if (*d == ')') {
                if (SV* value = cv_const_value(gcb, cv)) {
                    // The op's own name string is given up and the constant's value takes its
                    // place. The value gets a reference of its own, since the sub keeps using it.
                    // Clearing op_private removes the bare-word mark, so the op counts as a plain
                    // constant.
                    sv_release(gcb, op_value_sv(word));
                    op_value_sv(word) = sv_refinc(value);
                    word->op_private = 0;
                    return lex_token(gcb, d + 1, BAREWORD);
                }
            }
        }
        gcb->expect = XOPERATOR;
        // "foo(...)" is handed to the parser as if "&" had been written before it: the "&" token
        // is returned now and the queued word follows it.
        lex_queue_op(gcb, BAREWORD, word);
        gcb->token_value.ival = 0;
        return lex_token(gcb, s, '&');
    }

    // A word before a variable or a block is a method name.
    if ((*s == '$' || *s == '{') && !cv) {
        gcb->last_list_op_pos = gcb->prev_token_pos;
        gcb->last_list_op = OP_METHOD;
        return lex_expecting(gcb, s, METHOD_NAME, XBLOCK);
    }

    if (ident_start_at(gcb, s) || *s == '$') {
        if (int32_t t = lex_guess_method_call(gcb, s, gv))
            return t;
    }

    if (cv) {
        if (lastchar == '-' && warn_enabled_default(gcb, WARN_AMBIGUOUS))
            category_warning(gcb, WARN_AMBIGUOUS, "Ambiguous use of -%s resolved as -&%s()", tb, tb);
        if (SV* value = cv_const_value(gcb, cv)) {
            sv_release(gcb, op_value_sv(word));
            op_value_sv(word) = sv_refinc(value);
            word->op_private = 0;
            return lex_token(gcb, s, BAREWORD);
        }
        // The call is built from the glob and no longer from the name, so the word op is freed.
        // token_value.op still points at it until it is set to the new op below.
        op_free_tree(gcb, word);
        OP* call = op_new_code_deref(gcb, 0, op_new_glob(gcb, OP_GV, 0, gv));
        call->op_private |= OPpENTERSUB_NOPAREN;
        gcb->token_value.op = call;
        gcb->last_list_op_pos = gcb->prev_token_pos;
        gcb->last_list_op = OP_ENTERSUB;
        // The prototype decides how much the call takes without parentheses. With "" it takes
        // nothing, so "foo + 1" adds. With exactly "$" it binds like a unary operator. A leading
        // "&" before "{" makes the block an anonymous sub. The others, "$$" among them, and subs
        // without a prototype take a list.
        if (const char* proto = prototype_of(cv)) {
            if (!*proto)
                return lex_term(gcb, s, SUB_CALL_NOARGS);
            if (std::strcmp(proto, "$") == 0)
                return lex_operator(gcb, s, SUB_CALL_UNARY);
            if (*proto == '&' && *s == '{') {
                // The block that follows is compiled as a sub, so the name it compiles under has
                // to be set before its "{" is read.
                set_sub_name(gcb, "__ANON__", 8);
                return lex_expecting(gcb, s, SUB_CALL_BLOCK, XBLOCK);
            }
        }
        gcb->expect = XTERM;
        lex_queue_op(gcb, BAREWORD, call);
        return lex_token(gcb, s, SUB_CALL_MARK);
    }

    // Under strict subs the word is only marked here and no error is raised at this point. The
    // reserved-word warning is left out.
    if (gcb->compile_hints & HINT_STRICT_SUBS) {
        word->op_private |= OPpCONST_STRICT;
        return bare_word(gcb, s, lastchar, true);
    }
    return bare_word(gcb, s, lastchar, false);
}

// ---- keywords with cases of their own -------------------------------------------------

int32_t for_loop(PERLGCB* gcb, char* s)
{
    // The checks below only look ahead with p, and s stays at the start so that the variable is
    // read again as normal tokens. In "for my Dog $spot" p passes "my", then "Dog", and must stop
    // at "$". "for (" and "for $x" start no identifier and skip the checks.
    s = lex_skip_whitespace(gcb, s);
    if (gcb->expect == XSTATE && ident_start_at(gcb, s)) {
        char* p = s;
        char* end = gcb->buffer_end;
        if (end - p >= 3 && p[0] == 'm' && p[1] == 'y' && is_space(p[2]))
            p += 2;
        else if (end - p >= 4 && p[0] == 'o' && p[1] == 'u' && p[2] == 'r' && is_space(p[3]))
            p += 3;
        p = lex_skip_whitespace(gcb, p);
        if (ident_start_at(gcb, p)) {
            p = scan_variable_name(gcb, p, gcb->buffer_end, gcb->token_buffer, sizeof gcb->token_buffer, 1);
            p = lex_skip_whitespace(gcb, p);
        }
        if (*p != '$')
            fatal_error(gcb, "Missing $ on loop variable");
    }
    gcb->token_value.ival = current_line(gcb);
    return lex_operator(gcb, s, KW_FOR);
}

int32_t declare_variables(PERLGCB* gcb, char* s, int32_t key)
{
    gcb->declaring = key;
    s = lex_skip_whitespace(gcb, s);
    if (ident_start_at(gcb, s)) {
        int32_t len = 0;
        s = scan_name_chars(gcb, s, gcb->token_buffer, sizeof gcb->token_buffer, 1, &len);
        // "my sub" is a declaration of its own. The key goes along because declaration() gives
        // KW_MY_SUB for KEY_my alone; with "our" the result is the ordinary KW_SUB.
        if (len == 3 && std::memcmp(gcb->token_buffer, "sub", 3) == 0)
            return declaration(gcb, s, key);
        // Any other word between my and the variable has to name a class, as in "my Dog $spot".
        // token_buffer still holds the word for the error message.
        gcb->declaring_package = lex_find_package(gcb, gcb->token_buffer, len);
        if (!gcb->declaring_package) {
            gcb->scan_pos = s;
            op_compile_error(gcb, "No such class %.1000s", gcb->token_buffer);
        }
    }
    gcb->token_value.ival = 1;
    return lex_operator(gcb, s, KW_MY);
}

// A "v" counts only with a digit right after it, so "5.006" and "v5" start a version while "vars"
// is read as a module name.
bool version_follows(char* s) { return is_digit(*s) || (*s == 'v' && is_digit(s[1])); }

int32_t use_or_no(PERLGCB* gcb, char* s, bool use)
{
    if (gcb->expect != XSTATE)
        compile_error(gcb, use ? "\"use\" not allowed in expression" : "\"no\" not allowed in expression");
    s = lex_skip_whitespace(gcb, s);
    if (use && version_follows(s)) {
        s = lex_push_version(gcb, s);
        // In "use 5.006;" the version stands where the module name would be, so a null word is
        // queued after it to fill the slot of the missing version. The second test skips white
        // space, as s may still be before the ";".
        if (*s == ';' || (s = lex_skip_whitespace(gcb, s), *s == ';'))
            lex_queue_op(gcb, BAREWORD, nullptr);
    } else {
        s = lex_push_word(gcb, s, BAREWORD, 0, 1, 0);
        // lex_push_version() queues a null op when no version follows, so the parser gets both a
        // version and a name for "use Foo;" too.
        s = lex_push_version(gcb, s);
    }
    gcb->token_value.ival = use ? 1 : 0;
    return lex_operator(gcb, s, KW_USE);
}

int32_t require_word(PERLGCB* gcb, char* s)
{
    s = lex_skip_whitespace(gcb, s);
    if (version_follows(s)) {
        s = lex_push_version(gcb, s);
    } else {
        // Emptied first so that the identifier test below sees only a word read by this call and
        // not the keyword left from before.
        gcb->token_buffer[0] = 0;
        s = lex_push_word(gcb, s, BAREWORD, 1, 1, 0);
        if (ident_start_at(gcb, gcb->token_buffer))
            gv_stash_by_name(gcb, gcb->token_buffer, 1);
        else if (*s == '<')
            compile_error(gcb, "<> should be quotes");
    }
    return named_unary(gcb, s, OP_REQUIRE);
}

// Turns "qw(a b)" into the tokens of a parenthesised list. The queue gives back the last entry
// first, so ")" is queued before the words and "(" is returned directly. An empty list queues no
// words and reads as "()".
int32_t quote_words(PERLGCB* gcb, char* s)
{
    s = scan_delimited(gcb, s, 0, 0);
    if (!s)
        lex_missing_terminator(gcb);
    lex_queue_int(gcb, ')', 0);
    SV* body = gcb->quote_body;
    // The field is cleared as soon as the body is held locally, so that the next delimited text
    // lands in quote_body again and not in replacement_text.
    gcb->quote_body = nullptr;
    uint64_t len = 0;
    const char* d = sv_text(gcb, body, &len);
    const char* end = d + len;
    OP* words = nullptr;
    bool warned = false;
    while (d < end) {
        while (d < end && is_space(*d))
            d++;
        if (d >= end)
            break;
        const char* b = d;
        while (d < end && !is_space(*d)) {
            if (!warned && (*d == ',' || *d == '#') && warn_enabled(gcb, WARN_QW)) {
                category_warning(gcb, WARN_QW, *d == ','
                                                       ? "Possible attempt to separate words with commas"
                                                       : "Possible attempt to put comments in qw() list");
                warned = true;
            }
            d++;
        }
        SV* sv = sv_new_from_bytes(gcb, b, static_cast<uint64_t>(d - b));
        // The words are cut out as plain bytes, so each one needs the body's UTF-8 mark for
        // itself.
        if (body->flags & SVf_UTF8)
            sv->flags |= SVf_UTF8;
        words = op_list_append(gcb, OP_LIST, words, op_new_value(gcb, OP_CONST, 0, lex_single_quoted(gcb, sv)));
    }
    // d, b and end point into the body's text, so it can be released only after the last word has
    // been copied.
    sv_release(gcb, body);
    if (words)
        lex_queue_op(gcb, TERM_OP, words);
    return lex_expecting(gcb, s, '(', XTERM);
}

// A quote-like word reading a delimited string into a construct of `type`.
int32_t quote_construct(PERLGCB* gcb, char* s, int32_t type)
{
    s = scan_delimited(gcb, s, 0, 0);
    if (!s)
        lex_missing_terminator(gcb);
    // scan_delimited() leaves the closing delimiter in the body's integer field. The type is
    // tested first because only a body of at least SVt_PVIV has that field.
    if (type == OP_STRINGIFY && sv_type(gcb->quote_body) >= SVt_PVIV && sv_iv(gcb->quote_body) == '\'')
        sv_iv(gcb->quote_body) = 0;  // qq'...' interpolates all the same
    gcb->token_value.ival = type;
    return lex_quoted_term(gcb, s);
}

// __END__ and __DATA__: a stream's rest becomes the DATA handle's input.
int32_t end_of_code(PERLGCB* gcb, char* s)
{
    // The third byte tells the two words apart: "D" in "__DATA__", "E" in "__END__".
    bool data = gcb->token_buffer[2] == 'D';
    // Within an eval only __DATA__ hands the stream over. The handle is main::DATA for __END__,
    // and for __DATA__ that of the current package, for example Foo::DATA.
    if (gcb->source_handle && (!gcb->in_eval || data)) {
        const char* package = "main";
        if (data && gcb->current_package && hv_body(gcb->current_package)->name)
            package = hv_body(gcb->current_package)->name;
        SV* name = sv_make_temporary(gcb, sv_new_from_cstring(gcb, package, 0));
        sv_append_cstring(gcb, name, "::DATA");
        GV* gv = gv_fetch_by_name(gcb, sv_pv(name), GV_ADD, SVt_PVIO);
        gv_ensure_handle(gcb, gv);
        io_body(gv_gp(gv)->gp_io)->ifp = gcb->source_handle;
        // The stream now belongs to the DATA handle. The reader must let go of it here, so that
        // the program's later reads from DATA get the text after this line.
        gcb->source_handle = 0;
    }
    return lex_end_of_file(gcb, s);
}

// The operand-group cases of a keyword without a case of its own.
int32_t keyword_group(PERLGCB* gcb, char* s, const keyword_entry* e)
{
    // The two list-operator groups differ in what may come next: XREF lets ordinary_word() take
    // the following word as an indirect object such as a file handle, XTERM does not by itself.
    switch (e->group) {
    case KWG_LOP1: return lex_list_operator(gcb, e->op, XTERM, s);
    case KWG_LOP2: return lex_list_operator(gcb, e->op, XREF, s);
    case KWG_UNI: return named_unary(gcb, s, e->op);
    case KWG_FUN0: return no_operands(gcb, s, e->op);
    default: fatal_error(gcb, "panic: yylex");
    }
}

// Declared ahead because core_keyword() and keyword_case() call each other.
int32_t keyword_case(PERLGCB* gcb, char* start, char* s, int32_t len, int32_t kw, GV* gv, bool via_global);

// "CORE::print" always means the built-in: the keyword number is made positive and no glob is
// passed on, so overrides are not looked at. A plain "CORE" without "::" is an ordinary word, and
// an unknown name after the prefix is fatal.
int32_t core_keyword(PERLGCB* gcb, char* start, char* s, int32_t len)
{
    if (s[0] != ':' || s[1] != ':')
        return ordinary_word(gcb, start, s, len, nullptr, false);
    s = scan_name_chars(gcb, s + 2, gcb->token_buffer, sizeof gcb->token_buffer, 0, &len);
    int32_t kw = keyword_lookup(gcb, gcb->token_buffer, len);
    if (!kw)
        fatal_error(gcb, "CORE::%s is not a keyword", gcb->token_buffer);
    return keyword_case(gcb, start, s, len, kw < 0 ? -kw : kw, nullptr, false);
}

// Expects kw as a positive keyword number, or 0 for a word that is no keyword or lost to a sub. gv
// and via_global matter only when the word ends up in ordinary_word().
int32_t keyword_case(PERLGCB* gcb, char* start, char* s, int32_t len, int32_t kw, GV* gv, bool via_global)
{
    const keyword_entry* e = kw > 0 ? keyword_entry_of(kw) : nullptr;
    if (!e)
        return ordinary_word(gcb, start, s, len, gv, via_global);
    switch (kw) {
    case KEY_U_FILE: {
        const char* file = gv_statement_file(gcb, gcb->current_statement);
        gcb->token_value.op = op_new_value(gcb, OP_CONST, 0,
                                           file ? sv_new_from_cstring(gcb, file, 0) : sv_new_undef(gcb, 0));
        return lex_term(gcb, s, TERM_OP);
    }
    case KEY_U_LINE:
        gcb->token_value.op =
            op_new_value(gcb, OP_CONST, 0, sv_new_formatted(gcb, "%ld", static_cast<long>(current_line(gcb))));
        return lex_term(gcb, s, TERM_OP);
    case KEY_U_PACKAGE: {
        uint64_t plen = 0;
        const char* package = gcb->current_package ? compile_package_name(gcb, &plen) : nullptr;
        gcb->token_value.op =
            op_new_value(gcb, OP_CONST, 0, package ? sv_new_from_bytes(gcb, package, plen) : sv_new_undef(gcb, 0));
        return lex_term(gcb, s, TERM_OP);
    }
    case KEY_U_DATA:
    case KEY_U_END: return end_of_code(gcb, s);
    case KEY_AUTOLOAD:
    case KEY_DESTROY:
    case KEY_BEGIN:
    case KEY_CHECK:
    case KEY_INIT:
    case KEY_END:
        // At the start of a statement these words declare a sub even without "sub" before them.
        // start is passed and not s, so that the word is read again as the sub's name.
        if (gcb->expect == XSTATE)
            return declaration(gcb, start, kw);
        return ordinary_word(gcb, start, s, len, gv, via_global);
    case KEY_CORE: return core_keyword(gcb, start, s, len);
    case KEY_and: return lex_operator(gcb, s, LOW_AND);
    case KEY_or:
    case KEY_xor: return lex_valued_operator(gcb, s, LOW_OR, e->op);
    case KEY_not:
        // With a parenthesis, "not" acts like a function on what is inside it; without one it is
        // the low-precedence operator that takes in the rest of the expression.
        if (*s == '(' || (s = lex_skip_whitespace(gcb, s), *s == '(')) {
            gcb->token_value.ival = OP_NOT;
            return lex_expecting(gcb, s, FUNC_OPT_ARG, XOPERATOR);
        }
        return lex_operator(gcb, s, LOW_NOT);
    case KEY_cmp:
    case KEY_eq:
    case KEY_ne: return lex_valued_operator(gcb, s, EQ_OP, e->op);
    case KEY_lt:
    case KEY_gt:
    case KEY_le:
    case KEY_ge: return lex_valued_operator(gcb, s, REL_OP, e->op);
    case KEY_x:
        // "x" repeats only where an operator is due, as in "$s x 3"; in any other place it is an
        // ordinary name.
        if (gcb->expect == XOPERATOR)
            return lex_assignable_operator(gcb, s, MUL_OP, OP_REPEAT);
        lex_check_unary_parens(gcb);
        return ordinary_word(gcb, start, s, len, gv, via_global);
    case KEY_if: return line_operator(gcb, s, KW_IF);
    case KEY_unless: return line_operator(gcb, s, KW_UNLESS);
    case KEY_while: return line_operator(gcb, s, KW_WHILE);
    case KEY_until: return line_operator(gcb, s, KW_UNTIL);
    case KEY_elsif: return line_operator(gcb, s, KW_ELSIF);
    case KEY_for:
    case KEY_foreach: return for_loop(gcb, s);
    case KEY_else: return lex_expecting(gcb, s, KW_ELSE, XBLOCK);
    case KEY_continue: return lex_expecting(gcb, s, KW_CONTINUE, XBLOCK);
    case KEY_do:
        s = lex_skip_whitespace(gcb, s);
        if (*s == '{')
            return lex_expecting(gcb, s, KW_DO, XTERMBLOCK);
        // A quote after "do" starts the string of a file name, so no word is looked for there.
        if (*s != '\'')
            s = lex_push_word(gcb, s, BAREWORD, 0, 1, 0);
        return lex_operator(gcb, s, KW_DO);
    case KEY_last:
    case KEY_next:
    case KEY_redo:
    case KEY_dump:
    case KEY_goto: return loop_exit(gcb, s, e->op);
    case KEY_return:
        // Returned as a list operator without the test for "(" that lex_list_operator() makes: in
        // "return (1), 2" the parentheses do not enclose all the operands.
        gcb->token_value.ival = OP_RETURN;
        lex_lower_statement_line(gcb);
        return lex_operator(gcb, s, LIST_OP);
    case KEY_local: return lex_valued_operator(gcb, s, KW_LOCAL, 0);
    case KEY_my:
    case KEY_our: return declare_variables(gcb, s, kw);
    case KEY_eval:
        s = lex_skip_whitespace(gcb, s);
        gcb->expect = *s == '{' ? XTERMBLOCK : XTERM;
        gcb->token_value.ival = OP_ENTEREVAL;
        gcb->scan_pos = s;
        gcb->last_unary_pos = gcb->prev_token_pos;
        if (*s == '(')
            return FUNC_OPT_ARG;
        return *lex_skip_whitespace(gcb, s) == '(' ? FUNC_OPT_ARG : NAMED_UNARY;
    case KEY_package:
        s = lex_push_word(gcb, s, BAREWORD, 0, 1, 0);
        return lex_operator(gcb, s, KW_PACKAGE);
    case KEY_use: return use_or_no(gcb, s, true);
    case KEY_no: return use_or_no(gcb, s, false);
    case KEY_require: return require_word(gcb, s);
    case KEY_sort:
        lex_forbid_comma(gcb, s, gcb->token_buffer, "subroutine name");
        s = lex_skip_whitespace(gcb, s);
        // sort needs something to sort, so a statement or a parenthesis that ends right after it
        // is fatal.
        if (*s == ';' || *s == ')')
            fatal_error(gcb, "sort is now a reserved word");
        gcb->expect = XTERM;
        s = lex_push_word(gcb, s, BAREWORD, 1, 1, 0);
        return lex_list_operator(gcb, OP_SORT, XREF, s);
    case KEY_print:
    case KEY_printf:
        lex_forbid_comma(gcb, s, gcb->token_buffer, "filehandle");
        return keyword_group(gcb, s, e);
    case KEY_open: {
        char* w = lex_skip_whitespace(gcb, s);
        if (ident_start_at(gcb, w)) {
            char* d = w;
            // Steps over whole characters: a lead byte from 0xC0 advances by the length of its
            // sequence, any other byte by one.
            while (d < gcb->buffer_end && (is_word(*d) || utf8_word_at(gcb, d)))
                d += static_cast<uint8_t>(*d) >= 0xC0 ? utf8_skip_of(static_cast<uint8_t>(*d)) : 1;
            char* t = lex_skip_whitespace(gcb, d);
            // In "open FOO || die" the operator binds to the handle's name and not to the result
            // of open, hence the advice to write parentheses. "open(FOO" never gets here, as "("
            // starts no identifier.
            if (one_of(*t, "|&*+-=!?:.") && warn_enabled_default(gcb, WARN_PRECEDENCE)) {
                int n = static_cast<int>(d - w);
                category_warning(gcb, WARN_PRECEDENCE, "Precedence problem: open %.*s should be open(%.*s)", n, w,
                                 n, w);
            }
        }
        return lex_list_operator(gcb, OP_OPEN, XTERM, w);
    }
    case KEY_chdir:
        // Without an operand chdir goes by $ENV{HOME}, so the hash is made to exist while
        // compiling.
        gv_fetch_by_name(gcb, "ENV", GV_ADD, SVt_PVHV);
        return keyword_group(gcb, s, e);
    case KEY_dbmopen:
        gv_fetch_by_name(gcb, "AnyDBM_File::ISA", GV_ADDMULTI, SVt_PVAV);
        return keyword_group(gcb, s, e);
    case KEY_write:
        // The name is the single byte control-L, which makes it the variable $^L: the text that
        // write puts out between the pages of a format.
        gv_fetch_by_name(gcb, "\f", GV_ADD, SVt_PV);
        return keyword_group(gcb, s, e);
    case KEY_umask:
        if (warn_enabled(gcb, WARN_UMASK) && mode_missing_zero(gcb, s))
            category_warning(gcb, WARN_UMASK, "umask: argument is missing initial 0");
        return keyword_group(gcb, s, e);
    case KEY_chmod:
        if (warn_enabled(gcb, WARN_CHMOD) && mode_missing_zero(gcb, s))
            category_warning(gcb, WARN_CHMOD, "chmod() mode argument is missing initial 0");
        return keyword_group(gcb, s, e);
    case KEY_m:
    case KEY_qr: return lex_quoted_term(gcb, scan_pattern(gcb, s, e->op));
    case KEY_s: return lex_quoted_term(gcb, scan_substitution(gcb, s));
    case KEY_tr:
    case KEY_y: return lex_quoted_term(gcb, scan_transliteration(gcb, s));
    case KEY_q:
    case KEY_qq:
    case KEY_qx: return quote_construct(gcb, s, e->op);
    case KEY_qw: return quote_words(gcb, s);
    case KEY_sub:
    case KEY_format: return declaration(gcb, s, kw);
    default: break;
    }
    // A keyword of this group that has no case above has no operand group either, and
    // keyword_group() would panic on it; it is read as an ordinary word.
    if (e->group == KWG_OWN)
        return ordinary_word(gcb, start, s, len, gv, via_global);
    return keyword_group(gcb, s, e);
}

// Whether "Thread.pm" is among the loaded files.
bool thread_loaded(PERLGCB* gcb)
{
    // Looks without creating anything: a missing %INC, or a glob without a hash, simply means that
    // the file is not loaded.
    GV* inc = gv_fetch_by_name(gcb, "INC", 0, SVt_PVHV);
    HV* hv = inc && sv_is_glob(as_sv(inc)) && gv_gp(inc) ? gv_gp(inc)->gp_hv : nullptr;
    return hv && hv_exists_str(gcb, hv, "Thread.pm", 9);
}

}  // namespace

// Sorts a word in a fixed order: qualified names, labels, words quoted by "=>", overrides by subs,
// and last the keyword itself. Each test has to come before the next, since a label or a quoted
// word may be spelled like a keyword and an imported sub may replace one.
int32_t lex_word(PERLGCB* gcb, char* start)
{
    int32_t len = 0;
    char* tb = gcb->token_buffer;
    char* s = scan_name_chars(gcb, start, tb, sizeof gcb->token_buffer, 0, &len);

    // Quote-like words may be followed by any delimiter, ":" included.
    bool quote_like = (len == 1 && one_of(tb[0], "msyq")) ||
                      (len == 2 && ((tb[0] == 't' && tb[1] == 'r') || (tb[0] == 'q' && one_of(tb[1], "qwxr"))));
    // Names such as "Foo::bar" cannot be keywords and go straight on. "CORE" is held back for its
    // own case, and after a quote-like word the colon is a delimiter, as in "s:a:b:".
    if (!quote_like && s[0] == ':' && s[1] == ':' && std::strcmp(tb, "CORE") != 0)
        return ordinary_word(gcb, start, s, len, nullptr, false);
    if (!len) {
        // Only a byte that starts no word brings the reader here: reading
        // on would make an empty word of it forever.
        fatal_error(gcb, "Unrecognized character \\x%02X", static_cast<uint32_t>(static_cast<uint8_t>(*start)));
    }

    // White space without comments: s### is a substitution.
    char* d = s;
    while (d < gcb->buffer_end && is_space(*d))
        d++;
    if (!quote_like && gcb->expect == XSTATE && d < gcb->buffer_end && d[0] == ':' && d[1] != ':') {
        // The label is copied because token_buffer is overwritten by the next word. Labels are
        // recognised only at the start of a statement, so the ":" of "a ? b : c" is not taken for
        // one.
        gcb->token_value.pval = pool_strdup(gcb, tb);
        lex_lower_statement_line(gcb);
        return lex_token(gcb, d + 1, STATEMENT_LABEL);
    }

    // The sign carries a rule: a positive number is a keyword that subs cannot override, a
    // negative one a built-in that they can, and 0 means no keyword.
    int32_t kw = keyword_lookup(gcb, tb, len);

    if (d + 1 < gcb->buffer_end && d[0] == '=' && d[1] == '>') {
        gcb->token_value.op = bare_word_op(gcb, tb, static_cast<uint64_t>(len));
        return lex_term(gcb, s, BAREWORD);
    }

    GV* gv = nullptr;
    bool via_global = false;
    if (kw < 0) {
        GV* winner = nullptr;  // an imported sub overrides the built-in
        GV* hidden = nullptr;  // a sub of the same name that the built-in hides
        // Where an operator is due the word can only be one, so no sub is looked up for it.
        if (gcb->expect != XOPERATOR && !(s[0] == ':' && s[1] == ':')) {
            gv = gv_fetch_by_name(gcb, tb, 0, SVt_PVCV);
            if (CV* cv = sub_of(gv)) {
                if (imported_sub(gv))
                    winner = gv;
                else if (!(cv_body(cv)->cvflags & CV_FLAG_METHOD))
                    hidden = gv;
            }
            // The package's own import comes first; CORE::GLOBAL is asked only when there is none.
            // In both places the sub must be marked as imported, since one merely defined under
            // the name does not override.
            if (!winner) {
                HV* global = gv_stash_by_name(gcb, "CORE::GLOBAL", 0);
                SV** entry = global ? hv_fetch_str(gcb, global, tb, len, 0) : nullptr;
                if (entry) {
                    via_global = true;
                    gv = sv_is_glob(*entry) ? sv_as<GV>(*entry) : nullptr;
                    if (imported_sub(gv))
                        winner = gv;
                }
            }
        }
        if (winner) {
            // With 0 the word stops being a keyword, and keyword_case() passes it to
            // ordinary_word() together with the glob found here.
            kw = 0;
        } else if (gv && !via_global && -kw == KEY_lock && sub_of(gv) && !thread_loaded(gcb)) {
            // "lock" gives way more easily than the others: as long as Thread.pm is not loaded, a
            // sub of that name wins even if it was not imported.
            kw = 0;
        } else {
            kw = -kw;
            // The built-in won. What the lookups found is dropped, so that a keyword which still
            // ends up as an ordinary word is not given a glob or a CORE::GLOBAL:: name from them.
            gv = nullptr;
            via_global = false;
            if (hidden && kw != KEY_x && kw != KEY_CORE && warn_enabled(gcb, WARN_AMBIGUOUS))
                category_warning(gcb, WARN_AMBIGUOUS, "Ambiguous call resolved as CORE::%s(), %s",
                                 gv_body(hidden)->name, "qualify as such or use &");
        }
    }
    return keyword_case(gcb, start, s, len, kw, gv, via_global);
}
