// What the bridge exchanges with the host besides patterns: the captured
// standard streams handed over as host lines (entry slots 8 and 9), and the
// interpreter's case-fold table made from the host's case tables.
#include "prxbridge.h"

#include <bit>
#include <cstring>

#include "prxpool.h"

namespace {

// Hands one captured stream to the host and frees its buffer; nothing
// without an interpreter, text or host function name.
void hand_over(host_task* task, PERLGCB* gcb, const char* name, prx_capture* cap)
{
    if (!gcb || cap->len <= 0 || !cap->buf || !name)
        return;
    xkPutLines(task, cap->buf, cap->len);
    // The control block's own room, taken when the pool had no buffer, is
    // no pool block.
    if (cap->buf != gcb->err_room)
        pool_free(gcb, cap->buf);
    cap->buf = nullptr;
    cap->len = 0;
    cap->cap = 0;
}

}  // namespace

extern "C" void rexhost_report_notes(host_task* task, PERLGCB* gcb, const char* name)
{
    try {
        if (gcb)
            hand_over(task, gcb, name, &gcb->out);
    } catch (...) {
    }
}

extern "C" void rexhost_report_errors(host_task* task, PERLGCB* gcb, const char* name)
{
    try {
        if (!gcb || gcb->err.len <= 0 || !gcb->err.buf || !name)
            return;
        // $@ is emptied first, under the head buffer as the drop of an
        // unreported error does: it may need memory, and the text of memory
        // run out goes to the capture, handed over with the rest.
        RUNS(bridge_entry_run(gcb, [&] { errsv_set_empty(gcb); }));
        hand_over(task, gcb, name, &gcb->err);
    } catch (...) {
    }
}

// Entry c of the fold table becomes the host's lower case of c when the
// host's class table marks c upper case, its upper case when it marks c
// lower case, and c otherwise. Sixteen entries at a time: each lane chooses
// among the three by the class byte's two bits. Every copy of the start-up
// image makes its table here: the tables' addresses are held in locals, as
// the stores could otherwise reach the host record the loop reads them from.
void rexhost_build_fold(PERLGCB* gcb)
{
    uint8_t* const out = gcb->fold_table;
    if (!out)
        return;
    using lanes = uint8_t __attribute__((vector_size(16)));
    const host_vector* hv = g_host_vector;
    const uint8_t* const cclass = hv->cclass;
    const uint8_t* const to_lower = hv->lower;
    const uint8_t* const to_upper = hv->upper;
    lanes self = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const lanes step = self - self + 16;
    const lanes upper_bit = self - self + static_cast<uint8_t>(HC_UPPER);
    const lanes lower_bit = self - self + static_cast<uint8_t>(HC_LOWER);
    static_assert(std::has_single_bit(unsigned{HC_UPPER}) && std::has_single_bit(unsigned{HC_LOWER}));
    for (int c = 0; c < 256; c += 16, self += step) {
        lanes k, lower, upper;
        std::memcpy(&k, cclass + c, sizeof k);
        std::memcpy(&lower, to_lower + c, sizeof lower);
        std::memcpy(&upper, to_upper + c, sizeof upper);
        // All ones where the bit is set, else zero.
        lanes is_upper = reinterpret_cast<lanes>((k & upper_bit) == upper_bit);
        lanes is_lower = reinterpret_cast<lanes>((k & lower_bit) == lower_bit);
        // c, or its upper case where it is lower case; then its lower case
        // where it is upper case, whatever else it is.
        lanes fold = self ^ ((upper ^ self) & is_lower);
        fold ^= (lower ^ fold) & is_upper;
        std::memcpy(out + c, &fold, sizeof fold);
    }
}
