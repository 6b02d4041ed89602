// Random streams: creation from a task's allocator, initialisation (method
// selection, seed and stream-number checks, announcement) and reset, which
// applies seed, counter and stream number through the method's operations.
#include <cstring>

#include "host/xkmem.h"
#include "rng/rngimpl.h"

namespace {

// Returned by init and reset for a null stream, which has no status field to note the problem in.
constexpr uint32_t NULL_STREAM = 0x803FC002u;
constexpr uint32_t STREAM_FLAGS = POOL_ALLOC_ZERO6;   // zero-filled: init reads fields nothing wrote yet
// Largest stream numbers that fit above a packed counter: 10 bits shifted by 21 end at bit 30, and
// 20 bits shifted by 43 end at bit 62.
constexpr uint64_t PACKED_LIMIT32 = 1023;
constexpr uint64_t PACKED_LIMIT64 = 0xFFFFF;

// The stream keeps the first problem it meets.
void note_status(RngStream* s, uint32_t status)
{
    if (s->status == 0)
        s->status = static_cast<int32_t>(status);
}

// Decides whether a method is driven through the 32-bit or the 64-bit entries of its table.
bool small(const RngMethod* m) { return m->output_bits <= 32; }

}  // namespace

RngStream* xkRngStreamCreate(host_task* task, uint64_t seed, uint64_t stream)
{
    if (!task)
        task = host_task_handle(host_main_task());
    if (!task)
        return nullptr;
    auto* s = static_cast<RngStream*>(xk_alloc(task->allocator, RNG_STREAM_ALLOCATION, STREAM_FLAGS));
    if (!s)
        return nullptr;
    // Both pointers lead into the stream's own memory, so a bytewise copy of a stream would still
    // use the original's method and state.
    s->method = &s->embedded;
    s->state = s->state_area;
    s->task = task;
    s->seed = seed;
    s->stream = stream;
    // The stream is returned even when init meets a problem; the caller finds it in s->status.
    xkRngStreamInit(s);
    return s;
}

uint32_t xkRngStreamInit(RngStream* s)
{
    if (!s)
        return NULL_STREAM;
    // The default seed follows the method attached before this selection.
    uint32_t noted_bits = s->method ? s->method->output_bits : 0;
    s->marker = RNG_MARKER;
    s->status = 0;
    if (!s->log)
        s->log = xk_log();
    if (!s->method)
        s->method = &s->embedded;

    // requested_name pointing at embedded.name marks the selection as done, so a repeated init
    // keeps the method. Setting it to another name makes the next init select again.
    if (s->requested_name != s->embedded.name) {
        const void* requested = s->requested_name;
        s->requested_name = s->embedded.name;
        // Only a name given by the caller asks for an announcement; a method from the setting or
        // the default does not.
        if (requested) {
            s->flags &= ~uint64_t{RNG_ANNOUNCED};
            s->flags |= RNG_ANNOUNCE;
        }
        // On an unknown name or absent hardware the hybrid method is in place, and init goes on
        // with the status noted.
        s->status = static_cast<int32_t>(xkRngSelectMethod(requested, -1, &s->embedded, s->flags));
        s->uniform = s->method->ops.uniform_open;
        s->state_size = static_cast<uint64_t>(s->method->ops.state_size());
        std::memcpy(s->method_name, s->embedded.wide_name, sizeof s->method_name);
        s->ready = 0;
    }
    RngMethod* m = s->method;

    double seed_double = rng_present(s->seed_double);
    // A seed for a method that takes none is ignored with a warning; the stream is still set up.
    if (!(m->flags & (RNG_SEED32 | RNG_SEED64))) {
        if (seed_double != 0 || s->seed != 0) {
            note_status(s, RNG_ST_NO_SEED);
            xkRngMessage(XK_LEVEL_WARNING, RNG_MSG_SEED_IGNORED,
                         seed_double != 0 ? seed_double : static_cast<double>(s->seed), s->method_name);
        }
    } else {
        // The double goes before the integer seed. If it is negative, the result is 0 and the next
        // test supplies a default.
        if (seed_double != 0)
            s->seed = rng_u64_of(xkRngSeedFromDouble(seed_double, m->largest_seed));
        // On a newly created stream noted_bits is 0, so the default comes from xkRngDefaultSeed31
        // even if a 64-bit method was chosen.
        if (s->seed == 0)
            s->seed = noted_bits <= 32 ? xkRngDefaultSeed31() : xkRngDefaultSeed64();
        // Reports a seed that could not be used as given, such as 1.5 or -3.
        if (seed_double != 0 && seed_double != static_cast<double>(s->seed))
            xkRngMessage(XK_LEVEL_WARNING, RNG_MSG_SEED_CHANGED, seed_double,
                         static_cast<unsigned long long>(m->largest_seed), s->method_name,
                         static_cast<unsigned long long>(s->seed), static_cast<unsigned long long>(s->seed));
    }

    double stream_double = rng_present(s->stream_double);
    if (!(m->flags & (RNG_STREAM32 | RNG_STREAM64))) {
        if (stream_double != 0 || s->stream != 0) {
            note_status(s, RNG_ST_NO_STREAM);
            xkRngMessage(XK_LEVEL_WARNING, RNG_MSG_STREAM_IGNORED,
                         stream_double != 0 ? stream_double : static_cast<double>(s->stream), s->method_name);
        }
    } else if (stream_double != 0 && (stream_double < 0 || stream_double > static_cast<double>(m->largest_stream) ||
                                      stream_double != std::trunc(stream_double))) {
        note_status(s, RNG_ST_STREAM_RANGE);
        xkRngMessage(XK_LEVEL_ERROR, RNG_MSG_STREAM_DOUBLE, stream_double,
                     static_cast<unsigned long long>(m->largest_stream), s->method_name);
    } else if (s->stream > m->largest_stream) {
        // Only noted and reported; init goes on to the reset.
        note_status(s, RNG_ST_STREAM_RANGE);
        xkRngMessage(XK_LEVEL_ERROR, RNG_MSG_STREAM_RANGE, static_cast<unsigned long long>(s->stream),
                     static_cast<unsigned long long>(m->largest_stream), s->method_name);
    }

    // RNG_ANNOUNCED keeps a repeated init quiet until a newly requested name clears it.
    if ((s->flags & RNG_ANNOUNCE) && !(s->flags & RNG_ANNOUNCED)) {
        s->flags |= RNG_ANNOUNCED;
        const char* text = (m->flags & RNG_DESCRIBED) ? m->description : m->name;
        auto seed = static_cast<unsigned long long>(s->seed);
        auto stream = static_cast<unsigned long long>(s->stream);
        if (s->stream)
            xkRngMessage(XK_LEVEL_NOTE, RNG_MSG_METHOD_STREAM, text, seed, seed, stream, stream);
        else if (s->seed)
            xkRngMessage(XK_LEVEL_NOTE, RNG_MSG_METHOD_SEED, text, seed, seed);
        else
            xkRngMessage(XK_LEVEL_NOTE, RNG_MSG_METHOD, text);
    }

    // Has to follow the checks above, since reset hands s->seed to the method as it stands.
    xkRngStreamReset(s);
    s->applied_seed = s->seed;
    s->seed_hash = small(m) ? rng_fmix32(static_cast<uint32_t>(s->seed))
                            : static_cast<uint32_t>(rng_fmix64(s->seed));
    // Replaces the uniform_open routine set at selection when the method has a classic draw.
    if (m->ops.uniform_classic)
        s->uniform = m->ops.uniform_classic;
    return static_cast<uint32_t>(s->status);
}

// Needs method and state to be set, as init leaves them. It does not clear an earlier status, so a
// problem noted in init is returned here again.
uint32_t xkRngStreamReset(RngStream* s)
{
    if (!s)
        return NULL_STREAM;
    RngMethod* m = s->method;
    const RngMethodOps& ops = m->ops;
    void* st = s->state;
    bool narrow = small(m);
    // The seed goes first because it can overwrite what a stream number sets: in PCG, start puts
    // the increment back to 1 and select_stream builds on the seeded state.
    if (m->flags & (RNG_SEED32 | RNG_SEED64)) {
        if (narrow)
            ops.seed32(st, static_cast<uint32_t>(s->seed));
        else
            ops.seed64(st, s->seed);
    }
    // A method with a counter of its own gets counter and stream number through separate
    // operations, each in full width.
    if (m->flags & (RNG_COUNTER32 | RNG_COUNTER64)) {
        if (narrow)
            ops.counter32(st, static_cast<uint32_t>(s->counter));
        else
            ops.counter64(st, s->counter);
        if (m->flags & (RNG_STREAM32 | RNG_STREAM64)) {
            if (narrow)
                ops.stream32(st, static_cast<uint32_t>(s->stream));
            else
                ops.stream64(st, s->stream);
        }
    } else if (m->flags & (RNG_STREAM32 | RNG_STREAM64)) {
        // The stream number goes above the counter; it is applied after
        // the error as well.
        uint64_t limit = narrow ? PACKED_LIMIT32 : PACKED_LIMIT64;
        if (s->stream > limit) {
            note_status(s, RNG_ST_STREAM_RANGE);
            xkRngMessage(XK_LEVEL_ERROR, RNG_MSG_STREAM_RANGE, static_cast<unsigned long long>(s->stream),
                         static_cast<unsigned long long>(limit), s->method_name);
        }
        // Stream 3 with counter 5 gives 3 * 2^21 + 5 = 6291461. The two stay apart only while the
        // counter is below 2^21, or 2^43 in the 64-bit case.
        if (narrow)
            ops.stream32(st, static_cast<uint32_t>((s->stream << 21) | s->counter));
        else
            ops.stream64(st, (s->stream << 43) | s->counter);
    }
    // Cached values belong to the sequence before the reset, so they are marked empty. The marker
    // is a bit pattern, copied as bytes rather than converted to a number.
    uint64_t empty = RNG_EMPTY_BITS;
    for (double& d : s->cached)
        std::memcpy(&d, &empty, sizeof d);
    s->cached_integer = 0x80000001u;
    s->cache_flags[0] = s->cache_flags[1] = 0;
    s->ready = 1;
    return static_cast<uint32_t>(s->status);
}
