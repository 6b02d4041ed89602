// The stand-in host: services of groups 0, 1 and 39, tasks, pools, the module
// loader and the recorders behind them.
//
// One host at a time is current in the process (host(), reset()); the
// modules reach it only through the service tables of its host record, whose
// entries are the hs_ functions below. Every entry records its call and
// takes the host's lock, unless the host is lean and the service touches
// nothing another thread shares (runs_unlocked). The host owns its tasks,
// pools and loaded modules for its whole life: a task's records and named
// blocks, a pool's record and chunks, a module's handle stay valid until
// the host goes, which lets the threads' notes (TaskSeen, the loaded-module
// list) point at them without references. A generation number tells one
// host from the next at the same address.
#include "hostsim/hostsim.h"
#include "hostsim/toolkit.h"
#include "host/prxabi.h"

#include <dlfcn.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <new>
#include <sstream>
#include <string_view>
#include <utility>

namespace hostsim {

namespace {
std::unique_ptr<Host> g_current;
uint64_t g_current_generation = 0;           // g_current's generation, 0 while there is none
std::atomic<uint64_t> g_hosts{0};            // hosts made so far in the process

[[gnu::noinline]] Host& first_host();
// host(), in line for the services.
inline Host& current()
{
    if (!g_current) [[unlikely]]
        return first_host();
    return *g_current;
}

// The task a thread last found through Host::task_of, in the host of that
// generation: tasks live as long as their host.
struct TaskSeen {
    uint64_t generation;
    const host_task* handle;
    Task* task;
};
constinit thread_local TaskSeen t_seen{0, nullptr, nullptr};

[[gnu::noinline]] Task* task_seen_first(Host& h, const host_task* handle)
{
    std::lock_guard<std::recursive_mutex> lock(h.mu);
    Task* t = h.find_task(handle);
    if (t)
        t_seen = {h.generation, handle, t};
    return t;
}

// The task of handle in the host of the given generation (a host's is never
// 0): this thread's note when it is of that task in that host, else the
// host's own search (host() names it, looked at only then). Host::task_of
// and the services' task_seen share it.
template <class HostOf>
inline Task* task_noted(const host_task* handle, uint64_t generation, HostOf host_of)
{
    const TaskSeen& seen = t_seen;
    if (seen.handle == handle && seen.generation == generation && generation)
        return seen.task;
    return task_seen_first(host_of(), handle);
}

// Host::task_of of the process's host for the services, which name the host
// by its generation and load no host pointer while the note holds.
inline Task* task_seen(const host_task* handle)
{
    return task_noted(handle, g_current_generation, []() -> Host& { return current(); });
}

std::string hex32(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

// A module's name as the loader keys it: at most 8 bytes, up to a NUL,
// upper-cased, trailing blanks dropped.
std::string upper8(const char* name8)
{
    std::string s(name8, strnlen(name8, 8));
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// upper8's name packed in a word, the first byte lowest; names hold no NUL,
// so that the zeros past a shorter name tell it from every other. The bytes
// are up-cased and the trailing blanks dropped a word at a time.
uint64_t name_key(const char* name8)
{
    uint64_t key = 0;
    for (unsigned i = 0; i < 8 && name8[i]; i++)
        key |= uint64_t{static_cast<uint8_t>(name8[i])} << (8 * i);
    constexpr uint64_t ONES = 0x0101010101010101ull;
    constexpr uint64_t HIGH = ONES * 0x80;
    // A byte's top bit in `lower` when it is 'a' to 'z': its low seven bits
    // are at least 'a' and at most 'z', and its own top bit is clear. No sum
    // carries into the next byte.
    uint64_t low7 = key & ~HIGH;
    uint64_t lower = (low7 + ONES * (0x80 - 'a')) & ~(low7 + ONES * (0x80 - 'z' - 1)) & ~key & HIGH;
    key -= lower >> 2;                       // 'a' - 'A' is 0x80 >> 2
    // A byte's top bit in `kept` when it is neither zero nor a blank; the
    // key ends with the last such byte.
    auto nonzero = [](uint64_t w) { return (w | ((w & ~HIGH) + ~HIGH)) & HIGH; };
    uint64_t kept = nonzero(key) & nonzero(key ^ (ONES * ' '));
    if (!kept)
        return 0;
    return key & (~uint64_t{0} >> std::countl_zero(kept));  // kept's bits are the bytes' top bits
}

// The pool operations the modules call; defined with the lean pools' blocks.
void* pool_alloc_op(host_pool* pool, uint64_t size, uint32_t flags);
void* lean_pool_realloc(host_pool* pool, void* block, uint32_t old_size, uint32_t new_size, uint32_t flags);
int32_t pool_free_op(host_pool* pool, void* block, uint64_t, uint32_t);

// A service the host does not offer: record it loudly and stop. Every slot
// of the groups the host fills starts as such a trap, named by its group and
// slot, before the offered services take their slots.
[[noreturn]] void unoffered(unsigned g, unsigned s)
{
    Host& h = current();
    std::string what = std::to_string(g) + "/" + std::to_string(s);
    h.unoffered.push_back(what);
    std::fprintf(stderr, "host: service %s is not offered by this host\n", what.c_str());
    std::abort();
}

template <unsigned G, unsigned S>
void trap()
{
    unoffered(G, S);
}

template <unsigned G, size_t... S>
void fill_traps(std::vector<HostEntry>& table, std::index_sequence<S...>)
{
    table = {&trap<G, static_cast<unsigned>(S)>...};
}

template <unsigned G>
void fill_group(Host& h)
{
    h.tables[G].assign(HOST_GROUP_SLOTS, nullptr);
    fill_traps<G>(h.tables[G], std::make_index_sequence<HOST_GROUP_SLOTS>{});
    h.group_ptrs[G] = h.tables[G].data();
}

// ---- service implementations -------------------------------------------

// A module binds its entry table as a service group (Host::bind).
int32_t impl_xkBindInterface(uint32_t id, void* table, void*)
{
    Host& h = current();
    return h.bind(id, table);
}

int32_t impl_xkUnbindInterface(uint32_t id, void*, void*, void*)
{
    current().unbind(id);
    return 0;
}

// A module loaded already is found without a string made or the lock; the
// first load of a module runs under the lock, with its init routine.
int32_t impl_xkLoadModule(uint32_t, const char* name8, int32_t)
{
    Host& h = current();
    if (h.recording)
        h.loads.push_back(upper8(name8));
    if (h.loaded(name8))
        return 0;
    std::lock_guard<std::recursive_mutex> lock(h.mu);
    return h.load(upper8(name8)) ? 0 : static_cast<int32_t>(0x8001C8FFu);
}

// A lean host's task takes the pool it parked last, with no lock; other
// pools are made under the lock, and a lean one is kept by its task.
int32_t impl_xkPoolCreate(host_pool** out, uint32_t size, uint32_t extent, uint32_t flags, host_task* task)
{
    Host& h = current();
    if (h.recording)
        h.pool_creates.push_back({size, extent, flags});
    if (h.fail_pool_create)
        return static_cast<int32_t>(ST_NO_MEMORY);
    Task* t = task_seen(task);
    if (t && t->parked && !h.checks) {
        Pool* p = t->parked;
        t->parked = nullptr;
        p->allocations = 0;
        p->create_flags = flags;
        p->checked = false;
        p->lean = true;
        p->destroyed = false;
        *out = &p->ops;
        return 0;
    }
    std::lock_guard<std::recursive_mutex> lock(h.mu);
    Pool* p = h.new_pool(t ? t->name : std::string("?"), flags);
    if (t && p->lean)
        p->keeper = t;
    *out = &p->ops;
    return 0;
}

// Every registration is recorded; key 37, matchmod's session record, is
// also kept: its address goes into the task's session block, where
// matchmod finds it again. The record stays matchmod's; the host frees
// nothing of it.
int32_t impl_xkSessionRegister(host_task* task, int32_t key, void* record)
{
    Host& h = current();
    if (h.recording)
        h.sessions.push_back({task, {key, record}});
    Task* t = h.find_task(task);
    if (!t)
        return 1;
    if (key == 37)
        std::memcpy(t->session_block + HOST_SESSION_RECORD_OFFSET, &record, sizeof record);
    return 0;
}

// Sleeping advances the settable clock instead of the thread.
void impl_xkSleep(uint32_t ms, int32_t, int32_t)
{
    Host& h = current();
    if (h.recording)
        h.sleeps.push_back(ms);
    h.clock += ms / 1000.0;
}

double impl_xkDateTime() { return current().clock.load(std::memory_order_relaxed); }

// The whole text, blanks around it allowed, must be a number; 1 otherwise.
int32_t impl_xkTextToDouble(XkTextToDoubleReq* req)
{
    if (!req || !req->text || req->length <= 0)
        return 1;
    std::string s(req->text, static_cast<size_t>(req->length));
    size_t b = s.find_first_not_of(' ');
    size_t e = s.find_last_not_of(' ');
    if (b == std::string::npos)
        return 1;
    s = s.substr(b, e - b + 1);
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || *end != 0)
        return 1;
    *req->result = v;
    return 0;
}

// A signed decimal integer in 32 bits with blanks around it; *consumed is
// the length up to its last digit. 1 when the text holds anything else or
// the value does not fit.
int32_t impl_xkTextToInteger(const char* text, int32_t length, int32_t, int32_t* consumed, int32_t* value)
{
    if (!text || length <= 0)
        return 1;
    int32_t i = 0;
    while (i < length && text[i] == ' ')
        i++;
    bool neg = false;
    if (i < length && (text[i] == '-' || text[i] == '+'))
        neg = text[i++] == '-';
    int32_t digits = 0;
    int64_t v = 0;
    while (i < length && text[i] >= '0' && text[i] <= '9') {
        v = v * 10 + (text[i] - '0');
        if (v > 2147483648ll)
            return 1;
        i++;
        digits++;
    }
    if (!digits)
        return 1;
    int32_t used = i;
    while (i < length && text[i] == ' ')
        i++;
    if (i < length)
        return 1;
    if (neg)
        v = -v;
    if (v > 2147483647ll)
        return 1;
    if (consumed)
        *consumed = used;
    *value = static_cast<int32_t>(v);
    return 0;
}

// Multibyte case conversion through the single-byte tables: the host's
// text is ASCII.
void impl_xkMbcsLower(char* text, int32_t length)
{
    Host& h = current();
    for (int32_t i = 0; i < length; i++)
        text[i] = static_cast<char>(h.lower[static_cast<uint8_t>(text[i])]);
}

void impl_xkMbcsUpper(char* text, int32_t length)
{
    Host& h = current();
    for (int32_t i = 0; i < length; i++)
        text[i] = static_cast<char>(h.upper[static_cast<uint8_t>(text[i])]);
}

// Services the modules' stubs name but whose work this host has no use for
// answer 0 (or fill a fixed text) and do nothing else.
int64_t impl_xkGroup1Slot2(void*, void*, void*, void*) { return 0; }

// Makes the task current (for the calling thread when tasks are per
// thread) and answers the handle of the task current before, which the
// caller switches back to. A failure (a knob, or a task the host does not
// know) answers null with *status 1 and changes nothing.
host_task* impl_xkTaskSwitch(void*, host_task* to, int32_t* status)
{
    Host& h = current();
    Task* prev = h.current_task();
    Task* t = h.find_task(to);
    if (h.fail_task_switch || h.fail_task_switch_count > 0 || !t) {
        if (h.fail_task_switch_count > 0)
            h.fail_task_switch_count--;
        if (status)
            *status = 1;
        return nullptr;
    }
    h.make_current(t);
    if (status)
        *status = 0;
    return prev ? &prev->handle : nullptr;
}

// The host's fatal stop: a host with fatal_exits (the programs') exits the
// process with status 3; a test's host records it and returns, so that the
// test can look.
void impl_xkFatal(int32_t code, int32_t detail)
{
    Host& h = current();
    if (h.recording)
        h.fatals.push_back({code, detail});
    h.event("FATAL " + std::to_string(code) + " (" + std::to_string(detail) + "): the host stops");
    if (h.fatal_exits) {
        std::fprintf(stderr, "host: fatal stop %d (%d)\n", code, detail);
        std::exit(3);
    }
}

// The service's own path; a lean pool's small blocks mostly take
// lean_pool_realloc instead, which the table holds in this slot.
void* impl_xkPoolRealloc(host_pool* pool, void* block, uint32_t, uint32_t new_size, uint32_t)
{
    Pool* p = reinterpret_cast<Pool*>(pool);
    return p->host->pool_realloc(p, block, new_size);
}

// A pool its task keeps is parked on the task for its next pool; any other
// is emptied and its record left for the next pool made.
void impl_xkPoolDestroy(host_pool* pool)
{
    Pool* p = reinterpret_cast<Pool*>(pool);
    if (!p->host->park_pool(p))
        p->host->destroy_pool(p);
}

// Every option's text is the test's option_string, cut to the buffer.
int32_t impl_xkOptionString(void*, int32_t, int32_t, int32_t, int32_t, char* buffer, int32_t* size, int32_t, host_task*)
{
    Host& h = current();
    if (!buffer || !size || *size <= 0)
        return 1;
    int32_t n = static_cast<int32_t>(h.option_string.size());
    if (n >= *size)
        n = *size - 1;
    std::memcpy(buffer, h.option_string.data(), static_cast<size_t>(n));
    buffer[n] = 0;
    *size = n;
    return 0;
}

// A numeric option by name from option_values; an unknown one answers the
// host's "no such option" status.
int32_t impl_xkOptionValue(const char* name, int32_t length, int32_t, int32_t, int32_t, void* value_out, void*, host_task*)
{
    Host& h = current();
    std::string key(name, static_cast<size_t>(length > 0 ? length : 0));
    auto it = h.option_values.find(key);
    if (it == h.option_values.end())
        return static_cast<int32_t>(0x8001C8F0u);
    int64_t v = it->second;
    std::memcpy(value_out, &v, sizeof v);
    return 0;
}

void impl_xkPutLog(const char* line)
{
    Host& h = current();
    std::string s = line ? line : "";
    if (h.recording)
        h.log.push_back(s);
    h.event("LOG " + s);
}

// Captured text handed over: kept raw and decoded (decode_lines), and with
// an echo printed a line at a time as NOTE TEXT or ERROR TEXT.
void impl_xkPutLines(host_task* task, const char* text, int64_t length)
{
    Host& h = current();
    LinesHandOver l;
    l.task = task;
    l.raw.assign(text ? text : "", text ? static_cast<size_t>(length) : 0);
    l.text = Host::decode_lines(l.raw, &l.error);
    if (h.recording)
        h.lines.push_back(l);
    if (!h.echo)
        return;
    std::istringstream in(l.text);
    std::string line;
    while (std::getline(in, line))
        h.event(std::string(l.error ? "ERROR TEXT " : "NOTE TEXT ") + line);
}

int64_t impl_xkGroup39Slot108(void*, int32_t) { return 0; }

// A status report takes the inserts of the last xkStatusMessage, which it
// uses up.
void impl_xkReportStatus(host_task* task, uint32_t status)
{
    Host& h = current();
    StatusReport r{task, status, h.last_inserts, Host::status_text(status, h.last_inserts)};
    if (h.recording)
        h.reports.push_back(r);
    h.last_inserts.clear();
    h.event("STATUS " + hex32(status) + " " + r.text);
}

int64_t impl_xkGroup39Slot138(void*, int32_t, int32_t) { return 0; }

// A task's names are its own: the thread that runs the task is the only one
// that reaches them, and no host lock is needed.
int32_t impl_xkNamedBlockSet(host_task* task, int32_t, const char* name, int32_t length, void* block)
{
    Task* t = task_seen(task);
    if (!t || length < 0)
        return 1;
    t->named.set(name, static_cast<size_t>(length), block);
    return 0;
}

// A name never set, or deleted, answers 1 and leaves *out as it was.
int32_t impl_xkNamedBlockGet(host_task* task, int32_t, const char* name, int32_t length, void** out, int32_t)
{
    Task* t = task_seen(task);
    if (!t || length < 0)
        return 1;
    void** cell = t->named.find(name, static_cast<size_t>(length));
    if (!cell)
        return 1;
    *out = *cell;
    return 0;
}

// The host's number format: the double in at most `width` characters with as
// many significant digits as fit, right-justified in a blank-padded field.
int32_t impl_xkFormatDouble(XkFormatDoubleReq* req)
{
    if (!req || !req->value || !req->buffer || req->width <= 0 || req->width > 32)
        return 1;
    double v = *req->value;
    int32_t width = req->width;
    std::string text;
    if (std::isnan(v))
        text = "NaN";
    else if (std::isinf(v))
        text = v < 0 ? "-Inf" : "Inf";
    else {
        for (int prec = width; prec >= 1; prec--) {
            char b[64];
            std::snprintf(b, sizeof b, "%.*g", prec, v);
            if (static_cast<int32_t>(std::strlen(b)) <= width) {
                text = b;
                break;
            }
        }
        if (text.empty())
            return 1;
    }
    if (static_cast<int32_t>(text.size()) > width)
        return 1;
    std::memset(req->buffer, ' ', static_cast<size_t>(width));
    std::memcpy(req->buffer + width - text.size(), text.data(), text.size());
    return 0;
}

void impl_xkGroup39Slot194(char* text8) { std::memcpy(text8, "HOSTSIM ", 8); }

int64_t impl_xkGroup39Slot79(void*, void*, void*, void*) { return 0; }
int64_t impl_xkGroup39Slot104(void*, void*, void*, void*) { return 0; }
int64_t impl_xkGroup40Slot277(void*, void*, void*, void*) { return 0; }
int64_t impl_xkGroup49Slot31(void*, void*, void*, void*) { return 0; }

// ---- the entries the host tables hold -------------------------------------

// The services whose implementation is safe on any thread without the
// host's lock: they reach only the calling task's own state, or state
// published for readers that take no lock. While no recorder is on and no
// test replaces the service, their entries go straight to it, as a
// production host's services do; otherwise they record and lock as all do.
template <auto Impl>
constexpr bool runs_unlocked = false;
template <>
constexpr bool runs_unlocked<&impl_xkNamedBlockSet> = true;
template <>
constexpr bool runs_unlocked<&impl_xkNamedBlockGet> = true;
template <>
constexpr bool runs_unlocked<&impl_xkLoadModule> = true;
template <>
constexpr bool runs_unlocked<&impl_xkDateTime> = true;
template <>
constexpr bool runs_unlocked<&impl_xkPoolCreate> = true;
template <>
constexpr bool runs_unlocked<&impl_xkPoolDestroy> = true;

// Each service of host/hostsvc.def gets its table entry hs_NAME: the
// locked path records the call and runs a test's override when one is set,
// else the implementation; a service that runs unlocked skips all that
// while the host is lean and no override is set.
#define HOST_SVC(G, S, NAME, RET, PARAMS, ARGS)                        \
    [[gnu::noinline]] RET locked_##NAME PARAMS                          \
    {                                                                   \
        Host& host_ = current();                                        \
        std::lock_guard<std::recursive_mutex> lock_(host_.mu);          \
        host_.record(G, S, #NAME);                                      \
        if (host_.over.NAME)                                            \
            return host_.over.NAME ARGS;                                \
        return impl_##NAME ARGS;                                        \
    }                                                                   \
    RET hs_##NAME PARAMS                                                \
    {                                                                   \
        if constexpr (runs_unlocked<&impl_##NAME>) {                    \
            Host* host_ = g_current.get();                              \
            if (host_ && !host_->recording && !host_->over.NAME)        \
                return impl_##NAME ARGS;                                \
        }                                                               \
        return locked_##NAME ARGS;                                      \
    }
#define HOST_SVC_VA(G, S, NAME, RET, PARAMS, ARGS)
#include "host/hostsvc.def"
#undef HOST_SVC
#undef HOST_SVC_VA

// xkStatusMessage: count, then (address, length) pairs.
void hs_xkStatusMessage(int32_t count, ...)
{
    Host& h = current();
    std::lock_guard<std::recursive_mutex> lock(h.mu);
    h.record(0, 144, "xkStatusMessage");
    std::vector<std::string> inserts;
    va_list ap;
    va_start(ap, count);
    for (int32_t i = 0; i < count; i++) {
        const char* p = va_arg(ap, const char*);
        int64_t n = va_arg(ap, int64_t);
        inserts.emplace_back(p ? p : "", p ? static_cast<size_t>(n) : 0);
    }
    va_end(ap);
    if (h.recording)
        h.status_inserts.push_back(inserts);
    h.last_inserts = inserts;
}

// xkIssueMessage: the argument shape is the catalogue's. 103 and 104 take a
// count and that many texts; 105, 204 and 304 take one text.
void hs_xkIssueMessage(host_task* task, int32_t table, int32_t number, ...)
{
    Host& h = current();
    std::lock_guard<std::recursive_mutex> lock(h.mu);
    h.record(39, 125, "xkIssueMessage");
    std::vector<std::string> args;
    va_list ap;
    va_start(ap, number);
    if (table == MSG_TABLE && (number == MSG_MISSING_ARG || number == MSG_BAD_ARG)) {
        int32_t n = va_arg(ap, int32_t);
        args.push_back(std::to_string(n));
        for (int32_t i = 0; i < n && i < 8; i++) {
            const char* s = va_arg(ap, const char*);
            args.emplace_back(s ? s : "");
        }
    } else if (table == MSG_TABLE) {
        const char* s = va_arg(ap, const char*);
        args.emplace_back(s ? s : "");
    }
    va_end(ap);
    Message m{task, table, number, args, Host::catalogue_text(table, number, args)};
    if (h.recording)
        h.messages.push_back(m);
    h.event("MESSAGE " + std::to_string(table) + "/" + std::to_string(number) + " " + m.text);
}

}  // namespace

// ---- Host -----------------------------------------------------------------

// The host record as a module sees it: the groups' tables (traps first,
// then the offered services; the pool reallocation slot takes the lean
// path), the ASCII-only character tables, the settings word, the toolkit
// record, the modules' paths, the host's own pool (shared by every thread,
// under the lock, never lean) and three tasks, MAIN current.
Host::Host() : generation(++g_hosts)
{
    fill_group<0>(*this);
    fill_group<1>(*this);
    fill_group<39>(*this);
    fill_group<40>(*this);
    fill_group<49>(*this);
    fill_group<REXHOST_GROUP>(*this);
#define HOST_SVC(G, S, NAME, RET, PARAMS, ARGS) tables[G][S] = reinterpret_cast<HostEntry>(&hs_##NAME);
#define HOST_SVC_VA(G, S, NAME, RET, PARAMS, ARGS) tables[G][S] = reinterpret_cast<HostEntry>(&hs_##NAME);
#include "host/hostsvc.def"
#undef HOST_SVC
#undef HOST_SVC_VA
    tables[39][34] = reinterpret_cast<HostEntry>(&lean_pool_realloc);

    // ASCII-only character tables; bytes 0x80-0xFF have no class.
    for (int c = 0; c < 256; c++) {
        upper[c] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
        lower[c] = static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        uint8_t k = 0;
        if (c >= 'A' && c <= 'Z')
            k |= HC_UPPER;
        if (c >= 'a' && c <= 'z')
            k |= HC_LOWER;
        if (c >= '0' && c <= '9')
            k |= HC_DIGIT | HC_XDIGIT;
        if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
            k |= HC_XDIGIT;
        if (c == ' ' || (c >= 9 && c <= 13))
            k |= HC_SPACE;
        if (c == ' ')
            k |= HC_BLANK;
        if (c < 32 || c == 127)
            k |= HC_CNTRL;
        if (c > 32 && c < 127 && !(k & HC_ALNUM))
            k |= HC_PUNCT;
        cclass[c] = k;
    }

    vec.groups = group_ptrs;
    vec.in_use = in_use;
    vec.upper = upper;
    vec.lower = lower;
    vec.cclass = cclass;
    vec.mbcs = nullptr;
    int32_t* setting = &setting_value;
    std::memcpy(settings + HOST_SETTINGS_WORD_OFFSET, &setting, sizeof setting);
    vec.settings = settings;
    toolkit = std::make_unique<Toolkit>();
    toolkit_init(*toolkit, *this);
    vec.toolkit = &toolkit->services;
    vec.no_task = 0;

#ifdef PRX_REXHOST_SO
    module_paths["REXHOST"] = PRX_REXHOST_SO;
#endif
#ifdef PRX_MATCHMOD_SO
    module_paths["MATCHMOD"] = PRX_MATCHMOD_SO;
#endif
    if (const char* dir = std::getenv("PRX_MODULE_DIR")) {
        module_paths["REXHOST"] = std::string(dir) + "/librexhost.so";
        module_paths["MATCHMOD"] = std::string(dir) + "/libmatchmod.so";
    }

    host_pool_ = new_pool("host", 0);
    host_pool_->shared = true;
    host_pool_->lean = false;
    vec.allocator = &host_pool_->ops;
    add_task("MAIN");
    add_task("TASK1");
    add_task("TASK2");
    vec.main_task = &main_task()->record;
    vec.current_task_cell = &task_cell;
    task_cell = &main_task()->record;
}

// The modules are let go, then every pool's blocks and chunks, parked
// ones included.
Host::~Host()
{
    for (auto& m : modules)
        if (m.second->dl)
            dlclose(m.second->dl);
    for (auto& p : pools) {
        if (!p->destroyed)
            destroy_pool(p.get());
        for (void* chunk : p->chunks)        // a parked pool's
            std::free(chunk);
    }
    for (void* chunk : spare_chunks)
        std::free(chunk);
}

// A task with its allocator pool (made with the host's checks as they are)
// and its session block; the host owns it to the end.
Task* Host::add_task(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(mu);
    auto t = std::make_unique<Task>();
    t->name = name;
    t->record.handle = &t->handle;
    t->allocator = new_pool(name, 0);
    t->handle.allocator = &t->allocator->ops;
    t->handle.session_block = t->session_block;
    tasks.push_back(std::move(t));
    return tasks.back().get();
}

// The task of a handle by a walk over the host's tasks; null for a handle
// the host did not make.
Task* Host::find_task(const host_task* handle)
{
    for (auto& t : tasks)
        if (&t->handle == handle)
            return t.get();
    return nullptr;
}

// The same, first through the calling thread's note of the last task it
// found in this host (task_noted), for the services that take no lock.
Task* Host::task_of(const host_task* handle)
{
    return task_noted(handle, generation, [this]() -> Host& { return *this; });
}

namespace {
thread_local Task* thread_task = nullptr;  // the thread's own current task (tasks_per_thread)
}  // namespace

// The thread's own task when tasks are per thread; else the task the
// current-task cell names (1 stands for the main task); none while the host
// record says no task runs.
Task* Host::current_task()
{
    if (vec.no_task)
        return nullptr;
    if (tasks_per_thread && thread_task)
        return thread_task;
    void* v = vec.current_task_cell ? *vec.current_task_cell : main_task()->record.cell;
    if (v == reinterpret_cast<void*>(1))
        return main_task();
    for (auto& t : tasks)
        if (&t->record == v)
            return t.get();
    return nullptr;
}

// Makes t current for the calling thread when tasks are per thread, else
// for the process, through the cell the host record names.
void Host::make_current(Task* t)
{
    if (tasks_per_thread) {
        thread_task = t;
        return;
    }
    void** cell = vec.current_task_cell ? vec.current_task_cell : &main_task()->record.cell;
    *cell = &t->record;
}

// Whether the host record names a current-task cell of the host's (on) or
// leaves the modules to the main task's own cell; the current task stays.
void Host::use_task_cell(bool on)
{
    Task* cur = current_task();
    vec.current_task_cell = on ? &task_cell : nullptr;
    if (cur)
        make_current(cur);
}

// ---- pools ------------------------------------------------------------------
//
// Pools cost what a production host's cost, and count and fail as tests ask.
//
// Every block carries a head in front of it, so that a pool's live blocks and
// bytes are counted without a map. Two kinds of pool, chosen when the pool is
// made:
//
// - A checked pool (made while Host::checks is on, the default for tests)
//   gives every block an allocation of its own, linked on the pool's ring;
//   fills blocks not asked zero-filled, and the bytes a reallocation adds,
//   with 0xA5; and checks every free and reallocation against the set of its
//   live blocks (Pool::known), stopping the process on a block it does not
//   hold. Pool::live then reads as a map from block to size.
// - A lean pool (made after Host::lean(), which prxmatch, rexeval and the
//   benchmarks call; lean() also turns the recorders off and makes the pools
//   that exist already lean) carves blocks of up to 16 KB from 64 KB chunks
//   (POOL_CHUNK) with a free list per size class: 16-byte steps up to 1 KB,
//   256-byte steps above. A block above that which fits a chunk with its
//   head takes a whole chunk of its own (one more class, with its free list:
//   the interpreter's start-up copy is one). Small blocks grow in place
//   within their class; larger blocks have an allocation of their own, grown
//   in place by realloc where it can. The modules' small allocations and
//   frees on a lean task pool take a short path with no lock, no checks and,
//   while no failure knob is set, no knob test (lean_path, lean_short); so
//   do their reallocations of small blocks through the host service while no
//   recorder or override of it is on.
//
// Failing on demand: the knobs of Host::fail (FailPolicy) fail the next
// allocation, every one after N, one once after N, or any that would take
// the live bytes of all pools above a limit; each failure is counted
// (fail.failures). Setting a knob arms the knob test (knobs_armed); until
// one is set, an allocation does not look at them (allocation_fails runs
// only while knobs_set()).
//
// Destroying a pool (destroy_pool) frees every block, hands its chunks back
// to the host for the next lean pools (Host::spare_chunks, up to a bound),
// and leaves its record to be taken by the next pool made (new_pool), so
// that any number of interpreters made and destroyed leaves memory flat. On
// a lean host a task's pool made through xkPoolCreate is kept by its task
// (Pool::keeper): xkPoolDestroy frees its blocks just the same but parks the
// record on the task (Task::parked, park_pool) with up to PARKED_CHUNKS of
// its chunks (the rest go back to the host), and the task's next
// xkPoolCreate takes it with no lock, its chunks carved again from the
// first. No other pool takes a record a task keeps; the host's own
// destruction of it (destroy_pool) lets it go.
//
// Locking: a pool belongs to one task and takes no lock; the host's own pool
// (Pool::shared), which any thread may use, takes the host's lock (PoolLock).

// A pool with the host's checks as they are now: checked (each block an
// allocation of its own, on the ring and in the known set) or lean (small
// blocks carved from chunks).
Pool* Host::new_pool(const std::string& owner, uint32_t flags)
{
    std::lock_guard<std::recursive_mutex> lock(mu);
    // A destroyed pool's record is taken again, so that records do not pile
    // up over any number of pools made and destroyed.
    Pool* p = nullptr;
    for (auto& q : pools)
        if (!q->keeper && q->destroyed) {
            p = q.get();
            break;
        }
    if (!p) {
        pools.push_back(std::make_unique<Pool>());
        p = pools.back().get();
    }
    p->ops.alloc = &pool_alloc_op;
    p->ops.free = &pool_free_op;
    p->host = this;
    p->owner = owner;
    p->live_bytes = 0;
    p->allocations = 0;
    p->destroyed = false;
    p->shared = false;
    p->checked = checks;
    p->lean = !checks;
    p->create_flags = flags;
    return p;
}

// The failure knobs, under the host's lock: the next allocation, every one
// after the next N, the one after N only, and anything past the byte limit
// over all pools. Each failure is counted.
bool Host::allocation_fails(uint64_t size)
{
    bool f = false;
    if (fail.fail_next) {
        fail.fail_next = false;
        f = true;
    } else if (fail.fail_after == 0) {
        f = true;
    } else if (fail.fail_after > 0) {
        fail.fail_after--;
    }
    if (!f && fail.fail_once_after >= 0) {
        if (fail.fail_once_after == 0)
            f = true;
        fail.fail_once_after--;
    }
    if (!f && fail.byte_limit) {
        uint64_t live = 0;
        for (auto& p : pools)
            live += p->live_bytes;
        if (live + size > fail.byte_limit)
            f = true;
    }
    if (f)
        fail.failures++;
    return f;
}

namespace {

// The pool's lock: only the host's own pool, which any thread may use, takes
// the host's lock; a task's pool is used by one thread at a time.
struct PoolLock {
    explicit PoolLock(Pool* p) : mu_(p->shared ? &p->host->mu : nullptr)
    {
        if (mu_)
            mu_->lock();
    }
    ~PoolLock()
    {
        if (mu_)
            mu_->unlock();
    }
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;
    std::recursive_mutex* mu_;
};

// A block's head lies right before it: a BlockHead for a block of its own,
// a SmallHead (the BlockHead's last two words) for one carved from a chunk;
// small tells them apart.
BlockHead* head_of(void* block) { return static_cast<BlockHead*>(block) - 1; }
SmallHead* small_head_of(void* block) { return static_cast<SmallHead*>(block) - 1; }
bool is_small(void* block) { return small_head_of(block)->small != 0; }
// Size classes of small blocks: 16-byte steps up to 1 KB, 256-byte steps
// above, so that the free lists stay few; then the blocks of a whole chunk.
// A size past those has no class (CHUNK_CLASS + 1).
uint32_t size_class(uint64_t n)
{
    if (n > SMALL_BLOCK_MAX)
        return n <= CHUNK_BLOCK_MAX ? CHUNK_CLASS : CHUNK_CLASS + 1;
    return n <= SMALL_FINE_MAX ? static_cast<uint32_t>((n + 15) / 16)
                               : static_cast<uint32_t>(SMALL_FINE_MAX / 16 + (n - SMALL_FINE_MAX + 255) / 256);
}
// The bytes a block of the class holds: the largest size the class takes.
size_t class_bytes(uint32_t cls)
{
    if (cls == CHUNK_CLASS)
        return CHUNK_BLOCK_MAX;
    return cls <= SMALL_FINE_MAX / 16 ? size_t{cls} * 16 : SMALL_FINE_MAX + (size_t{cls} - SMALL_FINE_MAX / 16) * 256;
}

// Checks that the pool holds the block; a block it does not hold stops the
// process, as freeing it would corrupt the allocator.
void check_held(Pool* p, void* block, const char* what)
{
    bool held = p->checked ? p->known.count(block) != 0 : small_head_of(block)->pool == p;
    if (!held) {
        std::fprintf(stderr, "host: %s of a block the pool %s does not hold\n", what, p->owner.c_str());
        std::abort();
    }
}

// A chunk the pool starts to use: the next one it holds unused (a parked
// pool's), else one a destroyed pool left, else a new one. Null when none
// can be had.
char* next_chunk(Host* h, Pool* p)
{
    void* chunk = nullptr;
    if (p->chunks_used < p->chunks.size()) {
        chunk = p->chunks[p->chunks_used];
    } else {
        {
            std::lock_guard<std::recursive_mutex> lock(h->mu);
            if (!h->spare_chunks.empty()) {
                chunk = h->spare_chunks.back();
                h->spare_chunks.pop_back();
            }
        }
        if (!chunk)
            chunk = std::malloc(POOL_CHUNK);
        if (!chunk)
            return nullptr;
        // A pool answers a failure with null: the record of its chunks that
        // cannot grow fails the allocation, never the caller's code.
        try {
            p->chunks.push_back(chunk);
        } catch (const std::bad_alloc&) {
            std::free(chunk);
            return nullptr;
        }
    }
    p->chunks_used++;
    return static_cast<char*>(chunk);
}

// Starts a new chunk for the pool's small blocks; false when none can be had.
bool new_chunk(Host* h, Pool* p)
{
    char* chunk = next_chunk(h, p);
    if (!chunk)
        return false;
    p->bump = chunk;
    p->bump_end = chunk + POOL_CHUNK;
    return true;
}

// A small block of n bytes (size class cls) of a lean pool from its class's free
// list, else carved from the newest chunk; null when that chunk has no room.
inline void* small_take(Pool* p, uint32_t n, uint32_t cls)
{
    SmallHead* sh;
    if (void* f = p->free_lists[cls]) {
        // A block on the list keeps its head: its class and its pool.
        std::memcpy(&p->free_lists[cls], f, sizeof(void*));
        sh = small_head_of(f);
    } else {
        size_t need = sizeof(SmallHead) + class_bytes(cls);
        if (static_cast<size_t>(p->bump_end - p->bump) < need)
            return nullptr;
        sh = reinterpret_cast<SmallHead*>(p->bump);
        p->bump += need;
        sh->small = cls + 1;
        sh->pool = p;
    }
    sh->size = n;
    return sh + 1;
}

// A block of a whole chunk, on the pool's chunks beside those it carves.
[[gnu::noinline]] void* chunk_block(Host* h, Pool* p, uint32_t n)
{
    auto* sh = reinterpret_cast<SmallHead*>(next_chunk(h, p));
    if (!sh)
        return nullptr;
    sh->size = n;
    sh->small = CHUNK_CLASS + 1;
    sh->pool = p;
    return sh + 1;
}

// A small block of a lean pool, from a new chunk when the newest is full;
// null when none can be had. n is at most CHUNK_BLOCK_MAX.
inline void* small_alloc(Host* h, Pool* p, uint32_t n)
{
    if (n > SMALL_BLOCK_MAX) {
        // A whole chunk's block; the bump is left to the small blocks.
        if (p->free_lists[CHUNK_CLASS])
            return small_take(p, n, CHUNK_CLASS);
        return chunk_block(h, p, n);
    }
    uint32_t cls = size_class(n);
    if (void* b = small_take(p, n, cls))
        return b;
    return new_chunk(h, p) ? small_take(p, n, cls) : nullptr;
}

// A small block goes on its class's free list, the link in its first word;
// its head stays, with the class it keeps.
void small_free(Pool* p, void* block)
{
    uint32_t cls = small_head_of(block)->small - 1;
    std::memcpy(block, &p->free_lists[cls], sizeof(void*));
    p->free_lists[cls] = block;
    p->listed[cls / 64] |= uint64_t{1} << (cls % 64);
}

// A lean pool of a task, as long as no failure knob is set, takes its small
// blocks without the lock, the checks and the knobs: the path a production
// allocator's small blocks take. The short paths below test only whether a
// knob may be set; the slow ones, whether one is.
inline bool lean_path(Pool* p) { return p->lean && !p->host->knobs_set(); }
inline bool lean_short(Pool* p) { return p->lean && !knobs_armed.load(std::memory_order_relaxed); }

// A lean pool's small block b of n bytes handed out, counted and (when the
// flags ask) zero-filled; both paths of an allocation end here.
inline void* small_handed_out(Pool* p, void* b, uint32_t n, uint32_t flags)
{
    p->live.count_in();
    p->live_bytes += n;
    p->allocations++;
    return (flags & POOL_ZERO) ? std::memset(b, 0, n) : b;
}

// A lean pool's own small block given back and counted off; both paths of a
// free end here.
inline void small_given_back(Pool* p, void* block, const SmallHead* sh)
{
    p->live.count_out();
    p->live_bytes -= sh->size;
    small_free(p, block);
}

// Everything but a lean pool's small block from a free list or the current
// chunk: kept out of line, so that the short path below needs no frame.
[[gnu::noinline]] void* alloc_slow(Pool* p, uint64_t size, uint32_t flags)
{
    if (size - 1 < CHUNK_BLOCK_MAX && lean_path(p)) {
        uint32_t n = static_cast<uint32_t>(size);
        void* b = small_alloc(p->host, p, n);
        return b ? small_handed_out(p, b, n, flags) : nullptr;
    }
    return p->host->pool_alloc(p, size, flags);
}

// The short path takes the 16-byte size classes only, where the class is
// one shift: larger blocks take alloc_slow, which carves them alike.
void* pool_alloc_op(host_pool* pool, uint64_t size, uint32_t flags)
{
    Pool* p = reinterpret_cast<Pool*>(pool);
    if (size - 1 >= SMALL_FINE_MAX || !lean_short(p))
        return alloc_slow(p, size, flags);
    uint32_t n = static_cast<uint32_t>(size);
    void* b = small_take(p, n, (n + 15) >> 4);
    if (!b)
        return alloc_slow(p, size, flags);
    return small_handed_out(p, b, n, flags);
}

// Every free but a lean pool's own small block, out of line as above: a
// small block of another pool stops the process.
[[gnu::noinline]] void free_slow(Pool* p, void* block)
{
    if (block && lean_path(p) && is_small(block)) {
        check_held(p, block, "free");
        small_given_back(p, block, small_head_of(block));
        return;
    }
    p->host->pool_free(p, block);
}

// xkPoolFree as the table holds it: a lean pool's own small block goes on
// its free list with no lock while no knob is armed; anything else takes
// the slow path, which checks the block and may stop the process.
int32_t pool_free_op(host_pool* pool, void* block, uint64_t, uint32_t)
{
    Pool* p = reinterpret_cast<Pool*>(pool);
    SmallHead* sh = block ? small_head_of(block) : nullptr;
    if (sh && lean_short(p) && sh->small && sh->pool == p) {
        small_given_back(p, block, sh);
        return 0;
    }
    free_slow(p, block);
    return 0;
}

// xkPoolRealloc: a lean pool's own small block, while no recorder, override
// or failure knob is on, is resized as the pool allocates: no lock, in place
// within its size class, else moved to a block of the new class. Everything
// else goes through the service as above.
void* lean_pool_realloc(host_pool* pool, void* block, uint32_t old_size, uint32_t new_size, uint32_t flags)
{
    Pool* p = reinterpret_cast<Pool*>(pool);
    if (!p || !block || new_size - 1 >= CHUNK_BLOCK_MAX || !lean_short(p) || p->host->recording ||
        p->host->over.xkPoolRealloc)
        return hs_xkPoolRealloc(pool, block, old_size, new_size, flags);
    SmallHead* sh = small_head_of(block);
    if (!sh->small || sh->pool != p)
        return hs_xkPoolRealloc(pool, block, old_size, new_size, flags);
    Host* h = p->host;
    uint32_t old = sh->size;
    if (size_class(new_size) + 1 == sh->small) {
        sh->size = new_size;
        p->live_bytes = p->live_bytes - old + new_size;
        return block;
    }
    void* nb = small_alloc(h, p, new_size);
    if (!nb)
        return nullptr;
    std::memcpy(nb, block, old < new_size ? old : new_size);
    small_free(p, block);
    p->live_bytes = p->live_bytes - old + new_size;
    p->allocations++;
    return nb;
}

}  // namespace

// A task's named blocks: a few entries in name order, a name of up to NEAR
// bytes inside its entry, a longer one in an array of its own. A deleted
// name keeps its entry (set false) until a new name takes its place.
NamedBlocks::~NamedBlocks()
{
    for (Entry& e : entries_)
        if (e.length > NEAR)
            delete[] e.far;
}

bool NamedBlocks::same_long(const char* a, const char* b, size_t n) { return std::memcmp(a, b, n) == 0; }

namespace {
// Names compare as std::string compares them: bytes as unsigned, a prefix
// before the longer name.
int compare_names(const char* a, size_t a_length, const char* b, size_t b_length)
{
    size_t n = a_length < b_length ? a_length : b_length;
    for (size_t i = 0; i < n; i++)
        if (a[i] != b[i])
            return static_cast<uint8_t>(a[i]) < static_cast<uint8_t>(b[i]) ? -1 : 1;
    return a_length < b_length ? -1 : a_length > b_length ? 1 : 0;
}
}  // namespace

// The index of the name, or of the first name after it.
size_t NamedBlocks::place(const char* name, size_t length, bool* found) const
{
    for (size_t i = 0; i < entries_.size(); i++) {
        int c = compare_names(entries_[i].name(), entries_[i].length, name, length);
        if (c >= 0) {
            *found = c == 0;
            return i;
        }
    }
    *found = false;
    return entries_.size();
}

// A new entry for a name not there, at its place in name order.
NamedBlocks::Entry* NamedBlocks::add(const char* name, size_t length)
{
    // A new name takes the place of a name deleted, if there is one.
    for (size_t i = 0; i < entries_.size(); i++)
        if (!entries_[i].set) {
            if (entries_[i].length > NEAR)
                delete[] entries_[i].far;
            entries_.erase(entries_.begin() + static_cast<ptrdiff_t>(i));
            break;
        }
    bool found = false;
    size_t at = place(name, length, &found);
    Entry e{};
    e.length = static_cast<uint32_t>(length);
    if (length <= NEAR) {
        if (length)
            std::memcpy(e.near, name, length);
    } else {
        e.far = new char[length];
        std::memcpy(e.far, name, length);
    }
    return &*entries_.insert(entries_.begin() + static_cast<ptrdiff_t>(at), e);
}

size_t NamedBlocks::count(std::string_view name) const
{
    bool found = false;
    size_t i = place(name.data(), name.size(), &found);
    return found && entries_[i].set ? 1 : 0;
}

void* NamedBlocks::at(std::string_view name) const
{
    bool found = false;
    size_t i = place(name.data(), name.size(), &found);
    if (!found || !entries_[i].set)
        throw std::out_of_range("no block has this name");
    return entries_[i].block;
}

// A test's write: sets the name (null until assigned) and answers its cell.
void*& NamedBlocks::operator[](std::string_view name)
{
    Entry* e = entry(name.data(), name.size());
    if (!e)
        e = add(name.data(), name.size());
    if (!e->set) {
        e->set = 1;
        e->block = nullptr;
        set_++;
    }
    return e->block;
}

size_t LiveBlocks::count(const void* block) const
{
    for (const BlockHead* h = ring_.next; h != &ring_; h = h->next)
        if (h + 1 == block)
            return 1;
    return 0;
}

size_t LiveBlocks::at(const void* block) const
{
    for (const BlockHead* h = ring_.next; h != &ring_; h = h->next)
        if (h + 1 == block)
            return static_cast<size_t>(h->size);
    throw std::out_of_range("the pool does not hold this block");
}

// The ring of a pool's blocks of their own, newest first; the ring's own
// head is the record's, so that an empty ring points at itself.
void LiveBlocks::link(BlockHead* h)
{
    h->prev = &ring_;
    h->next = ring_.next;
    ring_.next->prev = h;
    ring_.next = h;
}

void LiveBlocks::unlink(BlockHead* h)
{
    h->prev->next = h->next;
    h->next->prev = h->prev;
}

// A block the allocator moved: its neighbours point at its new place.
void LiveBlocks::relink(BlockHead* moved)
{
    moved->prev->next = moved;
    moved->next->prev = moved;
}

// The service's allocation, and the slow paths': a destroyed pool gives
// nothing, the failure knobs are asked when any is set, a lean pool carves a
// block up to a chunk's size, and a checked pool (or a larger block) gets an
// allocation of its own on the ring, filled with 0xA5 unless zeroed, which
// a checked pool also notes in its known set.
void* Host::pool_alloc(Pool* p, uint64_t size, uint32_t flags)
{
    PoolLock pl(p);
    if (p->destroyed)
        return nullptr;
    if (knobs_set()) {
        std::lock_guard<std::recursive_mutex> lock(mu);
        if (allocation_fails(size))
            return nullptr;
    }
    if (size > UINT32_MAX)
        return nullptr;
    uint32_t n = size ? static_cast<uint32_t>(size) : 1;
    void* b;
    if (!p->checked && n <= CHUNK_BLOCK_MAX) {
        b = small_alloc(this, p, n);
        if (!b)
            return nullptr;
        if (flags & POOL_ZERO)
            std::memset(b, 0, n);
    } else {
        BlockHead* h = static_cast<BlockHead*>((flags & POOL_ZERO) ? std::calloc(1, sizeof(BlockHead) + n)
                                                                   : std::malloc(sizeof(BlockHead) + n));
        if (!h)
            return nullptr;
        b = h + 1;
        if (p->checked) {
            if (!(flags & POOL_ZERO))
                std::memset(b, 0xA5, n);
            p->known.insert(b);
        }
        h->size = n;
        h->small = 0;
        h->pool = p;
        p->live.link(h);
    }
    p->live.count_in();
    p->live_bytes += n;
    p->allocations++;
    return b;
}

// Frees a block the pool holds; any other block stops the process.
void Host::pool_free(Pool* p, void* block)
{
    PoolLock pl(p);
    if (!block)
        return;
    check_held(p, block, "free");
    p->live.count_out();
    if (is_small(block)) {
        p->live_bytes -= small_head_of(block)->size;
        small_free(p, block);
        return;
    }
    BlockHead* h = head_of(block);
    if (p->checked)
        p->known.erase(block);
    p->live_bytes -= h->size;
    p->live.unlink(h);
    h->pool = nullptr;
    std::free(h);
}

// Resizes a block the pool holds (a null block is allocated); a failure
// leaves the block as it was and answers null. A knob counts only the
// growth.
void* Host::pool_realloc(Pool* p, void* block, uint64_t size)
{
    if (!block)
        return pool_alloc(p, size, 0);
    PoolLock pl(p);
    check_held(p, block, "realloc");
    uint32_t old = small_head_of(block)->size;
    if (knobs_set()) {
        std::lock_guard<std::recursive_mutex> lock(mu);
        if (allocation_fails(size > old ? size - old : 0))
            return nullptr;
    }
    if (size > UINT32_MAX)
        return nullptr;
    uint32_t n = size ? static_cast<uint32_t>(size) : 1;
    if (is_small(block)) {
        // A small block grows in place within its size class; beyond it the
        // bytes move to a block that holds them.
        if (size_class(n) + 1 == small_head_of(block)->small) {
            small_head_of(block)->size = n;
            p->live_bytes = p->live_bytes - old + n;
            return block;
        }
        void* nb = pool_alloc(p, n, 0);
        if (!nb)
            return nullptr;
        std::memcpy(nb, block, old < n ? old : n);
        pool_free(p, block);
        return nb;
    }
    // A block of its own: the allocator grows it in place where it can; a
    // move keeps the ring whole by pointing the neighbours at the new place.
    BlockHead* h = head_of(block);
    BlockHead* nh = static_cast<BlockHead*>(std::realloc(h, sizeof(BlockHead) + n));
    if (!nh)
        return nullptr;
    p->live.relink(nh);
    void* nb = nh + 1;
    if (p->checked) {
        if (n > old)
            std::memset(static_cast<char*>(nb) + old, 0xA5, n - old);
        if (nb != block) {
            p->known.erase(block);
            p->known.insert(nb);
        }
    }
    nh->size = n;
    p->live_bytes = p->live_bytes - old + n;
    return nb;
}

namespace {
// Frees every block of a pool: the blocks of their own, and the small ones
// with the chunks, which start afresh.
void empty_pool(Pool* p)
{
    p->live.drain([](BlockHead* h) {
        h->pool = nullptr;
        std::free(h);
    });
    p->known.clear();
    // Only the lists a free has filled are emptied: a pool parked and taken
    // again by every call uses a few classes of the many.
    for (size_t w = 0; w < std::size(p->listed); w++) {
        for (uint64_t bits = p->listed[w]; bits; bits &= bits - 1)
            p->free_lists[w * 64 + static_cast<size_t>(std::countr_zero(bits))] = nullptr;
        p->listed[w] = 0;
    }
    p->bump = p->bump_end = nullptr;
    p->chunks_used = 0;
    p->live_bytes = 0;
    p->destroyed = true;
    p->lean = false;
}

// Chunks back to the host for the next lean pools, up to a bound; the host's
// lock is held.
void give_back_chunks(Host* h, Pool* p, size_t keep)
{
    for (size_t i = keep; i < p->chunks.size(); i++) {
        if (h->spare_chunks.size() < 256)
            h->spare_chunks.push_back(p->chunks[i]);
        else
            std::free(p->chunks[i]);
    }
    p->chunks.resize(keep);
}
}  // namespace

// Frees every block; the chunks go back to the host for the next lean pools
// and the record waits for the next pool made.
void Host::destroy_pool(Pool* p)
{
    std::lock_guard<std::recursive_mutex> lock(mu);
    empty_pool(p);
    give_back_chunks(this, p, 0);
    // A record its task kept (parked or not) is free for any pool again.
    if (p->keeper) {
        if (p->keeper->parked == p)
            p->keeper->parked = nullptr;
        p->keeper = nullptr;
    }
}

// A lean pool its task keeps, destroyed through the service: its blocks are
// freed, but the record stays the task's with up to PARKED_CHUNKS chunks,
// for the task's next xkPoolCreate. False when the pool is not one to park
// (no keeper, the keeper has one parked already, the pool is not lean, or
// the recorders are on), and the caller destroys it.
bool Host::park_pool(Pool* p)
{
    Task* t = p->keeper;
    if (!t || t->parked || !p->lean || recording)
        return false;
    empty_pool(p);
    if (p->chunks.size() > PARKED_CHUNKS) {
        std::lock_guard<std::recursive_mutex> lock(mu);
        give_back_chunks(this, p, PARKED_CHUNKS);
    }
    t->parked = p;
    return true;
}

// The programs' and benchmarks' host: no recorders, no calls recorded, no
// heavy checks, pools lean from now on.
void Host::lean()
{
    std::lock_guard<std::recursive_mutex> lock(mu);
    recording = false;
    record_calls = false;
    checks = false;
    // A pool made with the checks on keeps its blocks on the ring, which its
    // frees and its destruction still find; its new blocks take the lean
    // path (the host's own pool, shared by the threads, keeps its lock).
    for (auto& p : pools) {
        if (p->destroyed)
            continue;
        p->checked = false;
        p->known.clear();
        p->lean = !p->shared;
    }
    knobs_armed.store(knobs_any(), std::memory_order_relaxed);
}

// The pools the modules made through the service and have not destroyed.
size_t Host::live_pools() const
{
    size_t n = 0;
    for (auto& p : pools)
        if (!p->destroyed && p->create_flags)
            n++;
    return n;
}

// Every service call, in order, while recording and record_calls are on.
void Host::record(unsigned g, unsigned s, const char* name)
{
    if (record_calls && recording)
        calls.push_back({g, s, name});
}

// A line for a person reading the programs' output ("host: ..."), when the
// host has an echo stream.
void Host::event(const std::string& line)
{
    if (echo)
        *echo << "host: " << line << "\n";
}

// Loads a module by its 8-byte name, once: dlopen of its path, mcn_main
// with the host record, the image information's marker and magic checked,
// then an interface module's init routine (which binds its table). The host
// keeps the module loaded to its end. A module that does not load leaves
// no record and answers null.
LoadedModule* Host::load(const std::string& name8)
{
    std::string key = upper8(name8.c_str());
    auto it = modules.find(key);
    if (it != modules.end())
        return it->second.get();
    auto pit = module_paths.find(key);
    if (pit == module_paths.end())
        return nullptr;
    auto m = std::make_unique<LoadedModule>();
    m->path = pit->second;
#ifdef PRX_FUZZ_BUILD
    // Under libFuzzer a module's coverage counters stay registered after the
    // host lets the module go: its image must stay mapped.
    m->dl = dlopen(m->path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
#else
    m->dl = dlopen(m->path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    if (!m->dl) {
        event(std::string("LOAD FAILED ") + key + ": " + dlerror());
        return nullptr;
    }
    auto entry = reinterpret_cast<mcn_main_fn>(dlsym(m->dl, "mcn_main"));
    if (!entry) {
        dlclose(m->dl);
        return nullptr;
    }
    m->info = entry(&vec, m->dl);
    if (!m->info || std::memcmp(m->info->marker, "TOV_Image_Information=", 22) != 0 ||
        m->info->magic != IMAGE_MAGIC) {
        event("LOAD FAILED " + key + ": no image information");
        dlclose(m->dl);
        return nullptr;
    }
    m->linkage = m->info->linkage ? m->info->linkage[0] : nullptr;
    LoadedModule* raw = m.get();
    modules[key] = std::move(m);
    // An interface module binds itself from its init routine; function
    // modules are asked for their functions instead.
    if (raw->linkage && raw->linkage->routine.init && key != "MATCHMOD") {
        raw->linkage->routine.init();
        raw->initialised = true;
    }
    // Shown to the look-up without the lock once it is whole.
    std::lock_guard<std::recursive_mutex> lock(mu);
    uint32_t n = loaded_count.load(std::memory_order_relaxed);
    if (n < std::size(loaded_names)) {
        loaded_names[n] = {name_key(key.c_str()), raw};
        loaded_count.store(n + 1, std::memory_order_release);
    }
    return raw;
}

// A module loaded already, found without the lock: the list only grows,
// and its count is stored after the entry it covers.
LoadedModule* Host::loaded(const char* name8) const
{
    uint32_t n = loaded_count.load(std::memory_order_acquire);
    if (!n)
        return nullptr;
    uint64_t key = name_key(name8);
    for (uint32_t i = 0; i < n; i++)
        if (loaded_names[i].key == key)
            return loaded_names[i].module;
    return nullptr;
}

// A function module: its linkage handler answers request 1 with the
// function descriptors and request 2 with the callbacks (numbered from 1,
// one per descriptor).
FunctionModule Host::load_function_module(const std::string& name8)
{
    FunctionModule f;
    f.module = load(name8);
    if (!f.module || !f.module->linkage)
        return f;
    auto handler = f.module->linkage->routine.handler;
    auto* list = static_cast<XkFuncDescriptorListRec*>(handler(1));
    if (list) {
        f.count = list->count;
        f.descriptors = list->descriptors;
    }
    auto* cbs = static_cast<void**>(handler(2));
    if (cbs)
        for (int32_t i = 1; i <= f.count; i++)
            f.callbacks.push_back(reinterpret_cast<xk_func_callback>(cbs[i]));
    return f;
}

// Binds an entry table as the service group of the id's low half: the
// group's pointer skips the table's three header words. The host's own
// table of that group is kept for unbind.
int32_t Host::bind(uint32_t id, void* table)
{
    unsigned g = id & 0xFFFFu;
    if (g >= HOST_GROUP_COUNT || !table)
        return 1;
    if (!saved_groups.count(g))
        saved_groups[g] = tables[g];
    group_ptrs[g] = entry_table_group(table);
    event("BIND " + std::to_string(id) + " as group " + std::to_string(g));
    return 0;
}

void Host::unbind(uint32_t id)
{
    unsigned g = id & 0xFFFFu;
    if (g < HOST_GROUP_COUNT)
        group_ptrs[g] = tables[g].data();
}

// The catalogue texts of table 738, the stand-in host's own wording.
std::string Host::catalogue_text(int32_t table, int32_t number, const std::vector<std::string>& args)
{
    auto arg = [&](size_t i) { return i < args.size() ? args[i] : std::string(); };
    if (table != MSG_TABLE)
        return "message " + std::to_string(table) + "/" + std::to_string(number);
    switch (number) {
    case MSG_MISSING_ARG:
        return "ERROR: A required argument to the function " + arg(1) + " is missing.";
    case MSG_BAD_ARG:
        return "ERROR: Argument 1 to the function " + arg(1) + " is not valid.";
    case MSG_COMPILE_FAILED:
        return "ERROR: The regular expression passed to the function " + arg(0) + " did not compile.";
    case MSG_FIFTH_FAILURE:
        return "NOTE: The function " + arg(0) + " has failed five times at one call site; further reports are suppressed.";
    case MSG_UNSUPPORTED:
        return "ERROR: The C library function " + arg(0) + " is not supported in this environment.";
    default:
        return "message " + std::to_string(table) + "/" + std::to_string(number);
    }
}

std::string Host::status_text(uint32_t status, const std::vector<std::string>& inserts)
{
    std::string s = "status " + hex32(status);
    if (!inserts.empty()) {
        s += ":";
        for (auto& i : inserts)
            s += " [" + i + "]";
    }
    return s;
}

// Captured text as the modules hand it over: an error text starts with
// "%1z", a newline is "%n" and a percent sign "%%".
std::string Host::decode_lines(const std::string& raw, bool* error)
{
    std::string out;
    size_t i = 0;
    bool err = raw.compare(0, 3, "%1z") == 0;
    if (err)
        i = 3;
    for (; i < raw.size(); i++) {
        if (raw[i] == '%' && i + 1 < raw.size()) {
            char c = raw[i + 1];
            if (c == 'n') {
                out += '\n';
                i++;
                continue;
            }
            if (c == '%') {
                out += '%';
                i++;
                continue;
            }
        }
        out += raw[i];
    }
    if (error)
        *error = err;
    return out;
}

void Host::clear_records()
{
    messages.clear();
    reports.clear();
    status_inserts.clear();
    log.clear();
    lines.clear();
    calls.clear();
    fatals.clear();
    sleeps.clear();
    pool_creates.clear();
    loads.clear();
    sessions.clear();
    toolkit->prints.clear();
    toolkit->messages.clear();
    toolkit->writes.clear();
    toolkit->store_calls.clear();
    std::memset(in_use, 0, sizeof in_use);
}

// The programs' standard output in large blocks unless it is a terminal.
void buffer_output()
{
    static char buffer[1 << 16];
    if (!isatty(STDOUT_FILENO))
        std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    std::ios::sync_with_stdio(false);
}

namespace {
Host& first_host()
{
    g_current = std::make_unique<Host>();
    g_current_generation = g_current->generation;
    return *g_current;
}
}  // namespace

Host& host() { return current(); }

// The old host goes first, with its modules and pools, then a new one, of
// a new generation, is current.
Host& reset()
{
    g_current.reset();
    g_current_generation = 0;
    g_current = std::make_unique<Host>();
    g_current_generation = g_current->generation;
    return *g_current;
}

}  // namespace hostsim
