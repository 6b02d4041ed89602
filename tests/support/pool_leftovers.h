// Destroys an interpreter and counts the blocks its destruction left to the
// interpreter's pool, for tests that hold destruction to freeing everything.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "ds/src/prx.h"
#include "ds/src/prxbridge.h"
#include "ds/src/prxperl.h"
#include "ds/src/prxpool.h"
#include "ds/src/prxsv.h"
#include "ds/src/prxtbl.h"
#include "hostsim/hostsim.h"

extern "C" const struct TOV_Image_Information* mcn_main(void* host, void* module);

namespace prxtest {

// The blocks a destroyed interpreter left: those its pool still holds when
// it goes, and those of the start-up image (one block of the pool holding
// the start-up's blocks) not yet freed; but for the blocks kept aside, which
// live as long as the pool.
inline size_t pool_leftovers_count = 0;
inline const void* pool_leftovers_kept[4] = {nullptr, nullptr, nullptr, nullptr};

inline void count_pool_leftovers(host_pool* pool)
{
    auto* p = reinterpret_cast<hostsim::Pool*>(pool);
    for (const auto& kv : p->live)
        if (std::find(std::begin(pool_leftovers_kept), std::end(pool_leftovers_kept), kv.first) ==
            std::end(pool_leftovers_kept))
            pool_leftovers_count++;
    p->host->destroy_pool(p);
}

// Destruction as the bridge runs it, then the count of what it left: the
// image's blocks still alive (the kept ones aside), and then, as interp_free
// destroys the pool, the pool's blocks. kept: blocks that live as long as the
// pool (the table copies, the capture buffers).
inline size_t free_counting_leftovers(hostsim::Host& h, PERLGCB* gcb, std::initializer_list<const void*> kept)
{
    size_t i = 0;
    for (const void*& k : pool_leftovers_kept)
        k = nullptr;
    for (const void* k : kept)
        pool_leftovers_kept[i++] = k;
    size_t image_left = 0;
    if (gcb->image_block) {
        size_t kept_inside = 0;
        for (const void* k : kept)
            kept_inside += k && pool_in_image(gcb, k);
        image_left = gcb->image_live - kept_inside;
        pool_leftovers_kept[i++] = gcb->image_block;
    }
    pool_leftovers_count = 0;
    h.over.xkPoolDestroy = [](host_pool* pool) { count_pool_leftovers(pool); };
    interp_free(gcb);
    h.over.xkPoolDestroy = nullptr;
    return pool_leftovers_count + image_left;
}

// The interpreter's table block, which ends with its case-fold table (a
// copy of the start-up image reads the op tables of the module itself).
inline const void* table_block_of(PERLGCB* gcb)
{
    return gcb->fold_table ? gcb->fold_table + sizeof case_swap_defaults - TABLE_BLOCK_SIZE : nullptr;
}

// Destroys gcb on task of host h, as rexhost_interp_destroy does, and
// returns the blocks it left but for the table copies.
inline size_t destroy_counting_leftovers(hostsim::Host& h, PERLGCB* gcb, host_task*)
{
    bridge_head_run(gcb, [&] {
        if (SV* subject = gcb->subject) {
            gcb->subject = nullptr;
            sv_release(gcb, subject);
        }
        interp_destruct_before_free(gcb);
    });
    return free_counting_leftovers(h, gcb, {table_block_of(gcb)});
}

// Destroys gcb in the bridge's two steps: the destruction that runs code
// (under the bridge's head; *jump gets the code it ended with), then the
// freeing. Standard output and error are read in between (*out, *err).
// Returns the blocks it left but for the table copies and the capture
// buffers.
inline size_t destroy_reading_captures(hostsim::Host& h, PERLGCB* gcb, std::string* out, std::string* err,
                                       int32_t* jump = nullptr)
{
    int32_t code = bridge_head_run(gcb, [&] { interp_destruct_before_free(gcb); });
    if (jump)
        *jump = code;
    bool error = false;
    *out = gcb->out.len > 0 ? hostsim::Host::decode_lines(std::string(gcb->out.buf, gcb->out.len), &error) : "";
    *err = gcb->err.len > 0 ? hostsim::Host::decode_lines(std::string(gcb->err.buf, gcb->err.len), &error) : "";
    return free_counting_leftovers(h, gcb, {table_block_of(gcb), gcb->out.buf, gcb->err.buf});
}

// Evaluates text in a new interpreter on a fresh host, at destruct level 2
// (destruction frees everything itself), and destroys it: the blocks left
// to its pool, or -1 when no interpreter could be made. *result gets the
// evaluation's text, empty when there is none.
inline size_t leftovers_after_eval(const char* text, std::string* result)
{
    hostsim::Host& h = hostsim::reset();
    mcn_main(&h.vec, nullptr);
    host_task* task = &h.main_task()->handle;
    PERLGCB* gcb = rexhost_interp_create(task);
    if (!gcb)
        return static_cast<size_t>(-1);
    gcb->destruct_level = 2;
    const char* value = rexhost_eval_text(gcb, text, 0);
    *result = value ? value : "";
    return destroy_counting_leftovers(h, gcb, task);
}

// What texts evaluated one after another through the evaluation entry in a
// new interpreter (each entry frees the last one's temporaries), then its
// destruction at level 2, gave.
struct TextsDestroyed {
    std::vector<std::string> values;  // each evaluation's result
    std::string out;                  // standard output after destruction
    std::string err;                  // standard error after destruction
    size_t left = 0;                  // blocks left to the pool, the captured texts aside
};

inline TextsDestroyed evaluate_texts_and_destroy(std::initializer_list<const char*> texts)
{
    hostsim::Host& h = hostsim::reset();
    mcn_main(&h.vec, nullptr);
    PERLGCB* gcb = rexhost_interp_create(&h.main_task()->handle);
    TextsDestroyed d;
    if (!gcb)
        return d;
    gcb->destruct_level = 2;
    for (const char* text : texts) {
        const char* value = rexhost_eval_text(gcb, text, 0);
        d.values.emplace_back(value ? value : "");
    }
    d.left = destroy_reading_captures(h, gcb, &d.out, &d.err);
    return d;
}

// The check of a text in an interpreter of its own (leftovers_after_eval):
// it answers want, and its destruction leaves nothing to the pool.
inline void expect_nothing_left(const char* text, const std::string& want)
{
    std::string result;
    EXPECT_EQ(leftovers_after_eval(text, &result), 0u) << text;
    EXPECT_EQ(result, want) << text;
}

}  // namespace prxtest
