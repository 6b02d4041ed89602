// The lexer's context: starting and ending the lexing of a text, reading the
// next source line, line directives, the debugger preamble, and the start of
// a sub or format body with the source restore of a nested compilation.
#include "host/hostif.h"
#include "prxav.h"
#include "prxchar.h"
#include "prxgv.h"
#include "prxlexint.h"
#include "prxlibc.h"
#include "prxpad.h"
#include "prxpool.h"
#include "prxscope.h"
#include "prxsv.h"

using namespace prxchar;

namespace {

// How a kept field comes back. A plain field takes its saved value. An
// owned one (the enclosing text's stacks) does too, and a block current at
// the restore that differs (a new or grown one) is freed. The source handle
// comes back through lex_restore_source.
template <class T>
inline void put_plain(PERLGCB*, T& field, T saved)
{
    field = saved;
}
inline void put_owned(PERLGCB* gcb, char*& field, char* saved)
{
    if (field != saved) {
        pool_free(gcb, field);
        field = saved;
    }
}
inline void put_source(PERLGCB* gcb, PrxStream& field, PrxStream saved)
{
    (void)field;
    lex_restore_source(gcb, reinterpret_cast<void*>(saved));
}

// The state of the text being read, as lex_save_text_state keeps it: one
// save-stack record (save_push_record), put back when the scope ends. Each
// row names a gcb field, kept in a record field of the same name and type,
// and how it comes back. The record, its take and its put are expansions of
// this list; none of the fields holds a reference (the scope that replaces
// line_buffer holds the replacement).
#define LEX_TEXT_STATE_FIELDS(X) \
    X(plain, join_pending)        \
    X(plain, bracket_depth)       \
    X(plain, case_modifier_count) \
    X(plain, quote_depth)         \
    X(plain, quoted_bytes)        \
    X(plain, piece_count)         \
    X(plain, lex_state)           \
    X(plain, quote_op_kind)       \
    X(plain, in_pattern)          \
    X(plain, scan_pos)            \
    X(plain, buffer_end)          \
    X(plain, prev_token_pos)      \
    X(plain, prev_prev_token_pos) \
    X(plain, last_list_op_pos)    \
    X(plain, last_unary_pos)      \
    X(plain, line_start)          \
    X(plain, line_buffer)         \
    X(plain, lex_text_floor)      \
    X(plain, lex_floor_waiting)   \
    X(plain, outer_pos)           \
    X(plain, outer_end)           \
    X(owned, bracket_stack)       \
    X(owned, case_modifier_stack)

// What only a whole new text replaces, kept and put back as the text state
// is; none of the fields holds a reference.
#define LEX_WHOLE_TEXT_STATE_FIELDS(X) \
    X(source, source_handle)           \
    X(plain, quote_body)               \
    X(plain, replacement_text)         \
    X(plain, deferred_state)           \
    X(plain, lex_sub_what)             \
    X(plain, expect)                   \
    X(plain, deferred_expect)          \
    X(plain, multi_start_line)         \
    X(plain, multi_end_line)           \
    X(plain, pending_identifier)       \
    X(plain, format_bracket_depth)

#define PRX_KEPT_FIELD(how, name) decltype(PERLGCB::name) name;
#define PRX_TAKE_FIELD(how, name) st->name = gcb->name;
#define PRX_PUT_FIELD(how, name) put_##how(gcb, gcb->name, st->name);

struct lex_text_state {
    LEX_TEXT_STATE_FIELDS(PRX_KEPT_FIELD)
    uint16_t* line_slot;        // the line field of the statement current at the save
    uint16_t line;              //   and its value then
};
static_assert(std::is_standard_layout_v<lex_text_state> && std::is_trivially_copyable_v<lex_text_state>);

// Puts the text state st back.
void put_text_state(PERLGCB* gcb, const lex_text_state* st)
{
    LEX_TEXT_STATE_FIELDS(PRX_PUT_FIELD)
    *st->line_slot = st->line;
}

// Puts the text state saved at offset back.
void restore_text_state(PERLGCB* gcb, void* offset_arg)
{
    put_text_state(gcb, save_record_at<lex_text_state>(gcb, offset_arg));
}

void take_text_state(PERLGCB* gcb, lex_text_state* st)
{
    LEX_TEXT_STATE_FIELDS(PRX_TAKE_FIELD)
    st->line_slot = &lex_current_line(gcb);
    st->line = *st->line_slot;
}

struct lex_whole_text_state {
    LEX_WHOLE_TEXT_STATE_FIELDS(PRX_KEPT_FIELD)
};
static_assert(std::is_standard_layout_v<lex_whole_text_state> && std::is_trivially_copyable_v<lex_whole_text_state>);

void put_whole_text_state(PERLGCB* gcb, const lex_whole_text_state* st)
{
    LEX_WHOLE_TEXT_STATE_FIELDS(PRX_PUT_FIELD)
}

void restore_whole_text_state(PERLGCB* gcb, void* offset_arg)
{
    put_whole_text_state(gcb, save_record_at<lex_whole_text_state>(gcb, offset_arg));
}

void take_whole_text_state(PERLGCB* gcb, lex_whole_text_state* st)
{
    LEX_WHOLE_TEXT_STATE_FIELDS(PRX_TAKE_FIELD)
}

#undef PRX_KEPT_FIELD
#undef PRX_TAKE_FIELD
#undef PRX_PUT_FIELD

void save_whole_text_state(PERLGCB* gcb)
{
    take_whole_text_state(gcb, save_push_record<lex_whole_text_state>(gcb, restore_whole_text_state));
}

// What lex_context_begin saves when no tokens are queued, as one record in
// place of the three entries it takes otherwise (the text state, the whole
// text's, the separator slot), put back in the order those would be undone.
struct lex_context_state {
    lex_text_state text;
    lex_whole_text_state whole;
    SV* rs;                     // the outer separator: the slot's reference and one more
};
static_assert(std::is_standard_layout_v<lex_context_state> && std::is_trivially_copyable_v<lex_context_state>);

void restore_context_state(PERLGCB* gcb, void* offset_arg)
{
    // The separator first, as its entry would have come off first: the slot
    // takes the saved value back, the one there loses the slot's reference,
    // and the record's extra one goes. Releasing may run code that moves
    // the save stack, so the record is found again after it.
    SV* cur = gcb->rs;
    SV* outer = save_record_at<lex_context_state>(gcb, offset_arg)->rs;
    gcb->rs = outer;
    if (cur)
        sv_release(gcb, cur);
    sv_release(gcb, outer);
    const auto* st = save_record_at<lex_context_state>(gcb, offset_arg);
    put_whole_text_state(gcb, &st->whole);
    put_text_state(gcb, &st->text);
}

}  // namespace

void lex_save_text_state(PERLGCB* gcb)
{
    take_text_state(gcb, save_push_record<lex_text_state>(gcb, restore_text_state));
}

void lex_context_begin(PERLGCB* gcb, SV* text)
{
    // Everything saved here comes back when the caller's scope is left: the
    // state of the text being read, which a sub-lexed construct saves too,
    // and what only a whole new text replaces.
    // The last multi-line string belongs to the text it was read from: a
    // runaway-string hint never points into another eval's text. The outer
    // record separator comes back too (a plain swap would lose it and keep
    // the fresh one alive after the scope). Until the fresh one is in place
    // the slot holds a reference of its own on the outer one, so that a
    // jump from the set-up below (a warning's handler, no memory) gives back
    // exactly what was taken.
    if (gcb->lex_state == LEX_KNOWNEXT) {
        // The queued tokens come back between the text state and the rest.
        lex_save_text_state(gcb);
        for (int32_t i = gcb->queued_count; i > 0; i--) {
            save_push_i32(gcb, &gcb->queued_types[i - 1]);
            save_push_generic_ptr(gcb, reinterpret_cast<void**>(&gcb->queued_values[i - 1]));
        }
        save_push_i32(gcb, &gcb->queued_count);
        save_whole_text_state(gcb);
        save_push_value_ptr_by_ref(gcb, &gcb->rs);
    } else {
        auto* st = save_push_record<lex_context_state>(gcb, restore_context_state);
        take_text_state(gcb, &st->text);
        take_whole_text_state(gcb, &st->whole);
        st->rs = sv_refinc(gcb->rs);
    }
    sv_refinc(gcb->rs);

    gcb->lex_state = LEX_NORMAL;
    gcb->pending_identifier = 0;
    gcb->deferred_state = 0;
    gcb->expect = XSTATE;
    // The text's stacks are made by their first push (lex_bracket_push,
    // the case modifiers): most texts never open one.
    gcb->bracket_depth = 0;
    // A format's argument lines open in the enclosing text (a BEGIN block
    // there), or left open by a text that failed, are no concern of this one.
    gcb->format_bracket_depth = 0;
    gcb->bracket_stack = nullptr;
    gcb->case_modifier_stack = nullptr;
    gcb->case_modifier_count = 0;
    gcb->quote_depth = 0;
    gcb->quoted_bytes = 0;
    gcb->join_pending = 0;
    gcb->piece_count = 0;
    gcb->quote_body = nullptr;
    gcb->replacement_text = nullptr;
    gcb->in_pattern = nullptr;
    gcb->queued_count = 0;
    gcb->quote_op_kind = 0;
    gcb->lex_sub_what = 0;
    gcb->multi_start_line = 0;
    gcb->multi_end_line = 0;
    gcb->outer_pos = gcb->outer_end = nullptr;

    // The line buffer: the text itself, or a temporary copy when the text is
    // read-only or needs the closing "\n;". The temporaries own the copy; the
    // TEMP mark comes off so that nothing takes the buffer over.
    SV* line = text;
    if (line->flags & SVf_READONLY)
        line = sv_new_temporary_copy(gcb, line);
    uint64_t len = 0;
    char* s = sv_text(gcb, line, &len);
    if (lex_text_needs_closer(s, len)) {
        if (!(line->flags & SVs_TEMP))
            line = sv_new_temporary_copy(gcb, line);
        sv_append_bytes(gcb, line, LEX_TEXT_CLOSER, sizeof LEX_TEXT_CLOSER - 1);
    }
    line->flags &= ~SVs_TEMP;
    gcb->line_buffer = line;
    s = sv_text(gcb, line, &len);
    gcb->line_start = gcb->scan_pos = gcb->prev_token_pos = gcb->prev_prev_token_pos = s;
    gcb->buffer_end = s + len;
    gcb->last_unary_pos = gcb->last_list_op_pos = nullptr;

    // The compile reads with a separator "\n" (what $/ holds goes back after
    // it). The value kept for $/ serves when it is a plain "\n" itself:
    // separators are only ever read and replaced, never written in place, so
    // a value of the compile's own would differ in nothing.
    SV* separator = lex_plain_newline(gcb->newline_rs) ? sv_refinc(gcb->newline_rs)
                                                          : sv_new_from_bytes(gcb, "\n", 1);
    sv_release(gcb, gcb->rs);
    gcb->rs = separator;
    gcb->source_handle = 0;
    gcb->lex_text_floor = gcb->savestack_ix;
    gcb->lex_floor_waiting = 0;
}

void lex_context_end(PERLGCB* gcb) { gcb->doc_skipping = 0; }

bool lex_plain_newline(SV* sv)
{
    constexpr uint32_t plain = SVf_POK | SVp_POK;
    return sv && sv_type(sv) == SVt_PV && (sv->flags & ~0xFFu) == plain && sv_cur(sv) == 1 && sv_pv(sv)[0] == '\n';
}

char* lex_read_line(PERLGCB* gcb, SV* line, PrxStream stream)
{
    if (gcb->source_filters) {
        sv_set_bytes(gcb, line, "", 0);
        if (filter_read_input(gcb, 0, line, 0) > 0)
            return sv_pv(line);
        return nullptr;
    }
    return sv_read_record(gcb, line, stream, 0);
}

void lex_line_directive(PERLGCB* gcb, char* s)
{
    COP* cop = gcb->current_statement;
    cop->cop_line++;
    if (*s++ != '#')
        return;
    while (blank_or_tab(*s))
        s++;
    if (s[0] != 'l' || s[1] != 'i' || s[2] != 'n' || s[3] != 'e')
        return;
    s += 4;
    if (!blank_or_tab(*s))
        return;
    while (blank_or_tab(*s))
        s++;
    if (!is_digit(*s))
        return;
    // The number, in the 16-bit width of the line field.
    uint32_t number = 0;
    while (is_digit(*s))
        number = number * 10 + static_cast<uint32_t>(*s++ - '0');
    while (blank_or_tab(*s))
        s++;
    // The name: between double quotes when the closing one is on this line,
    // else the run of non-space bytes. Neither search leaves the line.
    char* t = nullptr;
    char* e;
    if (*s == '"') {
        t = s + 1;
        while (*t && *t != '\n' && *t != '"')
            t++;
        if (*t != '"')
            t = nullptr;
    }
    if (t) {
        s++;
        e = t + 1;
    } else {
        for (t = s; *t && !is_space(*t); t++) {
        }
        e = t;
    }
    while (blank_or_tab(*e) || *e == '\r' || *e == '\f')
        e++;
    if (*e != '\n' && *e != '\0')
        return;
    if (t > s) {
        char saved = *t;
        *t = 0;
        GV* gv = gv_fetch_file_glob(gcb, s);
        *t = saved;
        if (gv) {
            sv_release(gcb, as_sv(cop->cop_filegv));
            cop->cop_filegv = sv_as<GV>(sv_refinc(as_sv(gv)));
        }
    }
    cop->cop_line = static_cast<uint16_t>(number - 1);
}

SV* debugger_preamble(PERLGCB* gcb)
{
    if (!gcb->debugger_flags)
        return sv_new_temporary(gcb);
    // PERL5DB is never set here: the environment query answers none.
    gcb->errno_cell = 0;
    return sv_make_temporary(gcb, sv_new_from_cstring(gcb, "BEGIN { require 'perl5db.pl' }", 0));
}

void lex_restore_source(PERLGCB* gcb, void* saved_stream)
{
    // The standard-input query answers none and the close does nothing in
    // this module, so only the field comes back.
    gcb->source_handle = reinterpret_cast<PrxStream>(saved_stream);
}

int32_t start_sub_compile(PERLGCB* gcb, int32_t is_format, uint32_t flags)
{
    int32_t old_ix = gcb->savestack_ix;
    CV* outside = gcb->compile_cv;

    if (!gcb->sub_name)
        gcb->sub_name = sv_new_from_bytes(gcb, "", 0);
    save_push_i32(gcb, &gcb->sub_start_line);
    save_push_item(gcb, gcb->sub_name);
    save_push_i32(gcb, &gcb->padix);
    save_compile_pad(gcb);
    save_push_value_ptr(gcb, reinterpret_cast<SV**>(&gcb->comppad_name));
    save_push_value_ptr(gcb, reinterpret_cast<SV**>(&gcb->compile_cv));
    save_push_i32(gcb, &gcb->comppad_name_fill);
    save_push_i32(gcb, &gcb->min_intro_pending);
    save_push_i32(gcb, &gcb->max_intro_pending);
    save_push_i32(gcb, &gcb->pad_reset_pending);

    // The new code value's one reference is the compilation's, held by this
    // scope: whoever keeps the value (a glob, an anonymous sub's op, a
    // format slot) takes a reference of its own, and a compilation that never
    // gets that far (a syntax error, a die in a BEGIN block) lets it go with
    // the scope.
    save_reserve_parks(gcb, 3 + 1);  // sub_compile_end parks two references
    SV* cvsv = sv_new_head(gcb);
    save_push_destructor(gcb, sub_compile_end, cvsv);
    sv_upgrade_body(gcb, cvsv, is_format ? SVt_PVFM : SVt_PVCV);
    CV* cv = sv_as<CV>(cvsv);
    cv_body(cv)->cvflags = static_cast<uint16_t>(cv_body(cv)->cvflags | flags | CVf_COMPILING);
    gcb->compile_cv = cv;
    pad_new_for_code(gcb, cv);
    gcb->sub_start_line = gcb->current_statement ? gcb->current_statement->cop_line : 0;
    cv_body(cv)->outside = sv_as<CV>(sv_refinc(as_sv(outside)));
    return old_ix;
}

void lex_keep_debugger_line(PERLGCB* gcb, const char* text, uint64_t len)
{
    if (!(gcb->debugger_flags & DBG_LINES))
        return;
    HV* debugger = gv_stash_by_name(gcb, "DB", 0);
    GV* file = gcb->current_statement->cop_filegv;
    if ((debugger && gcb->current_package == debugger) || !file)
        return;
    SV* copy = sv_new_undef(gcb, 0);
    sv_upgrade_body(gcb, copy, SVt_PVMG);
    sv_set_bytes(gcb, copy, text, len);
    av_store_element(gcb, gv_gp(gv_ensure_array(gcb, file))->gp_av, lex_current_line(gcb), copy);
}
