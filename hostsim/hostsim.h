// The stand-in host: the host record, service groups, tasks, pools, named
// blocks, catalogue, statuses, log, options, clock and module loader that
// the modules call, with recorders that tests inspect.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <unordered_set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "host/hostif.h"
#include "host/modrec.h"
#include "host/xkfunc.h"

namespace hostsim {

struct Host;
struct Toolkit;

// The head the stand-in puts before every block it hands out: the blocks of
// one pool form a ring through it, so that the pool's destruction releases
// them all and the live accounting needs no map.
struct BlockHead {
    BlockHead* prev;
    BlockHead* next;
    uint32_t size;                           // bytes asked for
    uint32_t small;                          // 0: a block of its own (SmallHead: its size class + 1)
    struct Pool* pool;                       // the owner, checked at free
};
static_assert(sizeof(BlockHead) % 16 == 0, "blocks keep the allocator's alignment");

// The head of a small block of a lean pool, carved from the pool's chunks
// (or a whole chunk); it is laid out as the last two words of BlockHead, so
// that either head is found and told apart from the block's address.
struct SmallHead {
    uint32_t size;                           // bytes asked for
    uint32_t small;                          // the size class + 1, which the block keeps on the free list
    struct Pool* pool;
};
static_assert(sizeof(SmallHead) == 16 && offsetof(BlockHead, size) == sizeof(BlockHead) - sizeof(SmallHead));
constexpr uint32_t SMALL_BLOCK_MAX = 16384;  // larger blocks take a chunk of their own, or are blocks of their own
constexpr uint32_t SMALL_FINE_MAX = 1024;    // size classes step by 16 bytes up to here, by 256 above
constexpr uint32_t SMALL_CLASSES = SMALL_FINE_MAX / 16 + (SMALL_BLOCK_MAX - SMALL_FINE_MAX) / 256 + 1;
constexpr size_t POOL_CHUNK = 64 * 1024;     // what a lean pool carves its small blocks from
// Blocks above SMALL_BLOCK_MAX that fit a chunk with their head take a whole
// chunk of a lean pool: one more size class, after the small ones.
constexpr uint32_t CHUNK_BLOCK_MAX = POOL_CHUNK - sizeof(SmallHead);
constexpr uint32_t CHUNK_CLASS = SMALL_CLASSES;

// The live blocks of a pool, read as a map from block to size: size and empty
// are counters; count, at and iteration walk the ring (tests only, on pools
// made with the heavy checks on, where every block is on the ring).
class LiveBlocks {
public:
    LiveBlocks() { ring_.prev = ring_.next = &ring_; }
    LiveBlocks(const LiveBlocks&) = delete;
    LiveBlocks& operator=(const LiveBlocks&) = delete;

    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    size_t count(const void* block) const;
    size_t at(const void* block) const;      // throws std::out_of_range for a block the pool does not hold

    class iterator {
    public:
        iterator(const BlockHead* h, const BlockHead* end) : h_(h), end_(end) { load(); }
        const std::pair<void*, size_t>& operator*() const { return cur_; }
        const std::pair<void*, size_t>* operator->() const { return &cur_; }
        iterator& operator++()
        {
            h_ = h_->next;
            load();
            return *this;
        }
        bool operator!=(const iterator& o) const { return h_ != o.h_; }
        bool operator==(const iterator& o) const { return h_ == o.h_; }

    private:
        void load()
        {
            if (h_ != end_)
                cur_ = {const_cast<BlockHead*>(h_) + 1, static_cast<size_t>(h_->size)};
        }
        const BlockHead* h_;
        const BlockHead* end_;
        std::pair<void*, size_t> cur_{};
    };
    iterator begin() const { return iterator(ring_.next, &ring_); }
    iterator end() const { return iterator(&ring_, &ring_); }

    void count_in() { n_++; }
    void count_out() { n_--; }
    void link(BlockHead* h);
    void unlink(BlockHead* h);
    void relink(BlockHead* moved);           // after realloc moved a linked head
    template <class F>
    void drain(F&& each)                     // unlinks every block, each(head) frees it
    {
        BlockHead* h = ring_.next;
        while (h != &ring_) {
            BlockHead* next = h->next;
            each(h);
            h = next;
        }
        ring_.prev = ring_.next = &ring_;
        n_ = 0;
    }

private:
    BlockHead ring_{};
    size_t n_ = 0;
};

// One host pool; host_pool comes first so the modules can use it directly.
// A pool belongs to one task (or to the host) and is used by one thread at a
// time, as a task runs on one thread at a time: its own operations take no
// lock, except the host's pool, which every thread may use.
//
// A pool made with the heavy checks on gives every block a block of its own
// on the ring. A lean pool, as a production host's, carves small blocks from
// chunks of its own, keeps a free list per size class and hands the chunks
// back to the host when it is destroyed; larger blocks go on the ring.
struct Pool {
    host_pool ops;
    Host* host;
    std::string owner;                       // for the log: task name or "host"
    // The flags sit between the counters, which the short paths update one
    // by one: kept apart, the compiler does not merge their updates into
    // vector operations that cost more than the adds.
    LiveBlocks live;                         // block -> size
    bool destroyed = false;                  // a destroyed record waits to be reused by the next pool made
    bool shared = false;                     // the host's own pool: operations take the host's lock
    bool checked = false;                    // made while the host's heavy checks were on
    bool lean = false;                       // a task's lean pool, alive: small blocks take the short path
    uint64_t live_bytes = 0;
    uint32_t create_flags = 0;
    uint64_t allocations = 0;
    std::unordered_set<void*> known;         // the live blocks, kept only when checked
    void* free_lists[CHUNK_CLASS + 1]{};     // lean: freed small blocks by size class
    uint64_t listed[(CHUNK_CLASS + 64) / 64]{};  // lean: the classes whose free list a free has filled
    char* bump = nullptr;                    // lean: the unused rest of the newest chunk
    char* bump_end = nullptr;
    std::vector<void*> chunks;               // lean: the chunks small blocks come from
    size_t chunks_used = 0;                  // lean: chunks[0, chunks_used) hold blocks, the rest wait
    // The task that made this pool through the service while the host was
    // lean: its destruction through the service parks it on the task, with
    // its chunks, for the task's next pool, and new_pool never takes it.
    // Written under the host's lock only.
    struct Task* keeper = nullptr;
};
constexpr size_t PARKED_CHUNKS = 16;         // chunks a parked pool keeps; the rest go back to the host

// A task's named-block registry: a handful of names, each with its block,
// in one array in name order (bytes compared as unsigned, a prefix first).
// The services find a name by its bytes, with no string made; a deleted
// name keeps its entry, unset, for the next time it is set (an
// interpreter's life sets and deletes the same names every time), and a
// name new to the registry takes the place of an unset one, so that the
// array is never longer than the most names set at once. Names of up to 16
// bytes are held in the entry itself. Tests read the registry as a map from
// name to block.
class NamedBlocks {
    struct Entry;

public:
    NamedBlocks() { entries_.reserve(4); }
    ~NamedBlocks();
    NamedBlocks(const NamedBlocks&) = delete;
    NamedBlocks& operator=(const NamedBlocks&) = delete;

    // The services' side.
    void** find(const char* name, size_t length)    // the set name's cell, or null
    {
        Entry* e = entry(name, length);
        return e && e->set ? &e->block : nullptr;
    }
    void set(const char* name, size_t length, void* block)  // a null block deletes the name
    {
        Entry* e = entry(name, length);
        if (!block) {
            if (e && e->set) {
                e->set = 0;
                e->block = nullptr;
                set_--;
            }
            return;
        }
        if (!e)
            e = add(name, length);
        if (!e->set) {
            e->set = 1;
            set_++;
        }
        e->block = block;
    }

    // As a map from name to block (tests).
    size_t size() const { return set_; }
    bool empty() const { return set_ == 0; }
    size_t count(std::string_view name) const;
    void* at(std::string_view name) const;   // throws std::out_of_range for a name not set
    void*& operator[](std::string_view name);  // sets a name not set to a null block

    class iterator {
    public:
        iterator(const Entry* e, const Entry* end) : e_(e), end_(end) { skip(); }
        std::pair<std::string_view, void*> operator*() const { return {{e_->name(), e_->length}, e_->block}; }
        const std::pair<std::string_view, void*>* operator->() const
        {
            cur_ = **this;
            return &cur_;
        }
        iterator& operator++()
        {
            e_++;
            skip();
            return *this;
        }
        bool operator==(const iterator& o) const { return e_ == o.e_; }
        bool operator!=(const iterator& o) const { return e_ != o.e_; }

    private:
        void skip()
        {
            while (e_ != end_ && !e_->set)
                e_++;
        }
        const Entry* e_;
        const Entry* end_;
        mutable std::pair<std::string_view, void*> cur_{};
    };
    iterator begin() const { return iterator(entries_.data(), entries_.data() + entries_.size()); }
    iterator end() const { return iterator(entries_.data() + entries_.size(), entries_.data() + entries_.size()); }

private:
    static constexpr size_t NEAR = 16;       // names up to this long are held in the entry
    struct Entry {
        void* block;
        uint32_t length;
        uint32_t set;                        // 0: deleted, the entry waits for its name or a new one
        char near[NEAR];                     // the name, when it fits
        char* far;                           // else the name, owned by the registry
        const char* name() const { return length <= NEAR ? near : far; }
    };
    static_assert(std::is_trivially_copyable_v<Entry>, "entries move as bytes");
    Entry* entry(const char* name, size_t length)   // the name's entry, set or not, or null
    {
        for (Entry& e : entries_)
            if (e.length == length && same_bytes(e.name(), name, length))
                return &e;
        return nullptr;
    }
    // Whether n bytes agree: names of 4 to 16 bytes in two words each, which
    // overlap where the name is shorter.
    static bool same_bytes(const char* a, const char* b, size_t n)
    {
        if (n >= 8) {
            if (n > 16)
                return same_long(a, b, n);
            return load<uint64_t>(a) == load<uint64_t>(b) && load<uint64_t>(a + n - 8) == load<uint64_t>(b + n - 8);
        }
        if (n >= 4)
            return load<uint32_t>(a) == load<uint32_t>(b) && load<uint32_t>(a + n - 4) == load<uint32_t>(b + n - 4);
        for (size_t i = 0; i < n; i++)
            if (a[i] != b[i])
                return false;
        return true;
    }
    template <class W>
    static W load(const char* p)
    {
        W w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }
    static bool same_long(const char* a, const char* b, size_t n);
    size_t place(const char* name, size_t length, bool* found) const;  // index of the name, or where it goes
    Entry* add(const char* name, size_t length); // a new entry, not set, in its place
    std::vector<Entry> entries_;
    size_t set_ = 0;                         // entries set
};

struct Task {
    host_task handle{};                      // what services receive
    host_task_record record{};               // record->handle == &handle
    std::string name;
    Pool* allocator = nullptr;
    NamedBlocks named;                       // named-block registry
    Pool* parked = nullptr;                  // a pool of this task destroyed while the host was lean, kept for its next
    alignas(16) uint8_t session_block[0x200]{};
};

struct Message {
    host_task* task;
    int32_t table;
    int32_t number;
    std::vector<std::string> args;
    std::string text;                        // the catalogue text with the arguments
};

struct StatusReport {
    host_task* task;
    uint32_t status;
    std::vector<std::string> inserts;        // raw insert bytes of the last xkStatusMessage
    std::string text;
};

struct LinesHandOver {
    host_task* task;
    std::string raw;                         // as handed over ("%n", "%%", "%1z")
    std::string text;                        // decoded
    bool error;                              // began with "%1z"
};

struct Call {
    unsigned group;
    unsigned slot;
    const char* name;
};

// Set by every assignment of a failure knob and cleared by Host::lean() when
// none is set: while it is clear, the short path of a lean pool need not
// read the knobs themselves. It only ever says "perhaps": the knobs decide.
inline std::atomic<bool> knobs_armed{false};

// A failure knob: a value whose assignment arms the knob test above.
template <class T>
class Knob {
public:
    constexpr Knob(T v) : v_(v) {}
    Knob(const Knob&) = default;
    Knob& operator=(const Knob& o) { return *this = o.v_; }
    Knob& operator=(T v)
    {
        v_ = v;
        knobs_armed.store(true, std::memory_order_relaxed);
        return *this;
    }
    operator T() const { return v_; }
    T operator--(int) { return v_--; }      // the host's countdown of a knob already armed

private:
    T v_;
};

// Allocation failure knobs, applied to every pool allocation and reallocation.
struct FailPolicy {
    Knob<bool> fail_next = false;            // the next allocation fails
    Knob<int64_t> fail_after = -1;           // this many succeed, then all fail
    Knob<int64_t> fail_once_after = -1;      // this many succeed, then one fails and the rest succeed
    Knob<uint64_t> byte_limit = 0;           // live bytes above this fail (0: none)
    uint64_t failures = 0;                   // failures delivered so far
};

struct LoadedModule {
    std::string path;
    void* dl = nullptr;
    const TOV_Image_Information* info = nullptr;  // what mcn_main answered
    const module_linkage* linkage = nullptr;
    bool initialised = false;
};

// A function module's offer as the host learns it.
struct FunctionModule {
    LoadedModule* module = nullptr;
    const XkFuncDescriptor* descriptors = nullptr;
    int32_t count = 0;
    std::vector<xk_func_callback> callbacks;
};

// Services that a test may replace. A set member is called instead of the
// host's own implementation of that service.
struct Overrides {
#define HOST_SVC(G, S, NAME, RET, PARAMS, ARGS) std::function<RET PARAMS> NAME;
#define HOST_SVC_VA(G, S, NAME, RET, PARAMS, ARGS)
#include "host/hostsvc.def"
#undef HOST_SVC
#undef HOST_SVC_VA
};

struct Host {
    host_vector vec{};
    std::vector<HostEntry> tables[HOST_GROUP_COUNT];
    host_service_group group_ptrs[HOST_GROUP_COUNT]{};
    uint8_t in_use[HOST_GROUP_COUNT]{};
    uint8_t upper[256]{}, lower[256]{}, cclass[256]{};
    void* task_cell = nullptr;               // the cell host_vector slot 56 names
    int32_t setting_value = 42;              // the 32-bit setting behind settings+0x310
    alignas(16) uint8_t settings[0x400]{};
    host_mbcs_info mbcs{};
    std::vector<std::unique_ptr<Task>> tasks;
    std::vector<std::unique_ptr<Pool>> pools;
    std::vector<void*> spare_chunks;         // chunks of destroyed lean pools, for the next ones
    Pool* host_pool_ = nullptr;              // host_vector slot 10

    // Recorders.
    std::vector<Message> messages;
    std::vector<StatusReport> reports;
    std::vector<std::vector<std::string>> status_inserts;  // every xkStatusMessage
    std::vector<std::string> log;            // xkPutLog lines
    std::vector<LinesHandOver> lines;        // xkPutLines
    std::vector<Call> calls;
    std::vector<std::pair<int32_t, int32_t>> fatals;
    std::vector<uint32_t> sleeps;
    std::vector<std::vector<uint32_t>> pool_creates;  // size, extent, flags
    std::vector<std::string> loads;          // xkLoadModule names
    std::vector<std::pair<host_task*, std::pair<int32_t, void*>>> sessions;
    std::vector<std::string> unoffered;      // "G/S" of services the host lacks
    bool record_calls = true;
    // When clear, the recorders above keep nothing (the log is still echoed):
    // the command-line programs and the benchmarks run that way, so that
    // their memory stays flat over any number of calls.
    bool recording = true;
    // Heavy checks of the pools: blocks not asked zero-filled start with the
    // byte 0xA5 (so that code relying on zeroed memory it did not ask for
    // shows up), grown parts of a reallocation too, and every free and
    // reallocation is checked against the pool's set of live blocks. On for
    // tests; the command-line programs and the benchmarks turn it off.
    bool checks = true;
    // Service calls, pool operations and the task list may come from several
    // threads (each task on a thread of its own): they hold this lock, which
    // guards every recorder, the pools and the failure knobs. While no
    // recorder is on, the services that reach only the calling task's own
    // state (its named blocks, its pools) or state published for readers
    // that take no lock (the clock, the modules loaded) take none, unless a
    // test replaced them.
    std::recursive_mutex mu;
    // When set, the current task is the calling thread's own (make_current
    // sets it for that thread only), as in a host that runs tasks on threads.
    bool tasks_per_thread = false;
    std::ostream* echo = nullptr;            // print the host log as it happens

    // Behaviour knobs.
    FailPolicy fail;
    bool fail_task_switch = false;           // every task switch fails
    int fail_task_switch_count = 0;          // the next N task switches fail
    bool fail_pool_create = false;
    bool fatal_exits = false;                // xkFatal ends the process (command line)
    std::atomic<double> clock = 1.7e9;       // seconds, xkDateTime (read without the lock)
    std::string option_string;
    std::map<std::string, int64_t> option_values{{"YEARCUTOFF", 1926}};
    std::map<std::string, std::string> module_paths;  // upper-case 8-char name -> .so
    std::map<std::string, std::unique_ptr<LoadedModule>> modules;
    // The first modules loaded, by their names packed in a word, for the
    // module loader's look-up that takes no lock: an entry is written before
    // the count that shows it (under the lock), and never changes after.
    struct LoadedName {
        uint64_t key;
        LoadedModule* module;
    };
    LoadedName loaded_names[8]{};
    std::atomic<uint32_t> loaded_count{0};
    LoadedModule* loaded(const char* name8) const;  // a module loaded already, or null
    std::map<uint32_t, std::vector<HostEntry>> saved_groups;
    Overrides over;
    std::vector<std::string> last_inserts;
    std::unique_ptr<Toolkit> toolkit;        // host_vector slot 82 (hostsim/toolkit.h)
    uint64_t generation;                     // this host's number among the hosts of the process

    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    Toolkit& tk() { return *toolkit; }
    Task* main_task() { return tasks[0].get(); }
    Task* task(size_t i) { return tasks[i].get(); }
    Task* add_task(const std::string& name);
    Task* find_task(const host_task* handle);
    // find_task for the services, which any thread may call without the
    // lock: each thread remembers the last task it found in this host.
    Task* task_of(const host_task* handle);
    Task* current_task();
    void make_current(Task* t);
    // Offer (or stop offering) the host_vector slot 56 cell.
    void use_task_cell(bool on);

    Pool* new_pool(const std::string& owner, uint32_t flags);
    void* pool_alloc(Pool* p, uint64_t size, uint32_t flags);
    void pool_free(Pool* p, void* block);
    void* pool_realloc(Pool* p, void* block, uint64_t size);
    void destroy_pool(Pool* p);
    // The service's destruction of a pool its task keeps, on a lean host:
    // every block freed, as destroy_pool does, but the record and its
    // chunks wait on the task for the next pool it makes. False (nothing
    // done) where the pool cannot be parked.
    bool park_pool(Pool* p);
    size_t live_pools() const;
    bool allocation_fails(uint64_t size);
    bool knobs_any() const
    {
        return fail.fail_next || fail.fail_after >= 0 || fail.fail_once_after >= 0 || fail.byte_limit;
    }
    bool knobs_set() const { return knobs_armed.load(std::memory_order_relaxed) && knobs_any(); }
    // The programs' set-up: no recorders, no heavy pool checks, also in the
    // pools made before (the tasks' allocators, the host's own pool).
    void lean();

    void record(unsigned g, unsigned s, const char* name);
    void event(const std::string& line);

    // Modules.
    LoadedModule* load(const std::string& name8);
    FunctionModule load_function_module(const std::string& name8);
    int32_t bind(uint32_t id, void* table);
    void unbind(uint32_t id);

    // Catalogue texts of table 738.
    static std::string catalogue_text(int32_t table, int32_t number, const std::vector<std::string>& args);
    static std::string status_text(uint32_t status, const std::vector<std::string>& inserts);
    static std::string decode_lines(const std::string& raw, bool* error);

    void clear_records();
};

// The command-line programs' output: written in large blocks unless it goes
// to a terminal (the log on standard error stays unbuffered), and C++
// streams not kept in step with C's.
void buffer_output();

// Which roads of rexhost take the engine's shortcuts (re_shortcuts_off).
struct RexhostRoads {
    bool compile_plain;  // compiles take the string evaluation, no shortcut
    bool match_plain;    // matches take no shortcut
};
// Loads rexhost and has the host's group of its entry slots answer with a
// copy of the bound table whose compile and match entries set the switch
// on the interpreter as roads says before each call; the host's service
// that registers a task's bridge block sets it for compiles too, since a
// compile makes the interpreter it compiles in. Binding again changes the
// roads. False when rexhost could not be loaded.
bool bind_rexhost_roads(Host& h, RexhostRoads roads);
// Both roads without shortcuts: prxmatch --no-shortcuts, and the call fuzz
// target under PRX_NO_SHORTCUTS.
bool bind_rexhost_without_shortcuts(Host& h);
// Only the host's service that registers a task's bridge block: the
// bridge's compiles in the interpreter of each block registered from now on
// take the road asked (plain: the string evaluation), for the tests that
// call the bridge's entries directly.
void set_bridge_compile_road(Host& h, bool plain);

// The one host of the process; services find it here.
Host& host();
// Replace the host with a fresh one (tests).
Host& reset();

}  // namespace hostsim
