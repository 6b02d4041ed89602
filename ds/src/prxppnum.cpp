// The numeric built-ins: atan2, sin, cos, exp, log, sqrt, int, abs, rand,
// srand, hex and oct, with the overload step of the math functions and the
// seeding of rand's generator.
#include <cmath>

#include "prxgv.h"
#include "prxlibc.h"
#include "prxnum.h"
#include "prxpp.h"

namespace {

// Sets the target to a double with set magic and puts it in place of the top.
OP* set_double_result(PERLGCB* gcb, OP* op, double v)
{
    SV* targ = pp_pad_target(gcb, op);
    RUNS(sv_set_double(gcb, targ, v));
    // Set magic has to come after the store, since it acts on the value the target holds by then.
    RUNS(pp_set_magic(gcb, targ));
    *pp_sp(gcb) = targ;
    return op->op_next;
}

enum math_fn { MATH_SIN, MATH_COS, MATH_EXP, MATH_LOG, MATH_SQRT };

// Shared body of the five one-argument functions: the overload step goes first and, when it
// reports true, ends the op; otherwise the operand on top of the stack is read as a double,
// checked against the function's domain and replaced by the result.
OP* unary_math(PERLGCB* gcb, math_fn fn, int32_t method)
{
    OP* op = gcb->op;
    if (RUNS(pp_unary_overload(gcb, op, pp_sp(gcb), method, pp_pad_target(gcb, op))))
        return op->op_next;
    double v = RUNS(pp_double(gcb, *pp_sp(gcb)));
    switch (fn) {
    case MATH_SIN:
        v = std::sin(v);
        break;
    case MATH_COS:
        v = std::cos(v);
        break;
    case MATH_EXP:
        v = prx_exp(v);
        break;
    case MATH_LOG:
        // Zero is refused along with the negatives, while sqrt below accepts it. A NaN compares
        // false in both tests, so it passes through and comes out as NaN.
        if (v <= 0.0)
            return die_error(gcb, "Can't take log of %g", v);
        v = std::log(v);
        break;
    case MATH_SQRT:
        if (v < 0.0)
            return die_error(gcb, "Can't take sqrt of %g", v);
        v = std::sqrt(v);
        break;
    }
    return set_double_result(gcb, op, v);
}

// Whether a value holds only an integer: pIOK without pNOK and pPOK. Get
// magic runs first, so that a magical value's flags describe its value.
bool integer_only(PERLGCB* gcb, SV* sv)
{
    RUNS(pp_get_magic(gcb, sv));
    return (sv->flags & (SVp_IOK | SVp_NOK | SVp_POK)) == SVp_IOK;
}

// rand's seed when none is given: four bytes of the system's random device
// or, failing that (always here: the read is refused), a mix of the time,
// the process id and two addresses, in wrapping 32-bit arithmetic.
uint32_t seed_procedure(PERLGCB* gcb)
{
    uint32_t seed = 0;
    int32_t fd = prx_open("/dev/urandom", 0);
    if (fd != -1) {
        // A short read may have filled some of the bytes, so the seed is put back to 0, which the
        // test below takes as no seed and goes on to the mix.
        if (prx_read(fd, &seed, sizeof seed) != static_cast<int64_t>(sizeof seed))
            seed = 0;
        prx_return_zero(fd);
        if (seed)
            return seed;
    }
    int32_t t = prx_time(nullptr);
    uint32_t pid = static_cast<uint32_t>(prx_return_zero());
    uint32_t stack_address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(gcb->arg_sp));
    uint32_t local_address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&t));
    return 25747u * static_cast<uint32_t>(t) + 269u * pid + 20639u * stack_address + 26107u * local_address;
}

}  // namespace

OP* pp_sin(PERLGCB* gcb) { return unary_math(gcb, MATH_SIN, AMG_SIN); }
OP* pp_cos(PERLGCB* gcb) { return unary_math(gcb, MATH_COS, AMG_COS); }
OP* pp_exp(PERLGCB* gcb) { return unary_math(gcb, MATH_EXP, AMG_EXP); }
OP* pp_log(PERLGCB* gcb) { return unary_math(gcb, MATH_LOG, AMG_LOG); }
OP* pp_sqrt(PERLGCB* gcb) { return unary_math(gcb, MATH_SQRT, AMG_SQRT); }

// The operands are y at sp[-1] and x on top. The right one is converted first, then the left, and
// the result takes the left one's slot.
OP* pp_atan2(PERLGCB* gcb)
{
    OP* op = gcb->op;
    if (RUNS(pp_binary_overload(gcb, op, pp_sp(gcb), AMG_ATAN2, pp_pad_target(gcb, op))))
        return op->op_next;
    SV** sp = pp_sp(gcb);
    // Taken as a value before any conversion runs, so the later read does not go through sp again.
    SV* left = sp[-1];
    double right = RUNS(pp_double(gcb, sp[0]));
    double v = std::atan2(RUNS(pp_double(gcb, left)), right);
    // Drops the right operand, so that set_double_result overwrites the left one.
    pp_put_sp(gcb, pp_sp(gcb) - 1);
    return set_double_result(gcb, op, v);
}

// Truncates toward zero, so -3.7 gives -3. Unlike abs, it has no overload step.
OP* pp_int(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV* sv = *pp_sp(gcb);
    SV* targ = pp_pad_target(gcb, op);
    // An integer is copied as it is: by way of a double, 9007199254740993 would lose its last bit
    // and become 9007199254740992.
    if (RUNS(integer_only(gcb, sv))) {
        if (sv->flags & SVf_IsUV)
            RUNS(sv_set_uint(gcb, targ, sv_uv(sv)));
        else
            RUNS(sv_set_int(gcb, targ, sv_iv(sv)));
    } else {
        double v = std::trunc(RUNS(pp_double(gcb, sv)));
        int64_t iv = nv_to_iv(gcb, v);
        // The result becomes an integer only if it survives the round trip. 1e20 exceeds 64 bits
        // and stays a double, as does a NaN, which equals nothing; -0.5 truncates to -0.0, which
        // equals 0 and is stored as integer 0.
        if (static_cast<double>(iv) == v)
            RUNS(sv_set_int(gcb, targ, iv));
        else
            RUNS(sv_set_double(gcb, targ, v));
    }
    RUNS(pp_set_magic(gcb, targ));
    *pp_sp(gcb) = targ;
    return op->op_next;
}

OP* pp_abs(PERLGCB* gcb)
{
    OP* op = gcb->op;
    if (RUNS(pp_unary_overload(gcb, op, pp_sp(gcb), AMG_ABS, pp_pad_target(gcb, op))))
        return op->op_next;
    SV* sv = *pp_sp(gcb);
    SV* targ = pp_pad_target(gcb, op);
    // integer_only must be evaluated first, because its get magic settles the flags and the
    // integer read after it. INT64_MIN is kept out since its negation overflows; it goes through
    // fabs instead and gives 9223372036854775808 as a double.
    if (RUNS(integer_only(gcb, sv)) && ((sv->flags & SVf_IsUV) || sv_iv(sv) != INT64_MIN)) {
        if (sv->flags & SVf_IsUV)
            RUNS(sv_set_uint(gcb, targ, sv_uv(sv)));
        else
            RUNS(sv_set_int(gcb, targ, sv_iv(sv) < 0 ? -sv_iv(sv) : sv_iv(sv)));
    } else {
        RUNS(sv_set_double(gcb, targ, std::fabs(pp_double(gcb, sv))));
    }
    RUNS(pp_set_magic(gcb, targ));
    *pp_sp(gcb) = targ;
    return op->op_next;
}

OP* pp_rand(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    double limit = 1.0;
    if (op_arg_count(op) >= 1) {
        limit = RUNS(pp_double(gcb, *sp));
        // The argument is popped, so the push at the end reuses its slot; without an argument the
        // result is a new stack entry.
        sp = pp_sp(gcb) - 1;
        pp_put_sp(gcb, sp);
    }
    // A limit of 0, including one read from a non-numeric string, counts as 1.
    if (limit == 0.0)
        limit = 1.0;
    // Seeding happens at the first call only, and not at all if pp_srand has already set the flag,
    // so a seed chosen by the program is kept.
    if (!gcb->srand_called) {
        prx_srand(seed_procedure(gcb));
        gcb->srand_called = 1;
    }
    // The generator's value is scaled by 1/32768 before the limit: 16384 with a limit of 10 gives
    // 5.
    double value = limit * (prx_rand() * (1.0 / 32768));
    SV* targ = pp_pad_target(gcb, op);
    RUNS(sv_set_double(gcb, targ, value));
    RUNS(pp_set_magic(gcb, targ));
    pp_push_one(gcb, pp_sp(gcb), targ);
    return op->op_next;
}

OP* pp_srand(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    uint32_t seed;
    if (op_arg_count(op) >= 1) {
        SV* sv = *sp;
        // The cast keeps the low 32 bits, so a seed of 4294967297 acts as 1.
        seed = static_cast<uint32_t>((sv->flags & SVf_IOK) && (sv->flags & SVf_IsUV) ? sv_uv(sv) : RUNS(sv_to_uint(gcb, sv)));
        sp = pp_sp(gcb) - 1;
    } else {
        seed = seed_procedure(gcb);
    }
    prx_srand(seed);
    gcb->srand_called = 1;
    // The op yields the true constant, not the seed. It replaces the argument if there was one, as
    // sp was lowered above.
    pp_push_one(gcb, sp, &gcb->sv_yes);
    return op->op_next;
}

OP* pp_hex(PERLGCB* gcb)
{
    OP* op = gcb->op;
    uint64_t len = 0;
    const char* s = RUNS(sv_text(gcb, *pp_sp(gcb), &len));
    uint64_t used = 1;
    return RUNS(set_double_result(gcb, op, scan_hexadecimal(gcb, s, len, &used)));
}

OP* pp_oct(PERLGCB* gcb)
{
    OP* op = gcb->op;
    uint64_t len = 0;
    const char* s = RUNS(sv_text(gcb, *pp_sp(gcb), &len));
    while (len && host_is_space(static_cast<uint8_t>(*s))) {
        s++;
        len--;
    }
    // Only one leading zero is dropped, so "0x1F" and "x1F" both reach the hexadecimal branch and
    // give 31, "0b101" gives 5, and "0755" is scanned as octal "755", giving 493.
    if (len && *s == '0') {
        s++;
        len--;
    }
    uint64_t used = 1;
    double v;
    // The length is tested before the byte, as the text may be used up by now. Only lowercase
    // prefixes are recognized; whatever else remains goes to the octal scanner.
    if (len && *s == 'x')
        v = RUNS(scan_hexadecimal(gcb, s + 1, len - 1, &used));
    else if (len && *s == 'b')
        v = RUNS(scan_binary(gcb, s + 1, len - 1, &used));
    else
        v = RUNS(scan_octal(gcb, s, len, &used));
    return set_double_result(gcb, op, v);
}
