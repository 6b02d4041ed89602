// Destroys an interpreter and counts the blocks its destruction left to the
// interpreter's pool, for tests that hold destruction to freeing everything.
#pragma once

#include <cstddef>
#include <string>

#include "ds/src/prx.h"
#include "ds/src/prxbridge.h"
#include "ds/src/prxperl.h"
#include "hostsim/hostsim.h"

extern "C" const struct TOV_Image_Information* mcn_main(void* host, void* module);

namespace prxtest {

// Counted when the pool goes, but for the block of the interpreter's table
// copies, which lives as long as its pool.
inline size_t pool_leftovers_count = 0;
inline const void* pool_leftovers_table_block = nullptr;

// Destroys gcb on task of host h and returns the blocks its pool still held.
inline size_t destroy_counting_leftovers(hostsim::Host& h, PERLGCB* gcb, host_task* task)
{
    pool_leftovers_count = 0;
    pool_leftovers_table_block = gcb->op_run_function_table;
    h.over.xkPoolDestroy = [](host_pool* pool) {
        auto* p = reinterpret_cast<hostsim::Pool*>(pool);
        for (const auto& kv : p->live)
            if (kv.first != pool_leftovers_table_block)
                pool_leftovers_count++;
        p->host->destroy_pool(p);
    };
    rexhost_interp_destroy(gcb, task);
    h.over.xkPoolDestroy = nullptr;
    return pool_leftovers_count;
}

// Blocks kept aside by destroy_reading_captures: the table copies and the
// two capture buffers, which live as long as the pool.
inline const void* pool_leftovers_kept[3] = {nullptr, nullptr, nullptr};

// Destroys gcb in the bridge's two steps: the destruction that runs code
// (under the bridge's head; *jump gets the code it ended with), then the
// freeing. Standard output and error are read in between (*out, *err).
// Returns the blocks its pool still held but for the table copies and the
// capture buffers.
inline size_t destroy_reading_captures(hostsim::Host& h, PERLGCB* gcb, std::string* out, std::string* err,
                                       int32_t* jump = nullptr)
{
    int32_t code = bridge_head_run(gcb, [&] { interp_destruct_before_free(gcb); });
    if (jump)
        *jump = code;
    bool error = false;
    *out = gcb->out.len > 0 ? hostsim::Host::decode_lines(std::string(gcb->out.buf, gcb->out.len), &error) : "";
    *err = gcb->err.len > 0 ? hostsim::Host::decode_lines(std::string(gcb->err.buf, gcb->err.len), &error) : "";
    pool_leftovers_kept[0] = gcb->op_run_function_table;
    pool_leftovers_kept[1] = gcb->out.buf;
    pool_leftovers_kept[2] = gcb->err.buf;
    pool_leftovers_count = 0;
    h.over.xkPoolDestroy = [](host_pool* pool) {
        auto* p = reinterpret_cast<hostsim::Pool*>(pool);
        for (const auto& kv : p->live)
            if (kv.first != pool_leftovers_kept[0] && kv.first != pool_leftovers_kept[1] &&
                kv.first != pool_leftovers_kept[2])
                pool_leftovers_count++;
        p->host->destroy_pool(p);
    };
    interp_free(gcb);
    h.over.xkPoolDestroy = nullptr;
    return pool_leftovers_count;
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

}  // namespace prxtest
