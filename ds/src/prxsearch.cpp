// String search on bytes: delimiter copy, plain substring search, the
// Boyer-Moore compile and search of fixed strings, the study-table search and
// the case-blind comparison.
#include "prxsearch.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Beyond the build's SSE2, the literal sets' nibble search needs SSSE3's
// byte shuffle, and the pair scan takes 32 starts a step with AVX2: those
// routines alone are compiled for them, and taken where the processor has
// them.
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#include <immintrin.h>

#include <atomic>
#define PRX_X86_VECTORS 1
#else
#define PRX_X86_VECTORS 0
#endif

#include "prxlibc.h"
#include "prxre.h"
#include "prxredoor.h"
#include "prxsv.h"

constinit const uint8_t byte_frequency_table[256] = {
    1,   2,   84,  151, 154, 155, 156, 157, 165, 246, 250, 3,   158, 7,   18,  29,
    40,  51,  62,  73,  85,  96,  107, 118, 129, 140, 147, 148, 149, 150, 152, 153,
    255, 182, 224, 205, 174, 176, 180, 217, 233, 232, 236, 187, 235, 228, 234, 226,
    222, 219, 211, 195, 188, 193, 185, 184, 191, 183, 201, 229, 181, 220, 194, 162,
    163, 208, 186, 202, 200, 218, 198, 179, 178, 214, 166, 170, 207, 199, 209, 206,
    204, 160, 212, 216, 215, 192, 175, 173, 243, 172, 161, 190, 203, 189, 164, 230,
    167, 248, 227, 244, 242, 255, 241, 231, 240, 253, 169, 210, 245, 237, 249, 247,
    239, 168, 252, 251, 254, 238, 223, 221, 213, 225, 177, 197, 171, 196, 159, 4,
    5,   6,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  19,  20,  21,  22,
    23,  24,  25,  26,  27,  28,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,
    41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  52,  53,  54,  55,  56,  57,
    58,  59,  60,  61,  63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  74,  75,
    76,  77,  78,  79,  80,  81,  82,  83,  86,  87,  88,  89,  90,  91,  92,  93,
    94,  95,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 108, 109, 110, 111,
    112, 113, 114, 115, 116, 117, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128,
    130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 141, 142, 143, 144, 145, 146,
};

namespace {

inline PVBM* bm_body(SV* sv) { return static_cast<PVBM*>(sv->any); }

// Below this rank of byte_frequency_table a byte is rarer than the common
// lower-case letters of text.
constexpr uint8_t RARE_RANK = 220;

// After the skip table of a search string of three bytes or more: the
// offsets of its two rarest bytes, which the search looks for first, and
// of the third its scan tests with them (rare_byte_third).
struct BmPair {
    uint32_t o1;
    uint32_t o2;
    uint32_t o3;
};
static_assert(BM_TABLE_ROOM == 2 + 256 + sizeof(BmPair));

// Equal bytes; n may be 0.
inline bool bytes_equal(const char* a, const char* b, int64_t n)
{
    return n <= 0 || std::memcmp(a, b, static_cast<size_t>(n)) == 0;
}

// A tail-marked needle of length len (its last byte the appended newline):
// the needle without that newline at the very end of [big, bend), or none.
char* tail_at_end(char* big, char* bend, const char* little, int64_t len)
{
    if (len < 1 || bend - big < len - 1)
        return nullptr;
    char* at = bend - (len - 1);
    return bytes_equal(at, little, len - 1) ? at : nullptr;
}

}  // namespace

const char* copy_to_delimiter(PERLGCB*, char* to, const char* toend, const char* from, const char* fromend,
                              int32_t delim, int32_t* count)
{
    int32_t n = 0;
    auto put = [&](char c) {
        if (to < toend)
            *to++ = c;
        n++;
    };
    while (from < fromend) {
        char c = *from;
        if (c == '\\') {
            if (from + 1 >= fromend) {
                // A backslash as the last source byte escapes nothing: it is
                // copied and the walk ends at the source end.
                put(c);
                from++;
                break;
            }
            if (static_cast<uint8_t>(from[1]) == static_cast<uint8_t>(delim)) {
                put(from[1]);
            } else {
                put(c);
                put(from[1]);
            }
            from += 2;
            continue;
        }
        if (static_cast<uint8_t>(c) == static_cast<uint8_t>(delim))
            break;
        put(c);
        from++;
    }
    if (to < toend)
        *to = 0;
    *count = n;
    return from;
}

const char* str_find(PERLGCB*, const char* haystack, const char* needle)
{
    if (!needle || !*needle)
        return haystack;
    for (const char* h = haystack; *h; h++) {
        const char* a = h;
        const char* b = needle;
        while (*b && *a == *b) {
            a++;
            b++;
        }
        if (!*b)
            return h;
        if (!*a)
            return nullptr;
    }
    return nullptr;
}

namespace {

#if PRX_X86_VECTORS
// The vector instructions beyond SSE2 that the processor has (and, for
// AVX2's and AVX-512's wide registers, its system saves), asked of it the
// first time; two threads that ask at once only ask twice. A test may have
// the searches take a lower level than the processor's
// (search_vector_level_cap), so that every road runs on one machine.
enum : uint8_t { VECTORS_UNKNOWN, VECTORS_SSE2, VECTORS_SSSE3, VECTORS_AVX2, VECTORS_AVX512 };
constinit std::atomic<uint8_t> vectors_found{VECTORS_UNKNOWN};  // the processor's
constinit std::atomic<uint8_t> vectors_known{VECTORS_UNKNOWN};  // the searches': the processor's, or a lower cap
constinit std::atomic<uint8_t> vectors_cap{VECTORS_AVX512};

[[gnu::noinline]] uint8_t vectors_asked()
{
    uint8_t level = vectors_found.load(std::memory_order_relaxed);
    if (level == VECTORS_UNKNOWN) {
        level = VECTORS_SSE2;
        unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
            if (ecx & bit_SSSE3)
                level = VECTORS_SSSE3;
            uint32_t saved = 0;
            if ((ecx & bit_OSXSAVE) && (ecx & bit_AVX)) {
                uint32_t hi = 0;
                __asm__ volatile("xgetbv" : "=a"(saved), "=d"(hi) : "c"(0));
            }
            const bool wide_saved = (saved & 0x06) == 0x06;     // the XMM and YMM states
            const bool widest_saved = (saved & 0xE6) == 0xE6;  // and the mask and ZMM states
            if (level == VECTORS_SSSE3 && wide_saved && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) &&
                (ebx & bit_AVX2)) {
                level = VECTORS_AVX2;
                if (widest_saved && (ebx & bit_AVX512F) && (ebx & bit_AVX512BW))
                    level = VECTORS_AVX512;
            }
        }
        vectors_found.store(level, std::memory_order_relaxed);
    }
    const uint8_t cap = vectors_cap.load(std::memory_order_relaxed);
    level = level < cap ? level : cap;
    vectors_known.store(level, std::memory_order_relaxed);
    return level;
}

inline uint8_t vectors()
{
    const uint8_t level = vectors_known.load(std::memory_order_relaxed);
    return level != VECTORS_UNKNOWN ? level : vectors_asked();
}

// The 32 starts from q whose bytes at o1 and o2 are a1 or a2 and b1 or b2,
// as bits of a mask: bit i for start q + i.
[[gnu::target("avx2"), gnu::always_inline]] inline uint32_t pair_block_wide(const char* big, int64_t q, int64_t o1,
                                                                            int64_t o2, __m256i va1, __m256i va2,
                                                                            __m256i vb1, __m256i vb2)
{
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(big + q + o1));
    __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(big + q + o2));
    // Each block read once: folded into both of its compares, a read would
    // be made twice, and the scan over a long subject runs a quarter
    // slower for it.
    __asm__("" : "+x"(x), "+x"(y));
    __m256i hx = _mm256_or_si256(_mm256_cmpeq_epi8(x, va1), _mm256_cmpeq_epi8(x, va2));
    __m256i hy = _mm256_or_si256(_mm256_cmpeq_epi8(y, vb1), _mm256_cmpeq_epi8(y, vb2));
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(hx, hy)));
}

// pair_scan with AVX2, 32 starts a step, for a range of 32 starts or more;
// its last starts are the 32 that end at last, less those already seen.
// It starts a 64-byte line, so its loop lies where its own code puts it,
// whatever is linked before it; the no-ops at its entry (five, run once a
// call) put the loop's first byte 56 bytes into a line and its closing
// branch 53 bytes into the next, where it was measured fastest. At a line's
// start, or 8 bytes in, a whole-corpus scan took 10% longer, and a change
// to a function linked before the scan once moved it there.
[[gnu::target("avx2"), gnu::aligned(64)]] int64_t pair_scan_wide(const char* big, int64_t p, int64_t last, int64_t o1,
                                                                 uint8_t a1, uint8_t a2, int64_t o2, uint8_t b1,
                                                                 uint8_t b2)
{
    const __m256i va1 = _mm256_set1_epi8(static_cast<char>(a1));
    const __m256i va2 = _mm256_set1_epi8(static_cast<char>(a2));
    const __m256i vb1 = _mm256_set1_epi8(static_cast<char>(b1));
    const __m256i vb2 = _mm256_set1_epi8(static_cast<char>(b2));
    __asm__ volatile(".nops 48");  // where the loop starts in its line: see above
    // (The whole steps in a loop of their own, which tests nothing else.)
    for (; p + 31 <= last; p += 32)
        if (uint32_t mask = pair_block_wide(big, p, o1, o2, va1, va2, vb1, vb2))
            return p + __builtin_ctz(mask);
    if (p > last)
        return -1;
    // Every byte the last step reads was readable for the first.
    const int64_t q = last - 31;
    uint32_t mask = pair_block_wide(big, q, o1, o2, va1, va2, vb1, vb2) & (0xFFFFFFFFu << (p - q));
    return mask ? q + __builtin_ctz(mask) : -1;
}
#endif

// find_byte_pair's scan of every start from p, sixteen at a time (32
// with AVX2): out of line, so that the byte search before it sets up
// nothing for it.
[[gnu::noinline]] int64_t pair_scan(const char* big, int64_t p, int64_t last, int64_t o1, uint8_t a1, uint8_t a2,
                                    int64_t o2, uint8_t b1, uint8_t b2)
{
#if PRX_X86_VECTORS
    if (last - p >= 31 && vectors() >= VECTORS_AVX2)
        return pair_scan_wide(big, p, last, o1, a1, a2, o2, b1, b2);
#endif
#if defined(__SSE2__)
    // Bit i of a block's mask is start q + i, whose bytes at o1 and o2
    // stand at x[i] and y[i]: both compared at once over sixteen starts.
    const __m128i va1 = _mm_set1_epi8(static_cast<char>(a1));
    const __m128i va2 = _mm_set1_epi8(static_cast<char>(a2));
    const __m128i vb1 = _mm_set1_epi8(static_cast<char>(b1));
    const __m128i vb2 = _mm_set1_epi8(static_cast<char>(b2));
    auto block = [&](const char* x16, const char* y16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x16));
        __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y16));
        __m128i hx = _mm_or_si128(_mm_cmpeq_epi8(x, va1), _mm_cmpeq_epi8(x, va2));
        __m128i hy = _mm_or_si128(_mm_cmpeq_epi8(y, vb1), _mm_cmpeq_epi8(y, vb2));
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(hx, hy)));
    };
    if (last - p >= 15) {
        for (; p + 15 <= last; p += 16)
            if (uint32_t mask = block(big + p + o1, big + p + o2))
                return p + __builtin_ctz(mask);
        if (p > last)
            return -1;
        // The last starts: the sixteen that end at last, less those
        // already seen. Every byte they read was readable for the first
        // block.
        int64_t q = last - 15;
        uint32_t mask = block(big + q + o1, big + q + o2) & (0xFFFFu << (p - q));
        return mask ? q + __builtin_ctz(mask) : -1;
    }
    // Fewer than sixteen starts, as at the end of a short line: the bytes
    // they read, from the lower offset at p to the higher one at last, are
    // copied into a block of room, so that one block tests them all and
    // nothing outside [big + p, big + last + the higher offset] is read.
    // (A pair far apart, which a short needle never has, is left to the
    // loop below.)
    if (p <= last) {
        const int64_t lo = o1 < o2 ? o1 : o2, hi = o1 < o2 ? o2 : o1;
        const int64_t n = last - p + 1;
        if (n + hi - lo <= 48) {
            alignas(16) char room[64] = {};
            std::memcpy(room, big + p + lo, static_cast<size_t>(n + hi - lo));
            uint32_t mask = block(room + (o1 - lo), room + (o2 - lo)) & ((1u << n) - 1);
            return mask ? p + __builtin_ctz(mask) : -1;
        }
    }
#endif
    for (; p <= last; p++) {
        uint8_t x = static_cast<uint8_t>(big[p + o1]);
        uint8_t y = static_cast<uint8_t>(big[p + o2]);
        if ((x == a1 || x == a2) && (y == b1 || y == b2))
            return p;
    }
    return -1;
}

// find_byte_pair, inlined where a search calls it once per candidate.
[[gnu::always_inline]] inline int64_t next_byte_pair(const char* big, int64_t from, int64_t last, int64_t o1,
                                                     uint8_t a1, uint8_t a2, int64_t o2, uint8_t b1, uint8_t b2)
{
    int64_t p = from;
    if (a1 == a2 && byte_frequency_table[a1] < RARE_RANK) {
        // An exact rare first byte: the platform's byte search finds it
        // fastest; should it prove common here after all (more than one hit
        // in sixteen bytes), the pair scan takes the rest.
        int64_t hits = 0;
        while (p <= last) {
            const void* hit = std::memchr(big + p + o1, a1, static_cast<size_t>(last - p + 1));
            if (!hit)
                return -1;
            int64_t q = static_cast<const char*>(hit) - big - o1;
            uint8_t y = static_cast<uint8_t>(big[q + o2]);
            if (y == b1 || y == b2)
                return q;
            p = q + 1;
            if (++hits > 16 && hits * 16 > p - from)
                break;
        }
    }
    return pair_scan(big, p, last, o1, a1, a2, o2, b1, b2);
}

// ---- an exact literal of three bytes or more ----
//
// Looked for by three of its bytes at once: its rarest pair and a third,
// the last byte that is neither (rare_byte_third, chosen with the pair),
// so that a pair common in the subject ("a" and "i" two apart, for "aei")
// seldom makes a candidate. The scans are leaves that stop at the first
// block holding a candidate, and answer its candidates; their caller
// compares each whole and goes on after the block.
struct ExactLiteral {
    const char* text;
    int64_t len;  // at least 3
    int64_t o1, o2, o3;
};

// The candidates a scan found: bit i of mask is start at + i; next is the
// first start after the block, from which the scan goes on. No mask: none
// from the scan's start to last.
struct Candidates {
    uint64_t mask;
    int64_t at;
    int64_t next;
};

#if PRX_X86_VECTORS
// The three bytes' test of the 32 starts from q, whose bytes at the
// literal's offsets stand at x + q, y + q and z + q.
[[gnu::target("avx2"), gnu::always_inline]] inline uint64_t exact_block_wide(const char* x, const char* y,
                                                                              const char* z, int64_t q, __m256i va,
                                                                              __m256i vb, __m256i vc)
{
    __m256i hx = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + q)), va);
    __m256i hy = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + q)), vb);
    __m256i hz = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(z + q)), vc);
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(_mm256_and_si256(hx, hy), hz)));
}

// exact_scan with AVX2 for a range of 32 starts or more. Where the range
// holds a step after them, the first 32 starts, then from the first start
// whose byte at o1 begins a 32-byte line of the subject (fewer of the
// loads then span two lines), 128 starts a step; then blocks of 32, the
// last of which ends at last. Each block less the starts already seen.
[[gnu::target("avx2")]] Candidates exact_scan_wide(const char* big, int64_t p, int64_t last, const ExactLiteral& n)
{
    const __m256i va = _mm256_set1_epi8(n.text[n.o1]);
    const __m256i vb = _mm256_set1_epi8(n.text[n.o2]);
    const __m256i vc = _mm256_set1_epi8(n.text[n.o3]);
    const char* const x = big + n.o1;
    const char* const y = big + n.o2;
    const char* const z = big + n.o3;
    if (last - p >= 32 + 127) {
        const int64_t aligned = p + 32 - static_cast<int64_t>(reinterpret_cast<uintptr_t>(x + p) & 31);
        const uint64_t mask = exact_block_wide(x, y, z, p, va, vb, vc) & ((1ull << (aligned - p)) - 1);
        if (mask)
            return {mask, p, aligned};
        p = aligned;
        for (; p + 127 <= last; p += 128) {
            __m256i h[4];
            for (int32_t i = 0; i < 4; i++) {
                const int64_t q = p + 32 * i;
                __m256i hx = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + q)), va);
                __m256i hy = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + q)), vb);
                __m256i hz = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(z + q)), vc);
                h[i] = _mm256_and_si256(_mm256_and_si256(hx, hy), hz);
            }
            __m256i any = _mm256_or_si256(_mm256_or_si256(h[0], h[1]), _mm256_or_si256(h[2], h[3]));
            if (_mm256_testz_si256(any, any)) [[likely]]
                continue;
            for (int32_t i = 0; i < 4; i++)
                if (uint64_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(h[i])))
                    return {mask, p + 32 * i, p + 32 * i + 32};
        }
    }
    while (p <= last) {
        const int64_t q = p + 31 <= last ? p : last - 31;
        if (uint64_t mask = exact_block_wide(x, y, z, q, va, vb, vc) & (~0ull << (p - q)))
            return {mask, q, q + 32};
        p = q + 32;
    }
    return {0, 0, 0};
}

// The three bytes' test of the 64 starts from q, as exact_block_wide.
[[gnu::target("avx512f,avx512bw"), gnu::always_inline]] inline uint64_t exact_block_widest(
    const char* x, const char* y, const char* z, int64_t q, __m512i va, __m512i vb, __m512i vc)
{
    __mmask64 k = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(x + q), va);
    k = _mm512_mask_cmpeq_epi8_mask(k, _mm512_loadu_si512(y + q), vb);
    return _mm512_mask_cmpeq_epi8_mask(k, _mm512_loadu_si512(z + q), vc);
}

// exact_scan with AVX-512 for a range of 64 starts or more, in the steps of
// exact_scan_wide: where the range holds a step after them, the first 64
// starts, then from the first start whose byte at o1 begins a 64-byte line,
// 128 starts a step; then blocks of 64.
[[gnu::target("avx512f,avx512bw")]] Candidates exact_scan_widest(const char* big, int64_t p, int64_t last,
                                                                 const ExactLiteral& n)
{
    const __m512i va = _mm512_set1_epi8(n.text[n.o1]);
    const __m512i vb = _mm512_set1_epi8(n.text[n.o2]);
    const __m512i vc = _mm512_set1_epi8(n.text[n.o3]);
    const char* const x = big + n.o1;
    const char* const y = big + n.o2;
    const char* const z = big + n.o3;
    if (last - p >= 64 + 127) {
        const int64_t aligned = p + 64 - static_cast<int64_t>(reinterpret_cast<uintptr_t>(x + p) & 63);
        uint64_t mask = exact_block_widest(x, y, z, p, va, vb, vc);
        if (aligned - p < 64)
            mask &= (1ull << (aligned - p)) - 1;
        if (mask)
            return {mask, p, aligned};
        p = aligned;
        for (; p + 127 <= last; p += 128) {
            const uint64_t k0 = exact_block_widest(x, y, z, p, va, vb, vc);
            const uint64_t k1 = exact_block_widest(x, y, z, p + 64, va, vb, vc);
            if (!(k0 | k1)) [[likely]]
                continue;
            return k0 ? Candidates{k0, p, p + 64} : Candidates{k1, p + 64, p + 128};
        }
    }
    while (p <= last) {
        const int64_t q = p + 63 <= last ? p : last - 63;
        if (uint64_t mask = exact_block_widest(x, y, z, q, va, vb, vc) & (~0ull << (p - q)))
            return {mask, q, q + 64};
        p = q + 64;
    }
    return {0, 0, 0};
}
#endif

// The first block of starts from p to last that holds a candidate: two
// blocks of sixteen starts a step (AVX2's or AVX-512's scan where the
// processor has them, for 32 or 64 starts or more); the last starts are one
// more block that ends at last, less the starts already seen; fewer than
// sixteen are tested in one block of their bytes copied into room on the
// stack. Nothing outside [big + p, big + last + len) is read.
[[gnu::noinline]] Candidates exact_scan(const char* big, int64_t p, int64_t last, const ExactLiteral& n)
{
#if PRX_X86_VECTORS
    if (last - p >= 31) {
        const uint8_t level = vectors();
        if (last - p >= 63 && level >= VECTORS_AVX512)
            return exact_scan_widest(big, p, last, n);
        if (level >= VECTORS_AVX2)
            return exact_scan_wide(big, p, last, n);
    }
#endif
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(n.text[n.o1]);
    const __m128i vb = _mm_set1_epi8(n.text[n.o2]);
    const __m128i vc = _mm_set1_epi8(n.text[n.o3]);
    auto block = [&](const char* x, const char* y, const char* z) {
        __m128i hx = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)), va);
        __m128i hy = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y)), vb);
        __m128i hz = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(z)), vc);
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(hx, hy), hz)));
    };
    auto at = [&](int64_t q) { return block(big + q + n.o1, big + q + n.o2, big + q + n.o3); };
    if (last - p >= 15) {
        for (; p + 31 <= last; p += 32)
            if (uint64_t mask = at(p) | at(p + 16) << 16)
                return {mask, p, p + 32};
        while (p <= last) {
            const int64_t q = p + 15 <= last ? p : last - 15;
            if (uint64_t mask = at(q) & (0xFFFFu << (p - q)))
                return {mask, q, q + 16};
            p = q + 16;
        }
        return {0, 0, 0};
    }
    // Fewer than sixteen starts, as at the end of a short line: the bytes
    // the three tests read, from the lowest offset at p to the highest at
    // last, are copied into room (a literal whose tested bytes lie far
    // apart is left to the loop below).
    if (p <= last) {
        const int64_t lo = std::min({n.o1, n.o2, n.o3}), hi = std::max({n.o1, n.o2, n.o3});
        const int64_t count = last - p + 1;
        if (count + hi - lo <= 48) {
            alignas(16) char room[64] = {};
            std::memcpy(room, big + p + lo, static_cast<size_t>(count + hi - lo));
            const uint64_t mask =
                block(room + (n.o1 - lo), room + (n.o2 - lo), room + (n.o3 - lo)) & ((1u << count) - 1);
            return {mask, p, last + 1};
        }
    }
#endif
    for (; p <= last; p++)
        if (big[p + n.o1] == n.text[n.o1] && big[p + n.o2] == n.text[n.o2] && big[p + n.o3] == n.text[n.o3])
            return {1, p, p + 1};
    return {0, 0, 0};
}

// The leftmost start from `from` to last at which the exact literal n
// stands whole, or -1. A rare byte at o1 is found by the platform's byte
// search; should it prove common here (more than one hit in sixteen
// bytes), the vector scan takes the rest. With stop given, the search
// gives up once candidates that fail come more often than one in 32
// starts (after the first eight): it answers -1 with the first start not
// yet ruled out in *stop, for its caller's skip loop.
[[gnu::always_inline]] inline int64_t find_exact(const char* big, int64_t from, int64_t last, const ExactLiteral& n,
                                                 int64_t* stop)
{
    const uint8_t a = static_cast<uint8_t>(n.text[n.o1]);
    int64_t p = from;
    if (byte_frequency_table[a] < RARE_RANK) {
        int64_t hits = 0;
        while (p <= last) {
            const void* hit = std::memchr(big + p + n.o1, a, static_cast<size_t>(last - p + 1));
            if (!hit)
                return -1;
            const int64_t q = static_cast<const char*>(hit) - big - n.o1;
            if (big[q + n.o2] == n.text[n.o2] && bytes_equal(big + q, n.text, n.len))
                return q;
            p = q + 1;
            if (++hits > 16 && hits * 16 > p - from)
                break;
        }
    }
    const int64_t scan_from = p;
    int64_t misses = 0;
    while (p <= last) {
        const Candidates c = exact_scan(big, p, last, n);
        for (uint64_t mask = c.mask; mask; mask &= mask - 1) {
            const int64_t at = c.at + std::countr_zero(mask);
            if (bytes_equal(big + at, n.text, n.len))
                return at;
            if (stop && ++misses > 8 && misses * 32 > at + 1 - scan_from) {
                *stop = at + 1;
                return -1;
            }
        }
        if (!c.mask)
            return -1;
        p = c.next;
    }
    return -1;
}

}  // namespace

bool search_plain_rare(uint8_t c) { return byte_frequency_table[c] < RARE_RANK; }

bool class_nibbles_make(const uint8_t* bitmap, re_class_nibbles* t)
{
    // Row h, the members whose high nibble is h, is the bitmap's bytes 2h
    // and 2h + 1 (bit l for low nibble l). Each different row gets a bit of
    // its own, set in hi for the rows that hold it and in lo for the low
    // nibbles it holds.
    uint16_t rows[8];
    int32_t count = 0;
    uint8_t hi[16] = {};
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i empty = _mm_packs_epi16(
        _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bitmap)), zero),
        _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bitmap + 16)), zero));
    const uint32_t nonempty = ~static_cast<uint32_t>(_mm_movemask_epi8(empty)) & 0xFFFFu;
#else
    uint32_t nonempty = 0;
    for (int32_t h = 0; h < 16; h++)
        nonempty |= static_cast<uint32_t>((bitmap[2 * h] | bitmap[2 * h + 1]) != 0) << h;
#endif
    for (uint32_t left = nonempty; left; left &= left - 1) {
        const int32_t h = __builtin_ctz(left);
        const uint16_t row = static_cast<uint16_t>(bitmap[2 * h] | bitmap[2 * h + 1] << 8);
        int32_t bit = 0;
        while (bit < count && rows[bit] != row)
            bit++;
        if (bit == count) {
            if (count == 8)
                return false;
            rows[count++] = row;
        }
        hi[h] = static_cast<uint8_t>(1u << bit);
    }
    std::memcpy(t->hi, hi, sizeof hi);
#if defined(__SSE2__)
    // Lane l of a row's mask is all ones where the row holds bit l.
    const __m128i select = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    __m128i lo = _mm_setzero_si128();
    for (int32_t bit = 0; bit < count; bit++) {
        const __m128i bytes = _mm_unpacklo_epi64(_mm_set1_epi8(static_cast<char>(rows[bit] & 0xFF)),
                                                 _mm_set1_epi8(static_cast<char>(rows[bit] >> 8)));
        const __m128i held = _mm_cmpeq_epi8(_mm_and_si128(bytes, select), select);
        lo = _mm_or_si128(lo, _mm_and_si128(held, _mm_set1_epi8(static_cast<char>(1u << bit))));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t->lo), lo);
#else
    std::memset(t->lo, 0, sizeof t->lo);
    for (int32_t bit = 0; bit < count; bit++)
        for (uint32_t l = rows[bit]; l; l &= l - 1)
            t->lo[__builtin_ctz(l)] |= static_cast<uint8_t>(1u << bit);
#endif
    return true;
}

void search_vector_level_cap(int32_t beyond_sse2)
{
#if PRX_X86_VECTORS
    const int32_t level = VECTORS_SSE2 + (beyond_sse2 < 0 ? 0 : beyond_sse2);
    vectors_cap.store(static_cast<uint8_t>(level < VECTORS_AVX512 ? level : VECTORS_AVX512), std::memory_order_relaxed);
    vectors_asked();
#else
    (void)beyond_sse2;
#endif
}

int64_t find_byte_pair(const char* big, int64_t from, int64_t last, int64_t o1, uint8_t a1, uint8_t a2, int64_t o2,
                       uint8_t b1, uint8_t b2)
{
    return next_byte_pair(big, from, last, o1, a1, a2, o2, b1, b2);
}

namespace {

// Whether literal l of the set stands whole at q (q + its length <= end).
inline bool set_literal_at(const re_accel* a, const re_set_literal& l, const uint8_t* big, int64_t q, int64_t end,
                           const uint8_t* fold)
{
    if (q + l.length > end)
        return false;
    const uint8_t* t = reinterpret_cast<const uint8_t*>(a->text + l.text);
    const uint8_t* x = big + q;
    if (!l.fold)
        return std::memcmp(x, t, static_cast<size_t>(l.length)) == 0;
    for (int32_t i = 0; i < l.length; i++)
        if (x[i] != t[i] && fold[x[i]] != t[i])
            return false;
    return true;
}

// Whether some literal of the set stands whole at q.
inline bool set_any_at(const re_accel* a, const uint8_t* big, int64_t q, int64_t end, const uint8_t* fold)
{
    for (int32_t i = 0; i < a->set_count; i++) {
        const re_set_literal& l = a->set[i];
        if (q + l.length > end)
            continue;
        uint8_t x = big[q + l.o1], y = big[q + l.o2];
        if ((x == l.a1 || x == l.a2) && (y == l.b1 || y == l.b2) && set_literal_at(a, l, big, q, end, fold))
            return true;
    }
    return false;
}

}  // namespace

int64_t find_literal_set_pairs(const char* bigc, int64_t from, int64_t end, const re_accel* a, const uint8_t* fold)
{
    const uint8_t* big = reinterpret_cast<const uint8_t*>(bigc);
    int64_t q = from;
#if defined(__SSE2__)
    // Lane i of the mask is position q + i: a literal's pair bytes both
    // stand at their offsets from it. Every load stays before end.
    const int64_t block_last = end - 16 - a->set_reach;
    const int32_t n = a->set_count;
    __m128i va1[RE_SET_LITERALS], va2[RE_SET_LITERALS], vb1[RE_SET_LITERALS], vb2[RE_SET_LITERALS];
    for (int32_t i = 0; i < n; i++) {
        va1[i] = _mm_set1_epi8(static_cast<char>(a->set[i].a1));
        va2[i] = _mm_set1_epi8(static_cast<char>(a->set[i].a2));
        vb1[i] = _mm_set1_epi8(static_cast<char>(a->set[i].b1));
        vb2[i] = _mm_set1_epi8(static_cast<char>(a->set[i].b2));
    }
    auto block = [&](int64_t b) {
        __m128i any = _mm_setzero_si128();
        for (int32_t i = 0; i < n; i++) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(big + b + a->set[i].o1));
            __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(big + b + a->set[i].o2));
            __m128i hx = _mm_or_si128(_mm_cmpeq_epi8(x, va1[i]), _mm_cmpeq_epi8(x, va2[i]));
            __m128i hy = _mm_or_si128(_mm_cmpeq_epi8(y, vb1[i]), _mm_cmpeq_epi8(y, vb2[i]));
            any = _mm_or_si128(any, _mm_and_si128(hx, hy));
        }
        return static_cast<uint32_t>(_mm_movemask_epi8(any));
    };
    // The candidates of a block, lowest first; mask bit i is b + i.
    auto candidates = [&](int64_t b, uint32_t mask) -> int64_t {
        for (; mask; mask &= mask - 1)
            if (int64_t at = b + __builtin_ctz(mask); set_any_at(a, big, at, end, fold))
                return at;
        return -1;
    };
    if (q <= block_last) {
        for (; q <= block_last; q += 16)
            if (int64_t at = candidates(q, block(q)); at >= 0)
                return at;
        // The positions up to block_last + 15 in one more block that ends
        // where the last one may, less those already seen; only the last
        // few are left to the loop below.
        if (q < block_last + 16) {
            if (int64_t at = candidates(block_last, block(block_last) & (0xFFFFu << (q - block_last))); at >= 0)
                return at;
            q = block_last + 16;
        }
    }
#endif
    // The last positions one at a time; set_any_at reads a literal's pair
    // only where the literal fits.
    for (; q < end; q++)
        if (set_any_at(a, big, q, end, fold))
            return q;
    return -1;
}

namespace {

// One literal of a: the starts where its pair stands, as find_byte_pair
// finds them (the platform's byte search for a rare exact byte), each
// compared whole.
[[gnu::noinline]] int64_t find_one_literal(const uint8_t* big, int64_t from, int64_t end, const re_accel* a,
                                           const re_set_literal& l, const uint8_t* fold)
{
    const int64_t last = end - l.length;
    const char* b = reinterpret_cast<const char*>(big);
    for (int64_t q = from; q <= last; q++) {
        q = next_byte_pair(b, q, last, l.o1, l.a1, l.a2, l.o2, l.b1, l.b2);
        if (q < 0)
            return -1;
        if (set_literal_at(a, l, big, q, end, fold))
            return q;
    }
    return -1;
}

// One exact literal of a, of three bytes or more: as find_exact finds it.
[[gnu::noinline]] int64_t find_exact_literal(const uint8_t* big, int64_t from, int64_t end, const re_accel* a,
                                             const re_set_literal& l)
{
    const int64_t last = end - l.length;
    if (from > last)
        return -1;
    return find_exact(reinterpret_cast<const char*>(big), from, last,
                      ExactLiteral{a->text + l.text, l.length, l.o1, l.o2, l.length - 1 - l.o3_back}, nullptr);
}

// One literal of a, by the road that fits it.
inline int64_t find_literal(const uint8_t* big, int64_t from, int64_t end, const re_accel* a, const re_set_literal& l,
                            const uint8_t* fold)
{
    return l.fold || l.length < 3 ? find_one_literal(big, from, end, a, l, fold) : find_exact_literal(big, from, end, a, l);
}


#if PRX_X86_VECTORS
// Lane i of the result holds the bits of the literals whose first K bytes
// may stand at p + i, by the nibble tables (lo[j], hi[j] for byte j): a
// superset of the literals that do, never missing one.
template <int32_t K>
[[gnu::target("ssse3"), gnu::always_inline]] inline __m128i nibble_block(const uint8_t* p, const __m128i* lo,
                                                                          const __m128i* hi)
{
    const __m128i low4 = _mm_set1_epi8(0x0F);
    __m128i m = _mm_set1_epi8(-1);
    for (int32_t j = 0; j < K; j++) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
        __m128i l = _mm_shuffle_epi8(lo[j], _mm_and_si128(x, low4));
        __m128i h = _mm_shuffle_epi8(hi[j], _mm_and_si128(_mm_srli_epi16(x, 4), low4));
        m = _mm_and_si128(m, _mm_and_si128(l, h));
    }
    return m;
}

// The run of t's class from scan (class_nibble_run): a class's tables are
// a set's of one one-byte literal, its lanes the bytes in the class.
[[gnu::target("ssse3")]] const char* class_nibble_run_ssse3(const char* scan, const char* limit,
                                                            const re_class_nibbles* t)
{
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t->lo));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t->hi));
    const __m128i zero = _mm_setzero_si128();
    for (; limit - scan >= 16; scan += 16) {
        __m128i m = nibble_block<1>(reinterpret_cast<const uint8_t*>(scan), &lo, &hi);
        if (uint32_t out = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(m, zero))))
            return scan + __builtin_ctz(out);
    }
    return scan;
}

// The first lane of a block at q among those in lanes whose literal bits
// name a literal that stands whole at q + lane before end, or -1.
[[gnu::target("ssse3")]] int64_t nibble_hits(const uint8_t* big, int64_t q, int64_t end, __m128i m, uint32_t lanes,
                                             const re_accel* a, const uint8_t* fold)
{
    alignas(16) uint8_t bits[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bits), m);
    for (; lanes; lanes &= lanes - 1) {
        int32_t lane = __builtin_ctz(lanes);
        for (uint32_t b = bits[lane]; b; b &= b - 1)
            if (set_literal_at(a, a->set[__builtin_ctz(b)], big, q + lane, end, fold))
                return q + lane;
    }
    return -1;
}

// find_literal_set with SSSE3: the candidates of sixteen positions at a
// time from the nibble tables of the literals' first K bytes, whatever
// the count of literals, each compared whole. Every load stays in
// [big + from, big + end): the last positions are taken by one block that
// ends at the last place K bytes fit, less the positions already seen, and
// a range too short for a block is copied into one.
template <int32_t K>
[[gnu::target("ssse3"), gnu::noinline]] int64_t nibble_search(const uint8_t* big, int64_t from, int64_t end, const re_accel* a,
                                               const uint8_t* fold)
{
    __m128i lo[K], hi[K];
    for (int32_t j = 0; j < K; j++) {
        lo[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a->set_nibbles[2 * j]));
        hi[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a->set_nibbles[2 * j + 1]));
    }
    const __m128i zero = _mm_setzero_si128();
    // Bit i: lane i names some literal.
    auto lanes_of = [](__m128i m, __m128i z) {
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(m, z))) ^ 0xFFFFu;
    };
    int64_t q = from;
    const int64_t block_last = end - 16 - (K - 1);  // the last block start whose loads end before end
    if (q > block_last) {
        // Positions q .. end - K, fewer than sixteen.
        const int64_t n = end - K - q + 1;
        if (n <= 0)
            return -1;
        alignas(16) uint8_t room[32] = {};
        std::memcpy(room, big + q, static_cast<size_t>(end - q));
        __m128i m = nibble_block<K>(room, lo, hi);
        uint32_t lanes = lanes_of(m, zero) & ((1u << n) - 1);
        return lanes ? nibble_hits(big, q, end, m, lanes, a, fold) : -1;
    }
    while (q <= block_last) {
        // The blocks up to the next with a candidate, in a loop that calls
        // nothing, so that the tables stay in registers.
        __m128i m;
        uint32_t lanes = 0;
        for (; q <= block_last; q += 16) {
            m = nibble_block<K>(big + q, lo, hi);
            if ((lanes = lanes_of(m, zero)))
                break;
        }
        if (!lanes)
            break;
        if (int64_t at = nibble_hits(big, q, end, m, lanes, a, fold); at >= 0)
            return at;
        q += 16;
    }
    if (q < block_last + 16) {
        __m128i m = nibble_block<K>(big + block_last, lo, hi);
        if (uint32_t lanes = lanes_of(m, zero) & (0xFFFFu << (q - block_last)))
            return nibble_hits(big, block_last, end, m, lanes, a, fold);
    }
    return -1;
}
#endif

}  // namespace

const char* class_nibble_run(const char* scan, const char* limit, const re_class_nibbles* t)
{
#if PRX_X86_VECTORS
    if (vectors() >= VECTORS_SSSE3)
        return class_nibble_run_ssse3(scan, limit, t);
#endif
    (void)scan;
    (void)limit;
    (void)t;
    return nullptr;
}

int64_t find_literal_set(const char* bigc, int64_t from, int64_t end, const re_accel* a, const uint8_t* fold)
{
    const uint8_t* big = reinterpret_cast<const uint8_t*>(bigc);
    if (a->set_count == 1)
        return find_literal(big, from, end, a, a->set[0], fold);
#if PRX_X86_VECTORS
    if (!a->set_pairs && vectors() >= VECTORS_SSSE3) {
        switch (a->set_prefix) {
        case 1: return nibble_search<1>(big, from, end, a, fold);
        case 2: return nibble_search<2>(big, from, end, a, fold);
        default: return nibble_search<3>(big, from, end, a, fold);
        }
    }
#endif
    return find_literal_set_pairs(bigc, from, end, a, fold);
}

int64_t find_accel_literal(const char* big, int64_t from, int64_t end, const re_accel* a, const re_set_literal& l,
                           const uint8_t* fold)
{
    return find_literal(reinterpret_cast<const uint8_t*>(big), from, end, a, l, fold);
}

namespace {

// The first byte value from c on whose bit in bitmap is set (set true) or
// clear (set false); 256 when there is none.
uint32_t first_bit_from(const uint8_t* bitmap, uint32_t c, bool set)
{
    while (c < 256) {
        uint64_t w = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&w, bitmap + (c >> 6) * 8, 8);
        } else {
            for (uint32_t k = 0; k < 8; k++)
                w |= static_cast<uint64_t>(bitmap[(c >> 6) * 8 + k]) << (8 * k);
        }
        if (!set)
            w = ~w;
        w &= ~0ull << (c & 63);
        if (w)
            return (c & ~63u) + static_cast<uint32_t>(std::countr_zero(w));
        c = (c & ~63u) + 64;
    }
    return 256;
}

}  // namespace

bool byte_ranges_of(const uint8_t* bitmap, ByteRanges* r)
{
    r->count = 0;
    r->exact = true;
    for (uint32_t c = first_bit_from(bitmap, 0, true); c < 256; c = first_bit_from(bitmap, c, true)) {
        uint32_t end = first_bit_from(bitmap, c, false);
        if (r->count == 3)
            return false;
        r->lo[r->count] = static_cast<uint8_t>(c);
        r->span[r->count] = static_cast<uint8_t>(end - 1 - c);
        r->exact &= end - 1 == c;
        r->count++;
        c = end;
    }
    return r->count > 0;
}

namespace {

// find_byte_ranges for a count known when compiled, so that the ranges
// stay in registers through the loop; Exact: every range is one byte,
// which a comparison tests. Each apart, so that each keeps to the
// registers it needs.
template <int32_t Count, bool Exact>
[[gnu::noinline]] const char* find_in_ranges(const char* p, const char* to, const ByteRanges* r, bool want)
{
#if defined(__SSE2__)
    __m128i lo[Count], span[Count];
    for (int32_t i = 0; i < Count; i++) {
        lo[i] = _mm_set1_epi8(static_cast<char>(r->lo[i]));
        span[i] = _mm_set1_epi8(static_cast<char>(r->span[i]));
    }
    const uint32_t flip = want ? 0 : 0xFFFF;
    // Bit i: the byte at q + i is one sought.
    auto sixteen = [&](const char* q) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        auto in_range = [&](int32_t i) {
            if constexpr (Exact)
                return _mm_cmpeq_epi8(x, lo[i]);
            __m128i d = _mm_sub_epi8(x, lo[i]);
            return _mm_cmpeq_epi8(_mm_min_epu8(d, span[i]), d);
        };
        __m128i hit = in_range(0);
        for (int32_t i = 1; i < Count; i++)
            hit = _mm_or_si128(hit, in_range(i));
        return static_cast<uint32_t>(_mm_movemask_epi8(hit)) ^ flip;
    };
    if (to - p >= 16) {
        for (; to - p >= 16; p += 16)
            if (uint32_t mask = sixteen(p))
                return p + __builtin_ctz(mask);
        // The last bytes: the sixteen that end at to, less those already
        // seen.
        if (p < to) {
            const char* q = to - 16;
            uint32_t mask = sixteen(q) & (0xFFFFu << (p - q));
            return mask ? q + __builtin_ctz(mask) : to;
        }
        return to;
    }
#endif
    for (; p < to; p++) {
        uint8_t c = static_cast<uint8_t>(*p);
        bool in = false;
        for (int32_t i = 0; i < Count; i++)
            in |= static_cast<uint8_t>(c - r->lo[i]) <= r->span[i];
        if (in == want)
            return p;
    }
    return to;
}

}  // namespace

const char* find_byte_ranges(const char* p, const char* to, const ByteRanges* r, bool want)
{
    switch (r->count) {
    case 0: return want ? to : p;
    case 1: return r->exact ? find_in_ranges<1, true>(p, to, r, want) : find_in_ranges<1, false>(p, to, r, want);
    case 2: return r->exact ? find_in_ranges<2, true>(p, to, r, want) : find_in_ranges<2, false>(p, to, r, want);
    default: return r->exact ? find_in_ranges<3, true>(p, to, r, want) : find_in_ranges<3, false>(p, to, r, want);
    }
}

void rare_byte_pair(const uint8_t* s, int64_t len, const uint8_t* fold, int64_t* o1, int64_t* o2)
{
    auto rarity = [&](int64_t i) {
        uint8_t f = byte_frequency_table[s[i]];
        if (fold) {
            uint8_t g = byte_frequency_table[fold[s[i]]];
            f = g > f ? g : f;  // either case may stand there: the commoner counts
        }
        return f;
    };
    // Each offset's rarity is looked up once; the two rarest so far keep
    // theirs, and the earlier offset wins a tie.
    int64_t best = 0, second = 0;
    uint8_t best_rarity = len > 0 ? rarity(0) : 0, second_rarity = best_rarity;
    if (len > 1) {
        second = 1;
        second_rarity = rarity(1);
        if (second_rarity < best_rarity) {
            std::swap(best, second);
            std::swap(best_rarity, second_rarity);
        }
    }
    for (int64_t i = 2; i < len; i++) {
        uint8_t r = rarity(i);
        if (r < best_rarity) {
            second = best;
            second_rarity = best_rarity;
            best = i;
            best_rarity = r;
        } else if (r < second_rarity) {
            second = i;
            second_rarity = r;
        }
    }
    *o1 = best;
    *o2 = second;
}

const char* mem_find(PERLGCB*, const char* big, const char* bend, const char* little, const char* lend)
{
    int64_t len = lend - little;
    if (len <= 0)
        return big;
    if (len > bend - big)
        return nullptr;
    const char* last = bend - len;
    for (const char* p = big; p <= last; p++) {
        p = static_cast<const char*>(std::memchr(p, *little, static_cast<size_t>(last - p + 1)));
        if (!p)
            return nullptr;
        if (bytes_equal(p + 1, little + 1, len - 1))
            return p;
    }
    return nullptr;
}

const char* mem_find_last(PERLGCB*, const char* big, const char* bend, const char* little, const char* lend)
{
    int64_t len = lend - little;
    if (len <= 0)
        return bend;
    if (len > bend - big)
        return nullptr;
    for (const char* p = bend - len; p >= big; p--) {
        if (*p == *little && bytes_equal(p + 1, little + 1, len - 1))
            return p;
    }
    return nullptr;
}

namespace {

// Bit of the flags byte after a search string's text: its skip table is
// still to be filled (boyer_moore_prepare_lazily), by the first search
// that needs it. Never among the compile flags stored there.
constexpr uint8_t BM_TABLE_PENDING = 0x80;

// The skip table of the string s of len bytes (len > 2), after its text:
// for each byte its distance from the end of its last occurrence among
// the last m bytes (m the length, at most 255), or m; the last byte gets 0.
void fill_skip_table(char* s, uint64_t len)
{
    uint32_t m = len > 255 ? 255 : static_cast<uint32_t>(len);
    uint8_t* table = reinterpret_cast<uint8_t*>(s + len + 2);
    std::memset(table, static_cast<int>(m), 256);
    const uint8_t* end = reinterpret_cast<const uint8_t*>(s + len);
    for (uint32_t i = 0; i < m; i++) {
        uint8_t b = end[-1 - static_cast<int64_t>(i)];
        if (table[b] == m)
            table[b] = static_cast<uint8_t>(i);
    }
}

// The skip table of a string prepared lazily, filled by the first search
// that falls back to it: out of line, so that the searches set nothing up
// for it. s is the string's own buffer, which its value lets the search
// write.
[[gnu::noinline, gnu::cold]] void fill_pending_table(char* s, uint64_t len)
{
    fill_skip_table(s, len);
    s[len + 1] = static_cast<char>(s[len + 1] & ~BM_TABLE_PENDING);
}

}  // namespace

void boyer_moore_compile(PERLGCB* gcb, SV* sv, uint32_t flags, bool lazily)
{
    uint64_t len = bm_body(sv)->cur;
    if (len == 0)
        return;
    // The rarest byte: the first of the rarest, which is also the first of
    // the pair below.
    uint64_t rare_at = 0;
    if (len > 2) {
        char* s = bm_body(sv)->pv;
        s[len + 1] = static_cast<char>(flags & 0xFF);
        if (lazily)
            s[len + 1] = static_cast<char>(s[len + 1] | BM_TABLE_PENDING);
        else
            fill_skip_table(s, len);
        // The pair the search looks for first, chosen once here.
        int64_t o1 = 0, o2 = 0;
        rare_byte_pair(reinterpret_cast<const uint8_t*>(s), static_cast<int64_t>(len), nullptr, &o1, &o2);
        BmPair pair{static_cast<uint32_t>(o1), static_cast<uint32_t>(o2),
                    static_cast<uint32_t>(rare_byte_third(static_cast<int64_t>(len), o1, o2))};
        std::memcpy(s + len + 2 + 256, &pair, sizeof pair);
        rare_at = static_cast<uint64_t>(o1);
    } else {
        const uint8_t* s = reinterpret_cast<const uint8_t*>(bm_body(sv)->pv);
        for (uint64_t i = 1; i < len; i++) {
            if (byte_frequency_table[s[i]] < byte_frequency_table[s[rare_at]])
                rare_at = i;
        }
    }
    sv->flags |= SVf_VALID;

    const uint8_t* s = reinterpret_cast<const uint8_t*>(bm_body(sv)->pv);
    PVBM* body = bm_body(sv);
    body->rare = s[rare_at];
    body->previous = static_cast<uint16_t>(rare_at);
    body->useful = 100;
    if (flags & BM_TAIL_FLAGS)
        sv->flags |= SVf_TAIL;
    if (gcb->debug_flags & DEBUG_RE_TRACE)
        re_trace_to(PRX_STDOUT, "rarest char %c at %d\n", static_cast<int>(body->rare), static_cast<int>(rare_at));
}

void boyer_moore_make(PERLGCB* gcb, SV** slot, const char* text, uint64_t len, uint32_t flags)
{
    SV* sv = sv_new_undef(gcb, 0);
    *slot = sv;
    sv_upgrade_body(gcb, sv, SVt_PVBM);
    // A buffer of the text, its newline, the NUL and the tables.
    uint64_t n = len + ((flags & BM_TAIL_FLAGS) ? 1 : 0);
    re_door.set_fresh_bytes(gcb, sv, text, len, n > 2 ? n + BM_TABLE_ROOM : n + 1);
    if (n > len) {
        char* pv = bm_body(sv)->pv;
        pv[len] = '\n';
        pv[n] = 0;
        bm_body(sv)->cur = n;
    }
    boyer_moore_compile(gcb, sv, flags, true);
}

namespace {

// The search of boyer_moore_search once its cases have passed the string
// on (boyer_moore_search_long): one body, expanded in both.
[[gnu::always_inline]] inline char* search_long(char* big, char* bend, const char* needle, int64_t len)
{
    const int64_t have = bend - big;
    const uint8_t* table = reinterpret_cast<const uint8_t*>(needle + len + 2);
    int64_t pos = len - 1;  // haystack offset aligned with the needle's last byte

    // The pair scan: candidates are the starts where the needle's two
    // rarest bytes and a third stand at their offsets, found many starts at
    // a time and compared whole in turn, so the first that compares equal
    // is the leftmost match. When candidates turn out to be common here
    // (many close together) the skip loop below takes over.
    {
        BmPair pair;
        std::memcpy(&pair, needle + len + 2 + 256, sizeof pair);
        const int64_t last = have - len;  // last start
        int64_t stop = -1;
        const int64_t start = find_exact(big, 0, last, ExactLiteral{needle, len, pair.o1, pair.o2, pair.o3}, &stop);
        if (start >= 0)
            return big + start;
        if (stop < 0) {
            // Every start is ruled out. The skip loop would end exactly at
            // the end whenever the subject ends in the needle without its
            // newline (no skip passes the end there), so the tail check
            // below gives what it would.
            pos = have;
        } else {
            int64_t resume = stop + (len - 1);
            pos = resume > pos ? resume : pos;
        }
    }

    if (pos < have && (needle[len + 1] & BM_TABLE_PENDING)) [[unlikely]]
        fill_pending_table(const_cast<char*>(needle), static_cast<uint64_t>(len));
    while (pos < have) {
        uint8_t skip = table[static_cast<uint8_t>(big[pos])];
        if (skip) {
            pos += skip;
            continue;
        }
        // big[pos] is the needle's last byte: compare the bytes before it.
        int64_t k = len - 1;
        while (k > 0 && needle[k - 1] == big[pos - len + k])
            k--;
        if (k == 0)
            return big + pos - (len - 1);
        pos++;
    }
    if (pos == have && (needle[len + 1] & BM_TAIL_FLAGS))
        return tail_at_end(big, bend, needle, len);
    return nullptr;
}

}  // namespace

char* boyer_moore_search(PERLGCB* gcb, char* big, char* bend, SV* little, uint32_t flags)
{
    PVBM* lb = bm_body(little);
    const char* needle = lb->pv;
    const int64_t len = static_cast<int64_t>(lb->cur);
    bool tail = (little->flags & SVf_TAIL) != 0;
    bool anchored_tail = tail && !(flags & BM_MULTILINE);
    int64_t have = bend - big;

    if (have < len) {
        if (tail && have == len - 1 && bytes_equal(big, needle, len - 1))
            return big;
        return nullptr;
    }
    if (len == 0)
        return big;
    if (len == 1) {
        if (anchored_tail)
            return bend[-1] == '\n' ? bend - 1 : bend;
        char* p = static_cast<char*>(std::memchr(big, *needle, static_cast<size_t>(have)));
        if (p)
            return p;
        return tail ? bend : nullptr;
    }
    if (len == 2) {
        char c1 = needle[0];
        char c2 = needle[1];
        if (anchored_tail) {
            if (bend[-2] == c1 && bend[-1] == '\n')
                return bend - 2;
            if (bend[-1] == c1)
                return bend - 1;
            return nullptr;
        }
        int64_t at = find_byte_pair(big, 0, have - 2, 0, static_cast<uint8_t>(c1), static_cast<uint8_t>(c1), 1,
                                    static_cast<uint8_t>(c2), static_cast<uint8_t>(c2));
        if (at >= 0)
            return big + at;
        if (tail && bend[-1] == c1)
            return bend - 1;
        return nullptr;
    }
    if (anchored_tail) {
        if (bend[-1] == '\n' && bytes_equal(bend - len, needle, len))
            return bend - len;
        if (bytes_equal(bend - (len - 1), needle, len - 1))
            return bend - (len - 1);
        return nullptr;
    }
    if (sv_type(little) != SVt_PVBM || !(little->flags & SVf_VALID)) {
        char* found = const_cast<char*>(mem_find(gcb, big, bend, needle, needle + len));
        if (!found && tail)
            return tail_at_end(big, bend, needle, len);
        return found;
    }
    return search_long(big, bend, needle, len);
}

char* boyer_moore_search_value(PERLGCB* gcb, char* big, char* bend, SV* little, const char* text, uint64_t len)
{
    if (little->flags & SVf_POK)
        return boyer_moore_search(gcb, big, bend, little, 0);
    // Its text is a conversion, with no table or tail mark of its own.
    return const_cast<char*>(mem_find(gcb, big, bend, text, text + len));
}

char* boyer_moore_search_long(char* big, char* bend, const char* needle, int64_t len)
{
    return search_long(big, bend, needle, len);
}

char* study_find(PERLGCB* gcb, SV* big, SV* little, int32_t start_shift, int32_t end_shift, int32_t* old_pos,
                 int32_t last)
{
    PVBM* lb = bm_body(little);
    const char* needle = lb->pv;
    int64_t nlen = static_cast<int64_t>(lb->cur);
    int32_t rare_at = lb->previous;
    const int32_t* next = gcb->study_next;
    char* hay = static_cast<PV*>(big->any)->pv;
    int64_t hlen = static_cast<int64_t>(static_cast<PV*>(big->any)->cur);

    int64_t pos;
    bool found_start;
    if (*old_pos == -1) {
        pos = gcb->study_first[lb->rare];
        found_start = pos >= 0;
    } else {
        pos = *old_pos + next[*old_pos];
        found_start = pos != 0;
    }

    bool to_tail = false;
    if (found_start) {
        int64_t stop = hlen - end_shift - (nlen - 1 - rare_at);
        int64_t from = static_cast<int64_t>(rare_at) + start_shift;
        if (from > stop) {
            if (from != stop + 1)
                return nullptr;
            to_tail = true;
        } else {
            while (pos < from) {
                pos += next[pos];
                if (pos == 0) {
                    found_start = false;
                    break;
                }
            }
        }
        if (found_start && !to_tail) {
            bool found = false;
            do {
                if (pos >= stop)
                    break;
                if (bytes_equal(hay + pos - rare_at, needle, nlen)) {
                    *old_pos = static_cast<int32_t>(pos);
                    if (!last)
                        return hay + pos - rare_at;
                    found = true;
                }
                pos += next[pos];
            } while (pos != 0);
            if (last && found)
                return hay + *old_pos - rare_at;
            to_tail = true;
        }
    }
    if (!found_start) {
        // The rare byte does not occur (again): only a newline that ends the
        // needle can still match as the tail.
        if (!(lb->rare == '\n' && rare_at == nlen - 1))
            return nullptr;
    }

    if (!(little->flags & SVf_TAIL) || end_shift > 0)
        return nullptr;
    return tail_at_end(hay, hay + hlen, needle, nlen);
}

int32_t mem_casecmp(PERLGCB* gcb, const char* a, const char* b, int32_t len)
{
    const uint8_t* fold = gcb->fold_table;
    const uint8_t* x = reinterpret_cast<const uint8_t*>(a);
    const uint8_t* y = reinterpret_cast<const uint8_t*>(b);
    for (int32_t i = 0; i < len; i++) {
        if (x[i] != y[i] && x[i] != fold[y[i]])
            return 1;
    }
    return 0;
}
