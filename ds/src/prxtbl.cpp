// The constant tables each interpreter copies into its table block, and
// init_table_block, which makes the copies.
#include "prxtbl.h"

#include <array>
#include <cstring>

#include "prxmg.h"
#include "prxop.h"
#include "prxpool.h"

// ---- op tables ------------------------------------------------------------

constinit const op_run_fn op_run_function_defaults[OP_max] = {
#define PRX_OP(e, name, desc, pp, ck, args) pp,
#include "prxop.def"
#undef PRX_OP
};

// Every op table expands the same rows of prxop.def and keeps one column, so a row's position is
// the index into all of them. A row added or moved there shifts the tables together.
constinit const op_check_fn op_check_defaults[OP_max] = {
#define PRX_OP(e, name, desc, pp, ck, args) ck,
#include "prxop.def"
#undef PRX_OP
};

// The entries are pointers: the interpreters' copies duplicate the pointers, while the text itself
// is shared.
constinit const char* const op_name_defaults[OP_max] = {
#define PRX_OP(e, name, desc, pp, ck, args) name,
#include "prxop.def"
#undef PRX_OP
};

constinit const char* const op_desc_defaults[OP_max] = {
#define PRX_OP(e, name, desc, pp, ck, args) desc,
#include "prxop.def"
#undef PRX_OP
};

constinit const uint32_t op_args_defaults[OP_max] = {
#define PRX_OP(e, name, desc, pp, ck, args) args,
#include "prxop.def"
#undef PRX_OP
};

// ---- signals ----------------------------------------------------------------

constinit const char* const signal_name_defaults[SIGNAL_TABLE_SIZE] = {
    "ZERO", "NUM01", "INT", "QUIT", "ILL", "NUM05", "NUM06", "NUM07", "FPE", "KILL",
    "NUM10", "SEGV", "NUM12", "PIPE", "ALRM", "TERM", "NUM16", "NUM17", "NUM18", "NUM19",
    "CHLD", "BREAK", "ABRT", "STOP", "NUM24", "CONT", "CLD", nullptr,
};

// Runs parallel to the names: up to index 25 the number equals the index, then "CLD" at 26 repeats
// 20, the number of "CHLD". The last 0 pairs with the null name.
constinit const uint32_t signal_number_defaults[SIGNAL_TABLE_SIZE] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
    20, 21, 22, 23, 24, 25, 20, 0,
};

// ---- case swap ----------------------------------------------------------------

namespace {

// Swaps case for ASCII letters only: 'A' (65) gives 97, 'z' (122) gives 90, and '[' or any byte
// from 128 up maps to itself.
constexpr std::array<uint8_t, 256> make_case_swap()
{
    std::array<uint8_t, 256> t{};
    // The counter is an int because an 8-bit one would wrap at 255 and never end the loop.
    for (int b = 0; b < 256; b++) {
        if (b >= 'A' && b <= 'Z')
            t[b] = static_cast<uint8_t>(b + ('a' - 'A'));
        else if (b >= 'a' && b <= 'z')
            t[b] = static_cast<uint8_t>(b - ('a' - 'A'));
        else
            t[b] = static_cast<uint8_t>(b);
    }
    return t;
}

constexpr std::array<uint8_t, 256> case_swap = make_case_swap();

}  // namespace

// A built-in array can't be initialised from a std::array, so the elements are spelled out,
// sixteen rows of sixteen.
constinit const uint8_t case_swap_defaults[256] = {
#define R16(i) case_swap[i], case_swap[i + 1], case_swap[i + 2], case_swap[i + 3], case_swap[i + 4], \
    case_swap[i + 5], case_swap[i + 6], case_swap[i + 7], case_swap[i + 8], case_swap[i + 9],           \
    case_swap[i + 10], case_swap[i + 11], case_swap[i + 12], case_swap[i + 13], case_swap[i + 14],     \
    case_swap[i + 15]
    R16(0), R16(16), R16(32), R16(48), R16(64), R16(80), R16(96), R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240),
#undef R16
};

// ---- magic method tables --------------------------------------------------------

constinit const magic_method_table magic_table_defaults[MAGIC_VTBL_COUNT] = {
#define PRX_MGVTBL(row, dump, g, s, l, c, f) {.get = g, .set = s, .len = l, .clear = c, .free = f},
#include "prxmg.def"
#undef PRX_MGVTBL
};

// ---- the block --------------------------------------------------------------------

namespace {

// The parts of the block in order; the sizes add up to TABLE_BLOCK_SIZE.
constexpr uint64_t RUN_BYTES = sizeof op_run_function_defaults;
// Sizes are taken from the source arrays, so they follow the op count and can't drift from what is
// copied.
constexpr uint64_t CHECK_BYTES = sizeof op_check_defaults;
constexpr uint64_t NAME_BYTES = sizeof op_name_defaults;
constexpr uint64_t DESC_BYTES = sizeof op_desc_defaults;
constexpr uint64_t SIGNAME_BYTES = sizeof signal_name_defaults;
constexpr uint64_t ARGS_BYTES = sizeof op_args_defaults;
constexpr uint64_t SIGNUM_BYTES = sizeof signal_number_defaults;
constexpr uint64_t FOLD_BYTES = sizeof case_swap_defaults;
// Pins the layout for 8-byte pointers: 2808 bytes are 351 ops, and 1404 are the same 351 as 32-bit
// words. Adding an op breaks this assertion until the figures and TABLE_BLOCK_SIZE are updated.
static_assert(RUN_BYTES == 2808 && NAME_BYTES == 2808 && SIGNAME_BYTES == 224 && ARGS_BYTES == 1404 &&
              SIGNUM_BYTES == 112 && FOLD_BYTES == 256);
// Four op tables of 2808 make 11232; adding 224, 1404, 112 and 256 gives 13228, so the copies fill
// the block exactly.
static_assert(RUN_BYTES + CHECK_BYTES + NAME_BYTES + DESC_BYTES + SIGNAME_BYTES + ARGS_BYTES + SIGNUM_BYTES +
                  FOLD_BYTES ==
              TABLE_BLOCK_SIZE);

// Copies one part at the cursor and moves the cursor past it.
template <class T>
T* place(uint8_t*& cursor, const void* from, uint64_t bytes)
{
    std::memcpy(cursor, from, bytes);
    // Taken before the cursor moves, since the part starts where the copy was written. No padding
    // is inserted, so the caller's order has to keep each part aligned for its type.
    T* part = reinterpret_cast<T*>(cursor);
    cursor += bytes;
    return part;
}

}  // namespace

uint32_t init_table_block(PERLGCB* gcb)
{
    // The interpreter is not constructed yet: a failure is answered here,
    // and the caller treats the interpreter as not created.
    uint8_t* block = static_cast<uint8_t*>(pool_try_malloc(gcb, TABLE_BLOCK_SIZE));
    // Tested before the first copy, so on failure the table fields keep whatever they held.
    if (!block)
        return 1;
    uint8_t* cursor = block;
    // The parts go from widest element to narrowest: pointers first, then 32-bit words from offset
    // 11456, then bytes from 12972. Putting the byte table earlier is harmless only while its size
    // stays a multiple of 8. All parts share one allocation, so only this first pointer is the
    // block's start and the others can't be freed separately.
    gcb->op_run_function_table = place<op_run_fn>(cursor, op_run_function_defaults, RUN_BYTES);
    gcb->op_check_table = place<op_check_fn>(cursor, op_check_defaults, CHECK_BYTES);
    gcb->op_name_table = place<const char*>(cursor, op_name_defaults, NAME_BYTES);
    gcb->op_desc_table = place<const char*>(cursor, op_desc_defaults, DESC_BYTES);
    gcb->signal_name_table = place<const char*>(cursor, signal_name_defaults, SIGNAME_BYTES);
    gcb->op_args_table = place<uint32_t>(cursor, op_args_defaults, ARGS_BYTES);
    gcb->signal_number_table = place<uint32_t>(cursor, signal_number_defaults, SIGNUM_BYTES);
    gcb->fold_table = place<uint8_t>(cursor, case_swap_defaults, FOLD_BYTES);
    // These go into an array inside the interpreter, not the block, so they are no part of
    // TABLE_BLOCK_SIZE. Magic records such as the taint one point at entries of this array.
    std::memcpy(gcb->magic_vtbl, magic_table_defaults, sizeof magic_table_defaults);
    return 0;
}
