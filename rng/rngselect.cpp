// Method selection by name or setting, the framework's numbered messages
// with their filters and limits, and the seed sources.
#include <cstdarg>
#include <cstring>
#include <iterator>

#include "matchmod/xkstore.h"
#include "rng/rngimpl.h"

namespace {

// Accepted names: every method by its own name, then the other names some
// methods go by. The first letter picks the group, then the whole name is
// compared without regard to case.
struct MethodName {
    const char16_t* name;
    rng_register_fn reg;
};
// The search runs from the front and the first match wins, so a method's own name goes before the
// other names. The u"" in the macro joins with the listed literal and makes it UTF-16.
constexpr MethodName METHOD_NAMES[] = {
#define RNG_METHOD(id, reg, name, ...) {u"" name, &reg},
#include "rng/rngmethods.def"
#undef RNG_METHOD
    {u"HARD", &xkRngRegisterRdrand},
    {u"HARDWARE", &xkRngRegisterRdrand},
    {u"MT", &xkRngRegisterMt64},
    {u"MT2002", &xkRngRegisterMt32},
    {u"PCG", &xkRngRegisterPcg64i},
    {u"TF", &xkRngRegisterFry4x64},
    {u"TF2", &xkRngRegisterFry2x64},
    {u"TF4", &xkRngRegisterFry4x64},
    {u"THREEFRY", &xkRngRegisterFry4x64},
    {u"THREEFRY2X32", &xkRngRegisterFry2x32},
    {u"THREEFRY2X64", &xkRngRegisterFry2x64},
    {u"THREEFRY4X64", &xkRngRegisterFry4x64},
    {u"TRNG", &xkRngRegisterRdrand},
};
// The 13 are the names written out above; adding or dropping one means changing this number too.
static_assert(std::size(METHOD_NAMES) == RNG_METHOD_COUNT + 13);

constexpr char16_t METHOD_SETTING[] = u"OSENV.TOV_RNG_METHOD";
constexpr char16_t SEED_SETTING[] = u"xkbug.RNGSEED";
constexpr int32_t MAX_NAME = 15;

rng_register_fn recognise(const char16_t* name, int32_t length)
{
    // Also guards the read of name[0] below.
    if (length <= 0)
        return nullptr;
    char16_t first = xk_upper_char(name[0]);
    // Only the caller's first letter is raised to upper case, so the table names must start with a
    // capital to be found.
    for (const MethodName& m : METHOD_NAMES)
        if (m.name[0] == first && xkWcsEqualNoCase(m.name, xkWcsLen(m.name), name, length))
            return m.reg;
    return nullptr;
}

// Waits for the host clock to move on (at most 10,000,000 further reads).
double clock_edge(double* before)
{
    // If the reads run out before the clock moves, the result equals *before; a caller that
    // divides by the difference must test for that.
    double t0 = xkClockSeconds();
    double t = t0;
    for (int32_t i = 0; i < 10000000 && t == t0; i++)
        t = xkClockSeconds();
    *before = t0;
    return t;
}

}  // namespace

uint32_t xkRngSelectMethod(const void* name, int32_t length, RngMethod* method, uint64_t flags)
{
    if (!method)
        return 0;
    // The name is put together in the record's own buffer, which holds it only until a register
    // function runs.
    char16_t* work = method->wide_name;
    int32_t n = 0;
    bool named = false, too_long = false;
    if (name && (flags & RNG_NAME_WIDE)) {
        const char16_t* w = static_cast<const char16_t*>(name);
        if (length == -1)
            length = xkWcsLen(w);
        // Blanks are cut at both ends before the length is judged: with two blanks on each side of
        // MT, end is 4, lead is 2 and n is 2.
        int32_t end = xkWcsTrimLength(w, length);
        int32_t lead = 0;
        while (lead < end && w[lead] == u' ')
            lead++;
        n = end - lead;
        // A name that is too long is an error and does not fall back to the setting, while an
        // empty or blank one does.
        if (n > MAX_NAME) {
            too_long = true;
        } else if (n > 0) {
            // memmove allows the name to lie in wide_name already.
            std::memmove(work, w + lead, static_cast<size_t>(n) * 2);
            named = true;
        }
    } else if (name) {
        const char* t = static_cast<const char*>(name);
        if (length == -1)
            length = xkStrLen(t);
        int32_t end = xkTrimLength(t, length);
        int32_t lead = 0;
        while (lead < end && t[lead] == ' ')
            lead++;
        n = end - lead;
        if (n > MAX_NAME) {
            too_long = true;
        } else if (n > 0) {
            n = xkHostToWide(t + lead, work, n);
            named = true;
        }
    }
    // Reached with a null, empty or blank name. If the setting is blank as well, the hybrid method
    // is the normal choice and the status is 0.
    if (!named && !too_long) {
        // The setting, blank-padded as host texts are.
        n = xknrtget(METHOD_SETTING, 20, work, MAX_NAME);
        n = xkWcsTrimLength(work, n);
        if (n == 0) {
            xkRngRegisterMtHybrid(method);
            return 0;
        }
    }
    // Registration zeroes the record, the working name with it.
    char16_t copy[MAX_NAME + 1] = {};
    // An overlong n would run past copy, so nothing is copied then.
    if (!too_long)
        std::memcpy(copy, work, static_cast<size_t>(n) * 2);
    rng_register_fn reg = too_long ? nullptr : recognise(copy, n);
    // Even on failure the record ends up with a working method, the hybrid one; only the status
    // tells the caller that the request was not met.
    if (!reg) {
        xkRngRegisterMtHybrid(method);
        return RNG_ST_UNKNOWN_METHOD;
    }
    reg(method);
    // key_bytes is filled in by registration, so this test can only follow reg. It catches a
    // hardware method chosen by name or by the setting.
    if (method->key_bytes == 0 && !xkHasHardwareRandom()) {
        xkRngRegisterMtHybrid(method);
        return RNG_ST_NO_HARDWARE;
    }
    return 0;
}

int32_t xkRngMessage(int32_t severity, uint32_t code, ...)
{
    XkLog* log = xk_log();
    if (!log)
        return 0;
    if (severity < 2)
        severity = xknrlook(u"OSENV.TOV_RNG_SEVERITY", 0, severity, u"ERROR", 4, u"ERRORS", 4, u"WARN", 3,
                            u"WARNING", 3, u"WARNINGS", 3, u"NOTE", 2, u"NOTES", 2, u"YES", 2, u"INFO", 1, u"ALL",
                            0, nullptr);
    // A message passes when its severity reaches the threshold: severity 3 passes under WARN (3)
    // but not under ERROR (4) or NONE (9).
    int32_t threshold = xknrlook(u"OSENV.TOV_RNG_MESSAGES", 0, 4, u"NO", 9, u"NONE", 9, u"ERROR", 4, u"ERRORS", 4,
                                 u"WARN", 3, u"WARNING", 3, u"WARNINGS", 3, u"NOTE", 2, u"NOTES", 2, u"YES", 2,
                                 u"INFO", 1, u"ALL", 0, nullptr);
    if (severity < threshold)
        return 0;
    int32_t level;
    int64_t left;
    // Notes and graver messages draw on separate limits, so many notes do not use up the room for
    // errors. Everything below 3 is logged at note level.
    if (severity < 3) {
        left = xknrlimit(u"OSENV.TOV_RNG_NOTE_LIMIT", 0, 100);
        level = XK_LEVEL_NOTE;
    } else {
        left = xknrlimit(u"OSENV.TOV_RNG_ERROR_LIMIT", 0, 100);
        level = severity;
    }
    if (left < 0)
        return 0;
    va_list ap;
    va_start(ap, code);
    int32_t status = log->message(log, level, code, ap);
    va_end(ap);
    if (status) {
        xkHostMessage(log, XK_LEVEL_ERROR, static_cast<uint32_t>(status));
        return status;
    }
    return 0;
}

namespace {

// The debugging seed as a whole number; a negative one as its two's
// complement, for 32-bit and 64-bit methods alike.
uint64_t forced_seed()
{
    // The fraction is dropped first, so 12.9 gives 12 and 0.5 gives 0, which callers take as no
    // forced seed. -3 gives 2^64 - 3, whose low half is 2^32 - 3.
    double forced = std::trunc(xknrdget(SEED_SETTING, 0, 0));
    return forced < 0 ? uint64_t{0} - rng_u64_of(-forced) : rng_u64_of(forced);
}

}  // namespace

uint32_t xkRngDefaultSeed31()
{
    // A forced seed is returned as its low 32 bits, before the 31-bit mask below is applied.
    uint64_t bits = forced_seed();
    if (static_cast<uint32_t>(bits))
        return static_cast<uint32_t>(bits);
    uint32_t v = 0;
    if (xkHasHardwareRandom())
        v = xkRdrand32();
    if (v == 0)
        v = xkRngClockSeed32();
    // Clearing the top bit can leave 2^31-1, a multiple of the RANUNI modulus: 0xFFFFFFFF becomes
    // 0x7FFFFFFF and then 1.
    v &= 0x7FFFFFFFu;
    if (v == 0x7FFFFFFFu)
        v = 1;
    return v;
}

uint32_t xkRngClockSeed32()
{
    double t0;
    double t = clock_edge(&t0);
    // Dividing by the observed clock step spreads small differences in time over the whole word.
    // If the clock stood still, the time is used alone and there is no division by 0.
    double v = t != t0 ? 1.0000000000000009 * t / (t - t0) : t;
    uint32_t seed = static_cast<uint32_t>(rng_remainder(v, 4294967296.0));
    return seed ? seed : 1;
}

uint64_t xkRngDefaultSeed64()
{
    uint64_t v = forced_seed();
    if (v)
        return v;
    if (xkHasHardwareRandom())
        v = xkRdrand64();
    // Still 0 without the instruction, or when it delivered 0.
    if (v == 0)
        v = xkRngClockSeed64();
    // Above 2048 only 53 bits are kept, so that the seed fits a double.
    if (v > 2048)
        v >>= 11;
    return v;
}

uint64_t xkRngClockSeed64()
{
    double t0;
    double t = clock_edge(&t0);
    alignas(16) uint8_t block[XK_SYSINFO_SIZE + 56];
    std::memset(block, 0, sizeof block);
    xkHostQuery(block);
    uint64_t word;
    std::memcpy(&word, block + XK_SYSINFO_SEED_OFFSET, 8);
    XkHostRecord* rec = g_xk_services && g_xk_services->host_record ? g_xk_services->host_record(g_xk_services)
                                                                    : nullptr;
    // The sum may wrap; rng_fmix64 then spreads it over all bits. A missing host record counts as
    // 0.
    uint64_t x = rng_u64_of(t * 1e9) + word + 2 * (rec ? rec->varying : 0) + 1;
    return rng_fmix64(x);
}

double xkRngSeedFromDouble(double seed, uint64_t largest)
{
    // Missing, zero and negative seeds give 0, for which xkRngStreamInit takes a default seed.
    if (xk_is_missing(seed) || !(seed > 0))
        return 0;
    // Whole seeds in range pass unchanged. The test against 2^64 comes before the conversion to an
    // integer.
    if (seed == std::trunc(seed) && seed < 18446744073709551616.0 && rng_u64_of(seed) <= largest)
        return seed;
    // Capped at 2^53, up to which a double holds every whole number exactly.
    uint64_t bound = static_cast<double>(largest) > 9007199254740992.0 ? 9007199254740992ull : largest;
    int exponent = 0;
    double m = std::frexp(seed, &exponent);
    // m lies in [0.5, 1), so it is stretched to [0, 1) and scaled. With largest 1002, seed 1.5 has
    // m = 0.75 and gives 0.5 * 1000 + 1 = 501. The exponent is not used, so 0.75 gives 501 too.
    double r = std::trunc((m - 0.5) * 2.0 * (static_cast<double>(bound) - 2.0) + 1.0);
    if (!(r >= 1) || r > static_cast<double>(bound))
        xkRngMessage(XK_LEVEL_ERROR, RNG_MSG_SEED_RANGE, seed, static_cast<unsigned long long>(bound), r);
    return r;
}
