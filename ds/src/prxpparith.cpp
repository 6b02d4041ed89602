// Run-time functions of the operators: exponentiation, multiplication,
// division, modulus, repetition, subtraction, shifts, numeric and string
// comparisons, bitwise operators, negation, not, complement and the integer
// variants.
#include <cmath>
#include <cstring>

#include "prxgv.h"
#include "prxio.h"
#include "prxnum.h"
#include "prxpool.h"
#include "prxpp.h"
#include "prxuni.h"
#include "prxutf8.h"

namespace {

const char div_zero[] = "Illegal division by zero";
const char mod_zero[] = "Illegal modulus zero";
// PRIVATE bit of the shift, bitwise and complement ops: integer arithmetic.
constexpr uint8_t INTEGER_HINT = 0x01;

// The flag marks the assignment form, such as $x -= 5. left_is_zero, overload_answer and the
// choice of AMGf_assign all depend on this one test.
bool stacked(const OP* op) { return (op->op_flags & OPf_STACKED) != 0; }

// The assignment form of an undefined, unmagical left operand counts as 0
// without a conversion (and so without a warning).
bool left_is_zero(const OP* op, const SV* left)
{
    // A left operand with get magic is excluded even when it looks undefined, because its value is
    // known only after the magic has run. With $x undefined, $x -= 5 thus computes 0 - 5.
    return stacked(op) && !(left->flags & (SVf_OK_ANY | SVs_GMG));
}

// The target replaces both operands of a binary op, after its set magic.
OP* put_binary(PERLGCB* gcb, SV** sp, SV* targ)
{
    // The result must already be in the target when its set magic runs, so the put_ helpers below
    // store first and then come here. Two operands go and one result stays, which leaves the stack
    // one entry shorter.
    RUNS(pp_set_magic(gcb, targ));
    *--sp = targ;
    pp_put_sp(gcb, sp);
    return gcb->op->op_next;
}

OP* put_double(PERLGCB* gcb, SV** sp, SV* targ, double v)
{
    RUNS(sv_set_double(gcb, targ, v));
    return put_binary(gcb, sp, targ);
}

// Takes a signed result, so a pattern of 64 one bits is stored as -1. put_uint stores the same
// pattern as 18446744073709551615, and callers choose between the two by the meaning of their
// operator.
OP* put_int(PERLGCB* gcb, SV** sp, SV* targ, int64_t v)
{
    RUNS(sv_set_int(gcb, targ, v));
    return put_binary(gcb, sp, targ);
}

OP* put_uint(PERLGCB* gcb, SV** sp, SV* targ, uint64_t v)
{
    RUNS(sv_set_uint(gcb, targ, v));
    return put_binary(gcb, sp, targ);
}

// Yes or no replaces both operands.
OP* put_bool(PERLGCB* gcb, SV** sp, bool b)
{
    *--sp = pp_bool(gcb, b);
    // The answer takes the left operand's slot. There is no target here and therefore no set magic
    // to run.
    pp_put_sp(gcb, sp);
    return gcb->op->op_next;
}

// The target replaces the operand of a unary op, after its set magic.
OP* put_unary(PERLGCB* gcb, SV** sp, SV* targ)
{
    // Unlike put_binary, this leaves the stack depth as it is, since the result overwrites the
    // slot of the single operand.
    RUNS(pp_set_magic(gcb, targ));
    *sp = targ;
    pp_put_sp(gcb, sp);
    return gcb->op->op_next;
}

// Unsigned multiplication wraps modulo 2^64, where signed overflow would be undefined. The low 64
// bits are the same either way: -1 times 3 becomes 2^64 - 3, which integer_op casts back to -3.
uint64_t wrap_mul(uint64_t a, uint64_t b) { return a * b; }

// ---- the shared bodies of the op families -----------------------------------

enum class Num { Pow, Mul, Div, Sub };

// Shared body of the four floating-point operators. Both operands become doubles even when they
// hold integers, so integers beyond 2^53 may lose their low bits here; the integer variants at the
// end use integer_op and pp_i_divide instead.
OP* double_op(PERLGCB* gcb, Num kind, int32_t method)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    SV* targ = pp_binary_target(gcb, op, sp);
    if (RUNS(pp_binary_overload(gcb, op, sp, method, targ)))
        return op->op_next;
    SV* right = sp[0];
    SV* left = sp[-1];
    double r = RUNS(pp_double(gcb, right));
    // The divisor is tested before the left operand is read, so a zero divisor ends the op without
    // converting the dividend. Negative zero compares equal to 0.0 and is refused too.
    if (kind == Num::Div && r == 0.0)
        return die_error(gcb, div_zero);
    // Subtraction alone takes the shortcut for an undefined left operand; the other three kinds
    // convert it through pp_double.
    double l = kind == Num::Sub && left_is_zero(op, left) ? 0.0 : RUNS(pp_double(gcb, left));
    double v = 0.0;
    switch (kind) {
    case Num::Pow: v = prx_pow(l, r); break;
    case Num::Mul: v = l * r; break;
    case Num::Div: v = l / r; break;
    case Num::Sub: v = l - r; break;
    }
    return put_double(gcb, sp, targ, v);
}

enum class Cmp { Lt, Gt, Le, Ge, Ne, Eq };

// Turns a three-way result into the answer of one test. Only the sign of c matters, so
// integer_compare may pass -1, 0 or 1 and string_compare whatever sv_compare_strings returns.
bool compare(Cmp kind, int c)
{
    switch (kind) {
    case Cmp::Lt: return c < 0;
    case Cmp::Gt: return c > 0;
    case Cmp::Le: return c <= 0;
    case Cmp::Ge: return c >= 0;
    case Cmp::Eq: return c == 0;
    case Cmp::Ne: return c != 0;
    }
    // Each kind has returned by now; this gives the function a value on the path after the switch.
    return false;
}

// NaN answers false for every test but != through the IEEE comparisons.
OP* numeric_compare(PERLGCB* gcb, Cmp kind, int32_t method)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    // With a null target, overload_answer leaves the method's own result on the stack, and it need
    // not be yes or no.
    if (RUNS(pp_binary_overload(gcb, op, sp, method, nullptr)))
        return op->op_next;
    double r = RUNS(pp_double(gcb, sp[0]));
    double l = RUNS(pp_double(gcb, sp[-1]));
    bool b = false;
    // The tests are written out instead of going through compare: with a NaN both l < r and l > r
    // are false, so a three-way result would be 0 and <=, >= and == would wrongly answer true.
    switch (kind) {
    case Cmp::Lt: b = l < r; break;
    case Cmp::Gt: b = l > r; break;
    case Cmp::Le: b = l <= r; break;
    case Cmp::Ge: b = l >= r; break;
    case Cmp::Ne: b = l != r; break;
    case Cmp::Eq: b = l == r; break;
    }
    return put_bool(gcb, sp, b);
}

OP* integer_compare(PERLGCB* gcb, Cmp kind, int32_t method)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    if (RUNS(pp_binary_overload(gcb, op, sp, method, nullptr)))
        return op->op_next;
    int64_t r = RUNS(pp_int(gcb, sp[0]));
    int64_t l = RUNS(pp_int(gcb, sp[-1]));
    // The order comes from two comparisons, not from l - r, which could overflow. Working in 64
    // bits also tells 2^53 from 2^53 + 1, which are the same number once converted to double.
    return put_bool(gcb, sp, compare(kind, l < r ? -1 : l > r ? 1 : 0));
}

OP* string_compare(PERLGCB* gcb, Cmp kind, int32_t method)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    if (RUNS(pp_binary_overload(gcb, op, sp, method, nullptr)))
        return op->op_next;
    SV* left = sp[-1];
    SV* right = sp[0];
    bool b;
    // Equality has its own routine because it needs no ordering. The outer == flips the answer for
    // Ne: equal strings give true == false, which is no.
    if (kind == Cmp::Eq || kind == Cmp::Ne)
        b = (RUNS(sv_strings_equal(gcb, left, right)) != 0) == (kind == Cmp::Eq);
    else
        b = compare(kind, RUNS(sv_compare_strings(gcb, left, right)));
    return put_bool(gcb, sp, b);
}

enum class Bit { And, Xor, Or };

OP* bit_op(PERLGCB* gcb, Bit kind, int32_t method)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    SV* targ = pp_binary_target(gcb, op, sp);
    if (RUNS(pp_binary_overload(gcb, op, sp, method, targ)))
        return op->op_next;
    SV* left = sp[-1];
    SV* right = sp[0];
    // One numeric operand is enough to select the numeric form: 12 | "3" gives 15, while "12" |
    // "3" combines the strings byte by byte. An undefined left operand with a string on the right
    // also takes the string form.
    if ((left->flags | right->flags) & (SVp_IOK | SVp_NOK)) {
        // And is left out, so an undefined left operand of &= is converted in the usual way by
        // pp_int or pp_uint.
        bool zero_left = kind != Bit::And && left_is_zero(op, left);
        if (op->op_private & INTEGER_HINT) {
            // The bits are combined as unsigned values, and the hint matters in how operands are
            // read and how the result is stored: all ones comes out as -1 here and as 2^64 - 1
            // below.
            uint64_t r = static_cast<uint64_t>(RUNS(pp_int(gcb, right)));
            uint64_t l = zero_left ? 0 : static_cast<uint64_t>(RUNS(pp_int(gcb, left)));
            uint64_t v = kind == Bit::And ? (l & r) : kind == Bit::Xor ? (l ^ r) : (l | r);
            return put_int(gcb, sp, targ, static_cast<int64_t>(v));
        }
        uint64_t r = RUNS(pp_uint(gcb, right));
        uint64_t l = zero_left ? 0 : RUNS(pp_uint(gcb, left));
        uint64_t v = kind == Bit::And ? (l & r) : kind == Bit::Xor ? (l ^ r) : (l | r);
        return put_uint(gcb, sp, targ, v);
    }
    // do_string_bitop receives the op type to pick the operation and writes into the target
    // itself, so put_binary just has to run the magic and fix the stack.
    RUNS(do_string_bitop(gcb, op->op_type, targ, left, right));
    return put_binary(gcb, sp, targ);
}

// The complement of a byte string in place, a machine word at a time in
// the middle.
void complement_bytes(uint8_t* s, uint64_t len)
{
    // Single bytes are done until s is a multiple of 8. For 20 bytes at an address ending in 5
    // that is 3 bytes, then two words, then 1 byte in the last loop. Complement carries nothing
    // between bytes, so grouping and byte order do not matter.
    while (len && (reinterpret_cast<uintptr_t>(s) & 7)) {
        *s = static_cast<uint8_t>(~*s);
        s++;
        len--;
    }
    for (; len >= 8; s += 8, len -= 8) {
        // The word goes through memcpy because reading the bytes through a uint64_t pointer would
        // break the aliasing rules.
        uint64_t w;
        std::memcpy(&w, s, 8);
        w = ~w;
        std::memcpy(s, &w, 8);
    }
    for (; len; s++, len--)
        *s = static_cast<uint8_t>(~*s);
}

// The complement of a UTF-8 string: each code point's 64-bit complement,
// as bytes when no character was above 0xFF, else re-encoded. Returns
// false on a malformed character (the target is left as it was).
bool complement_utf8(PERLGCB* gcb, SV* targ)
{
    const uint8_t* s = reinterpret_cast<const uint8_t*>(sv_pv(targ));
    uint64_t len = sv_cur(targ);
    const uint8_t* end = s + len;
    uint64_t nchars = 0, nwide = 0, needed = 0;
    // The first pass validates and measures without writing, so returning false leaves the target
    // untouched. It counts for both outcomes, since whether a wide character occurs is known only
    // at the end.
    for (const uint8_t* p = s; p < end;) {
        int64_t clen = 0;
        uint64_t c = RUNS(utf8_decode(gcb, p, static_cast<uint64_t>(end - p), &clen, UTF8_ALLOW_ANY));
        if (clen <= 0)
            return false;
        p += clen;
        nchars++;
        if (c > 0xFF)
            nwide++;
        // The complement covers 64 bits, so even a small code grows: ~0x41 is 0xFFFFFFFFFFFFFFBE.
        // The encoded length is therefore measured on ~c and not on c.
        needed += utf8_encoded_length(~c);
    }
    // A narrow result needs one byte per character and a wide one the summed encoded lengths. The
    // extra byte keeps the size above zero for an empty string.
    uint64_t size = (nwide ? needed : nchars) + 1;
    uint8_t* buf = static_cast<uint8_t*>(pool_malloc(gcb, size));
    std::memset(buf, 0, size);
    int32_t held = op_hold_block(gcb, reinterpret_cast<char*>(buf));  // should the store run out of memory
    uint8_t* d = buf;
    // The source is still the target's own buffer, which must stay unchanged until this loop ends;
    // the result is therefore built in buf.
    for (const uint8_t* p = s; p < end;) {
        int64_t clen = 0;
        uint64_t c = RUNS(utf8_decode(gcb, p, static_cast<uint64_t>(end - p), &clen, UTF8_ALLOW_ANYUV));
        p += clen;
        // A single character above 0xFF makes the whole string re-encoded. Otherwise the low byte
        // of the complement is kept, so 0x41 becomes 0xBE and 0xE9 becomes 0x16.
        if (nwide)
            d = utf8_encode(gcb, d, ~c);
        else
            *d++ = static_cast<uint8_t>(~c);
    }
    // The bytes are stored first, and the UTF-8 flag is then added for the re-encoded form alone;
    // a narrow result is a plain byte string.
    RUNS(sv_set_bytes(gcb, targ, reinterpret_cast<const char*>(buf), static_cast<uint64_t>(d - buf)));
    if (nwide)
        targ->flags |= SVf_UTF8;
    // The hold is given up before the block is freed, so that it does not go on referring to
    // released memory.
    op_let_go(gcb, held);
    pool_free(gcb, buf);
    return true;
}

}  // namespace

// ---- overload steps shared with the other op families ------------------------

// Only a target that stands for the answer receives it: assigning a
// temporary answer takes its buffer, which would leave the answer empty.
static SV* overload_answer(PERLGCB* gcb, OP* op, SV* targ, SV* res)
{
    // A scratch target meets neither condition and stays untouched; the method's value then goes
    // on the stack directly.
    if (targ && (stacked(op) || (targ->flags & SVs_PADMY))) {
        RUNS(sv_assign(gcb, targ, res));
        RUNS(pp_set_magic(gcb, targ));
        return targ;
    }
    return res;
}

// Tries an overloaded operator. On true the answer is already on the shortened stack and the
// caller must go straight to the next op; on false the stack is unchanged and the caller computes
// the built-in result.
bool pp_binary_overload_call(PERLGCB* gcb, OP* op, SV** sp, int32_t method, SV* targ)
{
    SV* left = sp[-1];
    SV* right = sp[0];
    // The operands are held before the overload test, because a caller that gets false goes on to
    // read both, and reading one may run program text that drops the other.
    sv_hold_while_read(gcb, nullptr, sp - 1, 2);
    if (!gcb->overload_generation || !((left->flags | right->flags) & SVf_OVERLOAD))
        return false;
    // The assignment flag needs both a target and the assignment form, so comparisons, which pass
    // a null target, never ask for an assigning method.
    SV* res = PP_PROTECT(overload_call_operator(gcb, left, right, method, targ && stacked(op) ? AMGf_assign : 0));
    if (!res)
        return false;
    *--sp = RUNS(overload_answer(gcb, op, targ, res));
    pp_put_sp(gcb, sp);
    return true;
}

// The unary counterpart, with the same meaning of true and false. The undefined value fills the
// place of the right operand, AMGf_noright says there is none, and the answer overwrites the
// operand's slot without moving the stack.
bool pp_unary_overload_call(PERLGCB* gcb, OP* op, SV** sp, int32_t method, SV* targ)
{
    SV* sv = *sp;
    SV* res = PP_PROTECT(overload_call_operator(gcb, sv, &gcb->sv_undef, method, AMGf_unary | AMGf_noright));
    if (!res)
        return false;
    *sp = RUNS(overload_answer(gcb, op, targ, res));
    pp_put_sp(gcb, sp);
    return true;
}

// ---- arithmetic -------------------------------------------------------------

OP* pp_pow(PERLGCB* gcb) { return double_op(gcb, Num::Pow, AMG_POW); }
OP* pp_multiply(PERLGCB* gcb) { return double_op(gcb, Num::Mul, AMG_MULTIPLY); }
OP* pp_divide(PERLGCB* gcb) { return double_op(gcb, Num::Div, AMG_DIVIDE); }
OP* pp_subtract(PERLGCB* gcb) { return double_op(gcb, Num::Sub, AMG_SUBTRACT); }

// The sign of the result follows the right operand. Integers keep an
// unsigned magnitude and a sign; doubles up to 4294967295 are truncated to
// the integer path, larger ones rounded to whole numbers for fmod.
OP* pp_modulo(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    SV* targ = pp_binary_target(gcb, op, sp);
    if (RUNS(pp_binary_overload(gcb, op, sp, AMG_MODULO, targ)))
        return op->op_next;
    SV* right = sp[0];
    SV* left = sp[-1];
    // Accepts a signed integer with no unsigned, floating or string side. Other operands start as
    // doubles, and small ones return to the integer path below.
    auto plain_int = [](const SV* sv) {
        return (sv->flags & (SVf_IOK | SVf_IsUV | SVf_NOK | SVf_POK)) == SVf_IOK;
    };
    bool use_double = false;
    bool right_neg, left_neg;
    uint64_t ri = 0, li = 0;
    double rd = 0.0, ld = 0.0;
    if (plain_int(right)) {
        int64_t v = sv_iv(right);
        right_neg = v < 0;
        // Negating in unsigned arithmetic gives the right magnitude even for the most negative
        // integer, 2^63, which has no positive signed form.
        ri = right_neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    } else {
        double d = RUNS(pp_double(gcb, right));
        right_neg = d < 0;
        rd = std::fabs(d);
        use_double = true;
    }
    // The left operand is taken as an integer only when the right one was, so both always end up
    // in the same representation.
    if (!use_double && plain_int(left)) {
        int64_t v = sv_iv(left);
        left_neg = v < 0;
        li = left_neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    } else {
        double d = RUNS(pp_double(gcb, left));
        left_neg = d < 0;
        ld = left_neg ? -d : d;
        // The right operand was an integer but the left is not, so the right magnitude is
        // converted to match.
        if (!use_double) {
            rd = static_cast<double>(ri);
            use_double = true;
        }
    }
    // Truncation happens before the division: 7.9 % 3.9 is 7 % 3, giving 1. A right operand such
    // as 0.5 becomes 0 here and ends in the modulus-zero error below.
    if (use_double && ld <= 4294967295.0 && rd <= 4294967295.0) {
        li = static_cast<uint64_t>(ld);
        ri = static_cast<uint64_t>(rd);
        use_double = false;
    }
    if (use_double) {
        // Adding a half and taking the floor rounds the magnitudes to nearest, so 4294967296.5
        // becomes 4294967297.
        ld = std::floor(ld + 0.5);
        rd = std::floor(rd + 0.5);
        if (rd == 0.0)
            return die_error(gcb, mod_zero);
        double ans = std::fmod(ld, rd);
        if (left_neg != right_neg && ans != 0.0)
            ans = rd - ans;
        return put_double(gcb, sp, targ, right_neg ? -ans : ans);
    }
    if (ri == 0)
        return die_error(gcb, mod_zero);
    uint64_t ans = li % ri;
    // With mixed signs the remainder is measured from the other end: -7 % 3 has 7 % 3 = 1, then 3
    // - 1 = 2; 7 % -3 also reaches 2 and is then negated to -2. A zero remainder is skipped, or -6
    // % 3 would give 3.
    if (left_neg != right_neg && ans)
        ans = ri - ans;
    // ans < ri <= 2^63 when the right operand is negative.
    if (right_neg)
        return put_int(gcb, sp, targ, -static_cast<int64_t>(ans));
    return put_uint(gcb, sp, targ, ans);
}

// String repetition, or list repetition of the marked list. Sizes beyond
// the 32-bit range are refused before anything is allocated.
OP* pp_repeat(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    SV* targ = pp_binary_target(gcb, op, sp);
    if (RUNS(pp_binary_overload(gcb, op, sp, AMG_REPEAT, targ)))
        return op->op_next;
    int64_t count = RUNS(pp_int(gcb, *sp));
    sp--;
    // List repetition needs both the private bit and list context. The decrement above has left sp
    // on the last item of the list, or on the string operand.
    if ((op->op_private & OPpREPEAT_DOLIST) && pp_wants_list(gcb, op)) {
        int32_t mark = pop_mark(gcb);
        SV** first = gcb->arg_base + mark + 1;
        int64_t items = sp - first + 1;
        // A count of zero or less cuts the stack back to the mark, which yields an empty list.
        if (count < 1) {
            pp_put_sp(gcb, gcb->arg_base + mark);
            return op->op_next;
        }
        // Nothing needs copying here. An empty list must also leave at this point, because the
        // limit test below divides by items.
        if (count == 1 || items == 0) {
            pp_put_sp(gcb, sp);
            return op->op_next;
        }
        // Tested by division: a count near 2**63 would wrap the product.
        if (count > INT32_MAX / items) {
            pp_put_sp(gcb, sp);
            return die_error(gcb, "Out of memory during list extend");
        }
        // The cast cannot overflow after the test above: with 3 items the largest count let
        // through is 715827882.
        int32_t total = static_cast<int32_t>(items * count);
        // Each pointer is about to appear several times on the stack. A temporary's buffer may be
        // taken when it is assigned, which would leave the remaining copies empty, so the mark
        // comes off first.
        for (SV** p = first; p <= sp; p++)
            (*p)->flags &= ~SVs_TEMP;
        // Extending may move the stack, so first is worked out again from arg_base and the
        // returned sp is used.
        sp = pp_extend(gcb, sp, total - static_cast<int32_t>(items));
        first = gcb->arg_base + mark + 1;
        SV** dst = first + items;
        // Pointers are copied, not values. For (a, b) x 3 there are 2 items and a total of 6, and
        // the copies go to first + 2 and first + 4.
        for (int64_t i = 1; i < count; i++, dst += items)
            std::memcpy(dst, first, static_cast<size_t>(items) * sizeof(SV*));
        pp_put_sp(gcb, first + total - 1);
        return op->op_next;
    }
    // The string form works inside the target: the left operand is copied there unless it is the
    // target already, as in the assignment form, and is then forced to a string, so 12 x 3 gives
    // 121212.
    SV* left = *sp;
    if (left != targ)
        RUNS(sv_assign(gcb, targ, left));
    uint64_t len = 0;
    RUNS(sv_force_string(gcb, targ, &len));
    bool utf8 = (targ->flags & SVf_UTF8) && !pp_bytes_hint(gcb);
    // A count of 1 matches neither branch and keeps the string as copied. An empty string skips
    // the division in the limit test and the fill below.
    if (count > 1) {
        // The result and its terminator must fit the largest string buffer.
        if (len && (len >= SV_BUFFER_MAX || static_cast<uint64_t>(count) > (SV_BUFFER_MAX - 1) / len)) {
            pp_put_sp(gcb, sp);
            return die_error(gcb, "Out of memory during string extend");
        }
        uint64_t total = len * static_cast<uint64_t>(count);
        char* pv = RUNS(sv_grow_buffer(gcb, targ, total + 1));
        // The first copy stays in place at the start of the grown buffer and count - 1 more
        // follow. For "ab" x 3 the length is 2, the total 6, and 4 bytes are written from pv + 2.
        if (len)
            mem_fill_repeated(gcb, pv + len, pv, static_cast<int32_t>(len), static_cast<int32_t>(count - 1));
        sv_cur(targ) = total;
        pv[total] = 0;
    } else if (count < 1) {
        sv_cur(targ) = 0;
        sv_pv(targ)[0] = 0;
    }
    sv_flag_plain_string(targ, utf8);
    RUNS(pp_set_magic(gcb, targ));
    *sp = targ;
    pp_put_sp(gcb, sp);
    return op->op_next;
}

// ---- shifts -------------------------------------------------------------------

static OP* shift_op(PERLGCB* gcb, bool left_shift)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    SV* targ = pp_binary_target(gcb, op, sp);
    if (RUNS(pp_binary_overload(gcb, op, sp, left_shift ? AMG_LEFT_SHIFT : AMG_RIGHT_SHIFT, targ)))
        return op->op_next;
    // The mask keeps the distance within 0 to 63, since shifting a 64-bit value by 64 or more is
    // undefined. A distance of 65 acts as 1, and -1 acts as 63.
    uint32_t n = static_cast<uint32_t>(RUNS(pp_int(gcb, sp[0]))) & 63;
    if (op->op_private & INTEGER_HINT) {
        int64_t v = RUNS(pp_int(gcb, sp[-1]));
        // The left shift goes through unsigned to avoid signed overflow. The right shift stays
        // signed and keeps the sign, so -8 >> 1 gives -4, whereas the unsigned form below fills
        // with zeros.
        int64_t r = left_shift ? static_cast<int64_t>(static_cast<uint64_t>(v) << n) : v >> n;
        return put_int(gcb, sp, targ, r);
    }
    uint64_t v = RUNS(pp_uint(gcb, sp[-1]));
    return put_uint(gcb, sp, targ, left_shift ? v << n : v >> n);
}

OP* pp_left_shift(PERLGCB* gcb) { return shift_op(gcb, true); }
OP* pp_right_shift(PERLGCB* gcb) { return shift_op(gcb, false); }

// ---- comparisons --------------------------------------------------------------

// <=> and its integer form: -1, 0 or 1 in the target. The float form
// answers undef (not the target) when either operand is NaN.
static OP* three_way_compare(PERLGCB* gcb, bool integer)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    SV* targ = pp_pad_target(gcb, op);
    if (RUNS(pp_binary_overload(gcb, op, sp, AMG_NCMP, targ)))
        return op->op_next;
    if (integer) {
        int64_t r = RUNS(pp_int(gcb, sp[0]));
        int64_t l = RUNS(pp_int(gcb, sp[-1]));
        return put_int(gcb, sp, targ, l > r ? 1 : l < r ? -1 : 0);
    }
    double r = RUNS(pp_double(gcb, sp[0]));
    double l = RUNS(pp_double(gcb, sp[-1]));
    // This test has to come before the comparison, as a NaN would fail both l > r and l < r and be
    // reported as equal.
    if (std::isnan(l) || std::isnan(r)) {
        *--sp = &gcb->sv_undef;
        pp_put_sp(gcb, sp);
        return op->op_next;
    }
    return put_int(gcb, sp, targ, l > r ? 1 : l < r ? -1 : 0);
}

OP* pp_lt(PERLGCB* gcb) { return numeric_compare(gcb, Cmp::Lt, AMG_LT); }
OP* pp_gt(PERLGCB* gcb) { return numeric_compare(gcb, Cmp::Gt, AMG_GT); }
OP* pp_le(PERLGCB* gcb) { return numeric_compare(gcb, Cmp::Le, AMG_LE); }
OP* pp_ge(PERLGCB* gcb) { return numeric_compare(gcb, Cmp::Ge, AMG_GE); }
OP* pp_ne(PERLGCB* gcb) { return numeric_compare(gcb, Cmp::Ne, AMG_NE); }

OP* pp_ncmp(PERLGCB* gcb) { return three_way_compare(gcb, false); }

OP* pp_i_lt(PERLGCB* gcb) { return integer_compare(gcb, Cmp::Lt, AMG_LT); }
OP* pp_i_gt(PERLGCB* gcb) { return integer_compare(gcb, Cmp::Gt, AMG_GT); }
OP* pp_i_le(PERLGCB* gcb) { return integer_compare(gcb, Cmp::Le, AMG_LE); }
OP* pp_i_ge(PERLGCB* gcb) { return integer_compare(gcb, Cmp::Ge, AMG_GE); }
OP* pp_i_eq(PERLGCB* gcb) { return integer_compare(gcb, Cmp::Eq, AMG_EQ); }
OP* pp_i_ne(PERLGCB* gcb) { return integer_compare(gcb, Cmp::Ne, AMG_NE); }

OP* pp_i_ncmp(PERLGCB* gcb) { return three_way_compare(gcb, true); }

// The locale hint (PRIVATE 0x40) makes no difference: always byte order.
OP* pp_slt(PERLGCB* gcb) { return string_compare(gcb, Cmp::Lt, AMG_SLT); }
OP* pp_sgt(PERLGCB* gcb) { return string_compare(gcb, Cmp::Gt, AMG_SGT); }
OP* pp_sle(PERLGCB* gcb) { return string_compare(gcb, Cmp::Le, AMG_SLE); }
OP* pp_sge(PERLGCB* gcb) { return string_compare(gcb, Cmp::Ge, AMG_SGE); }
OP* pp_seq(PERLGCB* gcb) { return string_compare(gcb, Cmp::Eq, AMG_SEQ); }
OP* pp_sne(PERLGCB* gcb) { return string_compare(gcb, Cmp::Ne, AMG_SNE); }

OP* pp_scmp(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    SV* targ = pp_pad_target(gcb, op);
    if (RUNS(pp_binary_overload(gcb, op, sp, AMG_SCMP, targ)))
        return op->op_next;
    // The number from sv_compare_strings is stored unchanged, so its sign convention becomes the
    // program's visible answer.
    return RUNS(put_int(gcb, sp, targ, sv_compare_strings(gcb, sp[-1], sp[0])));
}

// ---- bitwise operators ----------------------------------------------------------

OP* pp_bit_and(PERLGCB* gcb) { return bit_op(gcb, Bit::And, AMG_BIT_AND); }
OP* pp_bit_xor(PERLGCB* gcb) { return bit_op(gcb, Bit::Xor, AMG_BIT_XOR); }
OP* pp_bit_or(PERLGCB* gcb) { return bit_op(gcb, Bit::Or, AMG_BIT_OR); }

// ---- unary operators --------------------------------------------------------------

// The 32-bit limits decide the integer path; the most negative 64-bit
// integer, whose negation does not fit, takes the double path.
OP* pp_negate(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    SV* targ = pp_pad_target(gcb, op);
    if (RUNS(pp_unary_overload(gcb, op, sp, AMG_NEG, targ)))
        return op->op_next;
    SV* sv = *sp;
    // The magic runs before the flags are read, because they decide the path and may change with
    // the fetch.
    RUNS(pp_get_magic(gcb, sv));
    uint32_t f = sv->flags;
    if ((f & SVp_IOK) && !(f & (SVp_NOK | SVp_POK))) {
        // An unsigned value above 2147483647 takes the double path, while for signed values just
        // the two minimums below do. Thus an unsigned 3000000000 is negated as a double and a
        // signed 5000000000 as an integer.
        if (f & SVf_IsUV) {
            if (sv_uv(sv) <= 2147483647u) {
                RUNS(sv_set_int(gcb, targ, -static_cast<int64_t>(sv_uv(sv))));
                return put_unary(gcb, sp, targ);
            }
        } else if (sv_iv(sv) != -2147483648LL && sv_iv(sv) != INT64_MIN) {
            RUNS(sv_set_int(gcb, targ, -sv_iv(sv)));
            return put_unary(gcb, sp, targ);
        }
        RUNS(sv_set_double(gcb, targ, -pp_double(gcb, sv)));
        return put_unary(gcb, sp, targ);
    }
    if (f & (SVp_IOK | SVp_NOK)) {
        RUNS(sv_set_double(gcb, targ, -pp_double(gcb, sv)));
        return put_unary(gcb, sp, targ);
    }
    if (f & SVp_POK) {
        uint64_t len = 0;
        const uint8_t* s = reinterpret_cast<const uint8_t*>(RUNS(sv_text(gcb, sv, &len)));
        uint8_t c = len ? s[0] : 0;
        // A string that starts like an identifier gets a minus in front, so "foo" becomes "-foo".
        // An empty string has c at 0 and falls through to the numeric case.
        bool ident = host_is_alpha(c) || c == '_';
        // Only a byte that can lead a multi-byte character, 0xC0 to 0xFD, is worth the full
        // character test.
        if (!ident && (sv->flags & SVf_UTF8) && !pp_bytes_hint(gcb) && c >= 0xC0 && c <= 0xFD)
            ident = RUNS(utf8_is_ident_start(gcb, s)) != 0;
        if (ident) {
            // When the operand is the target, the minus is inserted in place; setting the target
            // to "-" first would destroy the text still to be appended.
            if (targ == sv) {
                RUNS(sv_insert(gcb, targ, 0, 0, "-", 1));
            } else {
                RUNS(sv_set_bytes(gcb, targ, "-", 1));
                RUNS(sv_append_sv(gcb, targ, sv));
            }
        } else if (len && (c == '+' || c == '-')) {
            if (targ != sv)
                RUNS(sv_assign(gcb, targ, sv));
            uint64_t tlen = 0;
            char* t = RUNS(sv_force_string(gcb, targ, &tlen));
            // A leading sign is swapped and the rest kept as text: "-foo" becomes "+foo" and "+3"
            // becomes "-3".
            t[0] = c == '-' ? '+' : '-';
            // The bytes were changed directly, so number flags left from the old text must go, or
            // a stale value could be read.
            targ->flags &= ~(SVf_IOK | SVf_NOK | SVp_IOK | SVp_NOK | SVf_IsUV);
        } else {
            RUNS(sv_set_double(gcb, targ, -pp_double(gcb, sv)));
        }
        return put_unary(gcb, sp, targ);
    }
    RUNS(sv_set_double(gcb, targ, -pp_double(gcb, sv)));
    return put_unary(gcb, sp, targ);
}

OP* pp_not(PERLGCB* gcb)
{
    SV** sp = pp_sp(gcb);
    // If a method answered, its result is already in the slot; otherwise the inverted truth
    // replaces the operand there. The depth is the same either way, so both paths share the
    // ending.
    if (!RUNS(pp_unary_overload(gcb, gcb->op, sp, AMG_NOT, nullptr)))
        *sp = pp_bool(gcb, !RUNS(pp_truth(gcb, *sp)));
    pp_put_sp(gcb, sp);
    return gcb->op->op_next;
}

OP* pp_complement(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    SV* targ = pp_pad_target(gcb, op);
    if (RUNS(pp_unary_overload(gcb, op, sp, AMG_COMPLEMENT, targ)))
        return op->op_next;
    SV* sv = *sp;
    if (sv->flags & (SVp_IOK | SVp_NOK)) {
        // The hint decides how the bits are seen: the complement of 0 is -1 with it and 2^64 - 1
        // without it.
        if (op->op_private & INTEGER_HINT)
            RUNS(sv_set_int(gcb, targ, static_cast<int64_t>(~static_cast<uint64_t>(pp_int(gcb, sv)))));
        else
            RUNS(sv_set_uint(gcb, targ, ~pp_uint(gcb, sv)));
        return put_unary(gcb, sp, targ);
    }
    // The string form works in place on a copy in the target, so the operand keeps its value
    // unless it is the target itself.
    if (targ != sv)
        RUNS(sv_assign(gcb, targ, sv));
    uint64_t len = 0;
    char* s = RUNS(sv_force_string(gcb, targ, &len));
    if (targ->flags & SVf_UTF8) {
        if (!RUNS(complement_utf8(gcb, targ)))
            return die_error(gcb, "Malformed UTF-8 character");
    } else {
        complement_bytes(reinterpret_cast<uint8_t*>(s), len);
    }
    *sp = targ;
    pp_put_sp(gcb, sp);
    return op->op_next;
}

// ---- the integer variants -----------------------------------------------------------

enum class IntOp { Mul, Add, Sub };

static OP* integer_op(PERLGCB* gcb, IntOp kind, int32_t method)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    SV* targ = pp_binary_target(gcb, op, sp);
    if (RUNS(pp_binary_overload(gcb, op, sp, method, targ)))
        return op->op_next;
    uint64_t r = static_cast<uint64_t>(RUNS(pp_int(gcb, sp[0])));
    // Multiplication converts an undefined left operand normally; add and subtract take it as 0 in
    // the assignment form.
    uint64_t l = kind != IntOp::Mul && left_is_zero(op, sp[-1]) ? 0 : static_cast<uint64_t>(RUNS(pp_int(gcb, sp[-1])));
    // All three results wrap in unsigned arithmetic: 2^63 - 1 plus 1 comes out as -2^63 after the
    // cast.
    uint64_t v = kind == IntOp::Mul ? wrap_mul(l, r) : kind == IntOp::Add ? l + r : l - r;
    return put_int(gcb, sp, targ, static_cast<int64_t>(v));
}

OP* pp_i_multiply(PERLGCB* gcb) { return integer_op(gcb, IntOp::Mul, AMG_MULTIPLY); }
OP* pp_i_add(PERLGCB* gcb) { return integer_op(gcb, IntOp::Add, AMG_ADD); }
OP* pp_i_subtract(PERLGCB* gcb) { return integer_op(gcb, IntOp::Sub, AMG_SUBTRACT); }

// Truncating division; the most negative integer divided by -1 gives
// itself (the wrapped quotient) instead of trapping.
OP* pp_i_divide(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    SV* targ = pp_binary_target(gcb, op, sp);
    if (RUNS(pp_binary_overload(gcb, op, sp, AMG_DIVIDE, targ)))
        return op->op_next;
    int64_t r = RUNS(pp_int(gcb, sp[0]));
    // As in double_op, a zero divisor is refused before the dividend is read.
    if (r == 0)
        return die_error(gcb, div_zero);
    int64_t l = RUNS(pp_int(gcb, sp[-1]));
    int64_t q = r == -1 ? static_cast<int64_t>(0 - static_cast<uint64_t>(l)) : l / r;
    return put_int(gcb, sp, targ, q);
}

// The remainder takes the left operand's sign; anything modulo -1 is 0.
OP* pp_i_modulo(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    SV* targ = pp_binary_target(gcb, op, sp);
    if (RUNS(pp_binary_overload(gcb, op, sp, AMG_MODULO, targ)))
        return op->op_next;
    int64_t r = RUNS(pp_int(gcb, sp[0]));
    int64_t l = RUNS(pp_int(gcb, sp[-1]));
    if (r == 0)
        return die_error(gcb, mod_zero);
    // The C++ remainder is used unadjusted, so -7 modulo 3 is -1 here and 2 in pp_modulo. The case
    // of -1 is split off because the most negative integer % -1 overflows.
    return put_int(gcb, sp, targ, r == -1 ? 0 : l % r);
}

OP* pp_i_negate(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    SV* targ = pp_pad_target(gcb, op);
    if (RUNS(pp_unary_overload(gcb, op, sp, AMG_NEG, targ)))
        return op->op_next;
    // Subtracting from 0 as unsigned makes the most negative integer negate to itself instead of
    // overflowing.
    RUNS(sv_set_int(gcb, targ, static_cast<int64_t>(0 - static_cast<uint64_t>(pp_int(gcb, *sp)))));
    return put_unary(gcb, sp, targ);
}
