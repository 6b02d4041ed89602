// Program text under a fuzzer: one input is a program text, evaluated by the
// evaluation entry of rexhost's entry table (slot 15) the way a host holding
// an interpreter calls it, on a thread with the 1 MB native stack a host task
// may have. One interpreter serves several inputs in a row; every
// PRX_EVAL_FUZZ_EVERY inputs (64 unless the environment says otherwise) it
// is destroyed and a fresh one made. Then no pool but the host's may hold a
// block. The interpreter is destroyed at level 2, where destruction frees
// every block itself, the control block last: what its pool still holds
// when it goes is a leak, but for the blocks that live as long as the pool
// (the table copies, the capture buffers), and so is a block of the
// start-up image that was never freed.
//
// What a program may legitimately do is bounded so that only faults stay
// findings, and so that every input ends within seconds of the instrumented
// build: a run of more ops than the budget, or one still running when the
// input's time budget is spent (ops that each do much: a match, a copy of a
// long string), dies with a message an eval traps (an endless loop, a deep
// recursion that the native stack allows); the host's pools refuse
// allocations past a byte limit (a huge repetition, a huge list), which the
// interpreter answers as running out of memory, and which bounds what one op
// can build; and a match whose subject is longer than the subject limit dies
// before the engine starts, since the engine's work budget grows with the
// subject's length. A text that never reaches the run loop (a lexer or
// compiler loop) has no such bound: its hang is a finding. What the program
// prints is captured and dropped.
//
// A fault that an earlier input of the same interpreter prepared does not
// show when its input runs alone. With PRX_EVAL_FUZZ_HISTORY=PATH set, the
// texts evaluated by the interpreter in use are written to PATH.PID, each as
// its length in decimal, a newline, the text and a newline, so that the
// sequence can be replayed: each text a file, given to the target in order.
// Every interpreter but a host's first starts as a copy of the start-up
// image; a replay that needs one runs PRX_EVAL_FUZZ_EVERY other inputs first.
// With PRX_NO_SHORTCUTS set, the interpreters match with the engine's
// shortcuts off.
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "ds/src/prx.h"
#include "ds/src/prxbridge.h"
#include "ds/src/prxmsg.h"
#include "ds/src/prxop.h"
#include "ds/src/prxpool.h"
#include "ds/src/prxtbl.h"
#include "host/prxabi.h"
#include "hostsim/hostsim.h"
#include "tests/support/no_shortcuts.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EVAL_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define EVAL_FUZZ_ASAN 1
#endif
#if EVAL_FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#endif

extern "C" const TOV_Image_Information* mcn_main(void* host, void* module);

namespace {

constexpr uint64_t OP_BUDGET = 200000;             // ops one input may run
constexpr auto TIME_BUDGET = std::chrono::seconds(10);  // time after which an input's ops die
constexpr uint64_t BYTE_LIMIT = 16ull << 20;        // live bytes of all pools
constexpr int64_t SUBJECT_LIMIT = 64 << 10;          // bytes of a match's subject
constexpr size_t TASK_STACK = 1u << 20;             // native stack of the evaluating thread
constexpr uint32_t INTERPS_PER_HOST = 64;           // interpreters before the host is made anew

hostsim::Host* host = nullptr;
const rexhost_entry_table* table = nullptr;
PERLGCB* interp = nullptr;
uint32_t every = 0;               // inputs per interpreter
std::FILE* history = nullptr;     // the texts of the interpreter in use, when asked for
uint32_t inputs_on_interp = 0;
uint32_t interps_on_host = 0;
uint64_t ops_left = 0;
std::chrono::steady_clock::time_point deadline;  // the input's time budget ends here
bool time_spent = false;          // ops_left went to 0 at the deadline
int32_t (*engine_exec)(PERLGCB*, re_compiled*, const char*, const char*, const char*, int32_t, SV*, void*,
                       uint32_t) = nullptr;  // the engine's match entry
size_t left_to_pool = 0;          // blocks destruction left: in the pool, and of the image
bool interp_pool_destroyed = false;

// What the interpreter's fields said when destruction freed its control
// block, the last block it frees itself: the blocks that live as long as the
// pool, and the start-up image's blocks not freed.
struct KeptBlocks {
    const void* blocks[4];        // the table copies, the two capture buffers, the image's own pool block
    uint32_t image_left;          // the image's blocks still alive, those above aside
};
KeptBlocks kept{};
int32_t (*pool_free_block)(host_pool*, void*, uint64_t, uint32_t) = nullptr;  // the pool's own free

// The pool's free, seeing the control block go.
int32_t free_noting_kept(host_pool* pool, void* block, uint64_t size, uint32_t flags)
{
    if (block == interp) {
        // The table block ends with the case-fold table (a copy of the
        // start-up image reads the op tables of the module itself).
        const void* table_block =
            interp->fold_table ? interp->fold_table + sizeof case_swap_defaults - TABLE_BLOCK_SIZE : nullptr;
        kept = {{table_block, interp->out.buf, interp->err.buf, interp->image_block}, 0};
        if (interp->image_block) {
            uint32_t inside = 0;
            for (const void* b : {table_block, static_cast<const void*>(interp->out.buf),
                                  static_cast<const void*>(interp->err.buf)})
                inside += b && pool_in_image(interp, b);
            kept.image_left = interp->image_live - inside;
        }
    }
    return pool_free_block(pool, block, size, flags);
}

bool is_kept(const void* block)
{
    for (const void* b : kept.blocks)
        if (b && b == block)
            return true;
    return false;
}

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "eval fuzz: %s\n", what);
    std::abort();
}

// The run loop with an op budget: past it, or past the input's deadline
// (looked at every 64 ops), every op dies, so that each eval that traps the
// death meets the next one, until the outermost gives up. Like the
// interpreter's own loop, it dies first when the native stack is nearly
// spent: run loops nest (overloading, ties, sort comparators).
int32_t bounded_run_loop(PERLGCB* gcb)
{
    stack_check(gcb);
    while (gcb->op) {
        if (ops_left == 0)
            fatal_error(gcb, time_spent ? "The fuzz run's time budget is spent" : "The fuzz run's op budget is spent");
        if ((--ops_left & 63) == 0 && std::chrono::steady_clock::now() > deadline) {
            time_spent = true;
            ops_left = 0;
        }
        gcb->op = gcb->op->op_ppaddr(gcb);
    }
    gcb->tainted = 0;
    return 0;
}

// The engine's match entry behind the subject limit.
int32_t bounded_exec(PERLGCB* gcb, re_compiled* rx, const char* start, const char* end, const char* subject,
                     int32_t minend, SV* sv, void* data, uint32_t flags)
{
    if (end - subject > SUBJECT_LIMIT)
        fatal_error(gcb, "The fuzz run's matches take at most %ld bytes", static_cast<long>(SUBJECT_LIMIT));
    return engine_exec(gcb, rx, start, end, subject, minend, sv, data, flags);
}

uint32_t inputs_per_interp()
{
    if (!every) {
        const char* e = std::getenv("PRX_EVAL_FUZZ_EVERY");
        long n = e ? std::strtol(e, nullptr, 10) : 0;
        every = n > 0 ? static_cast<uint32_t>(n) : 64;
    }
    return every;
}

void new_host()
{
    host = &hostsim::reset();
    host->record_calls = false;
    host->fail.byte_limit = BYTE_LIMIT;
    // What the destroyed interpreter left to its pool is counted, and each
    // block's size and first bytes told, before the pool takes it.
    host->over.xkPoolDestroy = [](host_pool* pool) {
        auto* p = reinterpret_cast<hostsim::Pool*>(pool);
        left_to_pool = kept.image_left;
        for (const auto& kv : p->live) {
            if (is_kept(kv.first))
                continue;
            left_to_pool++;
            std::fprintf(stderr, "eval fuzz: left to the pool: %zu bytes:", kv.second);
            const auto* b = static_cast<const unsigned char*>(kv.first);
            for (size_t i = 0; i < kv.second && i < 48; i++)
                std::fprintf(stderr, " %02x", b[i]);
            std::fputc('\n', stderr);
#if EVAL_FUZZ_ASAN
            // Where the block was taken.
            __asan_describe_address(const_cast<void*>(kv.first));
#endif
        }
        interp_pool_destroyed = true;
        p->host->destroy_pool(p);
    };
    mcn_main(&host->vec, nullptr);
    rexhost_bind();
    HostEntry* group = host->vec.groups[REXHOST_GROUP];
    if (!group)
        fault("the entry table is not bound");
    table = rexhost_table_of(group);
    interps_on_host = 0;
}

host_task* main_task() { return &host->main_task()->handle; }

// Hands what the interpreter captured to the host and forgets it.
void drop_captures()
{
    table->report_notes(main_task(), interp, "EVALFUZZ");
    table->report_errors(main_task(), interp, "EVALFUZZ");
    if (!host->fatals.empty())
        fault("the host was stopped");
    host->clear_records();
}

void destroy_interp()
{
    if (!interp)
        return;
    left_to_pool = 0;
    interp_pool_destroyed = false;
    kept = {};
    ops_left = OP_BUDGET;
    time_spent = false;
    deadline = std::chrono::steady_clock::now() + TIME_BUDGET;
    table->interp_destroy(interp, main_task());
    interp = nullptr;
    if (!interp_pool_destroyed)
        fault("destroying the interpreter left its pool");
    if (left_to_pool) {
        std::fprintf(stderr, "eval fuzz: destruction left %zu blocks (%u of the start-up image)\n", left_to_pool,
                     kept.image_left);
        std::abort();
    }
    hostsim::Task* t = host->main_task();
    if (t->named.count("PERLGCB") && t->named["PERLGCB"])
        fault("an interpreter is left on the task");
    for (const auto& p : host->pools)
        if (p.get() != host->host_pool_ && !p->destroyed && !p->live.empty()) {
            std::fprintf(stderr, "eval fuzz: pool %s keeps %zu blocks\n", p->owner.c_str(), p->live.size());
            std::abort();
        }
    host->clear_records();
}

void new_interp()
{
    if (!host || host != &hostsim::host() || interps_on_host >= INTERPS_PER_HOST)
        new_host();
    interp = table->interp_create(main_task());
    if (!interp)
        fault("no interpreter");
    interps_on_host++;
    inputs_on_interp = 0;
    interp->run_loop_hook = &bounded_run_loop;
    engine_exec = interp->re_hook_exec;
    interp->re_hook_exec = &bounded_exec;
    pool_free_block = interp->pool->free;
    interp->pool->free = &free_noting_kept;
    // Destruction at level 2 frees every value and op itself instead of
    // leaving them to the pool, so that what it leaves there is a leak.
    interp->destruct_level = 2;
    interp->re_shortcuts_off = prxtest::shortcuts_off_by_environment();
    drop_captures();
}

// Starts the history anew for a new interpreter, or adds text to it.
void record(const std::string& text)
{
    static const char* path = std::getenv("PRX_EVAL_FUZZ_HISTORY");
    if (!path)
        return;
    if (inputs_on_interp == 0 || !history) {
        if (history)
            std::fclose(history);
        std::string name = std::string(path) + "." + std::to_string(getpid());
        history = std::fopen(name.c_str(), "w");
        if (!history)
            return;
    }
    std::fprintf(history, "%zu\n", text.size());
    std::fwrite(text.data(), 1, text.size(), history);
    std::fputc('\n', history);
    std::fflush(history);
}

void evaluate(const std::string& text)
{
    if (!interp)
        new_interp();
    record(text);
    ops_left = OP_BUDGET;
    time_spent = false;
    deadline = std::chrono::steady_clock::now() + TIME_BUDGET;
    table->eval_text(interp, text.c_str(), 0);
    const char* err = nullptr;
    int64_t err_len = 0;
    table->get_sv_text(interp, "@", &err, &err_len);
    drop_captures();
    if (++inputs_on_interp >= inputs_per_interp())
        destroy_interp();
}

// The thread that evaluates, with a host task's stack size: made once and
// handed one job at a time, since a thread per input costs more than most
// inputs. It waits for jobs until the process ends, so its record is never
// destroyed.
struct TaskThread {
    std::mutex mu;
    std::condition_variable cv;
    void (*job)(const void*) = nullptr;  // the job waiting or running; null when done
    const void* arg = nullptr;
};
TaskThread& task_thread = *new TaskThread;

void* task_thread_main(void*)
{
    std::unique_lock<std::mutex> lock(task_thread.mu);
    for (;;) {
        task_thread.cv.wait(lock, [] { return task_thread.job != nullptr; });
        lock.unlock();
        task_thread.job(task_thread.arg);
        lock.lock();
        task_thread.job = nullptr;
        task_thread.cv.notify_all();
    }
}

// Runs job(arg) on the task thread and waits for it.
void on_task_thread(void (*job)(const void*), const void* arg)
{
    static bool started = false;
    if (!started) {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, TASK_STACK);
        pthread_t th;
        if (pthread_create(&th, &attr, &task_thread_main, nullptr) != 0)
            fault("no thread for the task");
        pthread_attr_destroy(&attr);
        pthread_detach(th);
        started = true;
    }
    std::unique_lock<std::mutex> lock(task_thread.mu);
    task_thread.job = job;
    task_thread.arg = arg;
    task_thread.cv.notify_all();
    task_thread.cv.wait(lock, [] { return task_thread.job == nullptr; });
}

}  // namespace

// Evaluates one input on a thread of a host task's stack size. The text ends
// at the first NUL byte, as the entry reads it.
extern "C" int prx_eval_fuzz_input(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(std::strlen(text.c_str()));
    on_task_thread([](const void* t) { evaluate(*static_cast<const std::string*>(t)); }, &text);
    return 0;
}

// Destroys the interpreter in use, with the checks of its destruction.
extern "C" void prx_eval_fuzz_finish()
{
    on_task_thread([](const void*) { destroy_interp(); }, nullptr);
}

#ifdef PRX_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return prx_eval_fuzz_input(data, size);
}
#endif
