// The doubles behind doubles.h. Each __wrap_ definition names the routine it
// replaces by its mangled name; the build wraps exactly those names.
#include "doubles.h"

#include <cstring>
#include <type_traits>

#include "ds/src/prxcall.h"
#include "ds/src/prxlibc.h"
#include "ds/src/prxop.h"
#include "ds/src/prxre.h"
#include "ds/src/prxrun.h"
#include "ds/src/prxsv.h"

namespace doubles {
// An empty std::function tests as false, so a hook that is unset, or set back to nullptr, makes
// its wrapper call the real routine. The hooks are shared by the whole executable, so one left set
// would also serve the tests that follow.
std::function<int32_t(PERLGCB*, const char*, int32_t)> method_call;
std::function<int32_t(PERLGCB*, CV*, int32_t)> value_call;
std::function<OP*(PERLGCB*, const char*, uint64_t)> eval_unwind;
// The pointers here are borrowed: the test owns the recorder and must keep it alive for as long as
// the pointer is set.
std::vector<std::string>* queued_errors = nullptr;
Stream* stream = nullptr;
std::vector<OP*>* freed_ops = nullptr;
int* match_state_saves = nullptr;
std::vector<std::string>* module_loads = nullptr;
SubDefinition* subs = nullptr;
uint64_t buffer_max = 0;

// Recorders are only detached, and what they collected stays with the test. The exception is subs,
// whose ops are freed through the pointer, so a SubDefinition must still exist when this runs.
void reset()
{
    method_call = nullptr;
    value_call = nullptr;
    eval_unwind = nullptr;
    queued_errors = nullptr;
    stream = nullptr;
    freed_ops = nullptr;
    match_state_saves = nullptr;
    module_loads = nullptr;
    if (subs) {
        // Each entry points at the op member of an op_value allocated by the op_new_value double.
        // The cast back relies on that member sitting at the start of op_value, and the delete
        // must use the allocated type.
        for (OP* op : subs->ops)
            delete reinterpret_cast<op_value*>(op);
        // Emptying the list keeps a later reset with the same SubDefinition from deleting the ops
        // twice.
        subs->ops.clear();
    }
    subs = nullptr;
    buffer_max = 0;
}
}  // namespace doubles

using doubles::stream;

extern "C" {
// With --wrap, the linker binds a __real_ name to the wrapped routine. The names are already
// mangled, so they need C linkage, which keeps the compiler from mangling them again.
int32_t __real__Z26interp_call_method_by_nameP7PERLGCBPKci(PERLGCB*, const char*, int32_t);
int32_t __real__Z17interp_call_valueP7PERLGCBP2CVi(PERLGCB*, CV*, int32_t);
void __real__Z11error_queueP7PERLGCBP2SV(PERLGCB*, SV*);
OP* __real__Z18die_return_to_evalP7PERLGCBPKcm(PERLGCB*, const char*, uint64_t);
int32_t __real__Z8prx_getcl(PrxStream);
size_t __real__Z9prx_freadPvmml(void*, size_t, size_t, PrxStream);
int32_t __real__Z8prx_feofl(PrxStream);
int32_t __real__Z10prx_ungetcil(int32_t, PrxStream);
void __real__Z12op_free_treeP7PERLGCBP2OP(PERLGCB*, OP*);
void __real__Z19re_save_match_stateP7PERLGCB(PERLGCB*);
void __real__Z14module_load_vaP7PERLGCBjP2SVS2_z(PERLGCB*, uint32_t, SV*, SV*, ...);
int32_t __real__Z17start_sub_compileP7PERLGCBij(PERLGCB*, int32_t, uint32_t);
OP* __real__Z12op_new_valueP7PERLGCBiiP2SV(PERLGCB*, int32_t, int32_t, SV*);
CV* __real__Z16sub_define_plainP7PERLGCBiP2OPS2_S2_(PERLGCB*, int32_t, OP*, OP*, OP*);
CV* __real__Z21sub_define_xs_in_globP7PERLGCBP2GVPKcPFvS0_P2CVES4_(PERLGCB*, GV*, const char*, xsub_fn, const char*);
char* __real__Z14sv_grow_bufferP7PERLGCBP2SVm(PERLGCB*, SV*, uint64_t);

int32_t __wrap__Z26interp_call_method_by_nameP7PERLGCBPKci(PERLGCB* gcb, const char* name, int32_t flags)
{
    if (doubles::method_call)
        return doubles::method_call(gcb, name, flags);
    return __real__Z26interp_call_method_by_nameP7PERLGCBPKci(gcb, name, flags);
}

int32_t __wrap__Z17interp_call_valueP7PERLGCBP2CVi(PERLGCB* gcb, CV* cv, int32_t flags)
{
    if (doubles::value_call)
        return doubles::value_call(gcb, cv, flags);
    return __real__Z17interp_call_valueP7PERLGCBP2CVi(gcb, cv, flags);
}

OP* __wrap__Z18die_return_to_evalP7PERLGCBPKcm(PERLGCB* gcb, const char* message, uint64_t length)
{
    if (doubles::eval_unwind)
        return doubles::eval_unwind(gcb, message, length);
    return __real__Z18die_return_to_evalP7PERLGCBPKcm(gcb, message, length);
}

// The text is copied by length, so embedded zero bytes survive. The message value itself is only
// read here and never reaches the real queue.
void __wrap__Z11error_queueP7PERLGCBP2SV(PERLGCB* gcb, SV* message)
{
    if (!doubles::queued_errors) {
        __real__Z11error_queueP7PERLGCBP2SV(gcb, message);
        return;
    }
    uint64_t len = 0;
    const char* text = sv_text(gcb, message, &len);
    doubles::queued_errors->push_back(std::string(text, len));
}

int32_t __wrap__Z8prx_getcl(PrxStream s)
{
    if (!stream)
        return __real__Z8prx_getcl(s);
    // Logged before the end check, so a read that finds no data still shows up in calls.
    stream->calls.push_back("getc");
    if (stream->pos >= stream->text.size())
        return -1;
    // Going through uint8_t keeps a 0xFF byte at 255. Where char is signed it would otherwise
    // become -1 and look like the end of the stream.
    return static_cast<uint8_t>(stream->text[stream->pos++]);
}

size_t __wrap__Z9prx_freadPvmml(void* buf, size_t size, size_t count, PrxStream s)
{
    if (!stream)
        return __real__Z9prx_freadPvmml(buf, size, count, s);
    stream->calls.push_back("fread");
    size_t n = size * count;
    // The stream doubles never move pos past the end of text, so this subtraction cannot wrap
    // unless a test sets pos itself. With 4 bytes left, a request for 10 items of size 1 copies
    // and returns 4.
    size_t left = stream->text.size() - stream->pos;
    if (n > left)
        n = left;
    std::memcpy(buf, stream->text.data() + stream->pos, n);
    stream->pos += n;
    return n;
}

int32_t __wrap__Z8prx_feofl(PrxStream s)
{
    if (!stream)
        return __real__Z8prx_feofl(s);
    stream->calls.push_back("feof");
    // The end is reported as soon as the last byte has been taken, without waiting for a failed
    // read as C's feof does: for "ab" the answer is 1 right after the second getc.
    return stream->pos >= stream->text.size() ? 1 : 0;
}

int32_t __wrap__Z10prx_ungetcil(int32_t c, PrxStream s)
{
    if (!stream)
        return __real__Z10prx_ungetcil(c, s);
    stream->calls.push_back("ungetc");
    // Nothing can be pushed back before the first read, and the end marker is refused as a
    // character.
    if (c == -1 || stream->pos == 0)
        return -1;
    // Only the position moves back and c is not stored, so the next read delivers the byte that
    // text holds there.
    stream->pos--;
    return c;
}

void __wrap__Z12op_free_treeP7PERLGCBP2OP(PERLGCB* gcb, OP* op)
{
    // Recording takes the place of the release: the ops stay allocated, and the recorded pointers
    // can still be inspected.
    if (doubles::freed_ops) {
        doubles::freed_ops->push_back(op);
        return;
    }
    __real__Z12op_free_treeP7PERLGCBP2OP(gcb, op);
}

void __wrap__Z19re_save_match_stateP7PERLGCB(PERLGCB* gcb)
{
    if (doubles::match_state_saves) {
        ++*doubles::match_state_saves;
        return;
    }
    __real__Z19re_save_match_stateP7PERLGCB(gcb);
}

// A variadic function cannot hand its unnamed arguments to another one, so the pass-through
// supplies a single null in their place.
void __wrap__Z14module_load_vaP7PERLGCBjP2SVS2_z(PERLGCB* gcb, uint32_t flags, SV* name, SV* version, ...)
{
    if (!doubles::module_loads) {
        // Every caller passes no import values after the version.
        __real__Z14module_load_vaP7PERLGCBjP2SVS2_z(gcb, flags, name, version, nullptr);
        return;
    }
    uint64_t len = 0;
    const char* text = sv_text(gcb, name, &len);
    // Flags 2, name Foo and a non-null version give "2 Foo version". The string is built before
    // the name is released, because text may point into that value.
    doubles::module_loads->push_back(std::to_string(flags) + " " + std::string(text, len) +
                                     (version ? " version" : ""));
    sv_release(gcb, name);
}

int32_t __wrap__Z17start_sub_compileP7PERLGCBij(PERLGCB* gcb, int32_t is_format, uint32_t flags)
{
    if (!doubles::subs)
        return __real__Z17start_sub_compileP7PERLGCBij(gcb, is_format, flags);
    // Nothing is pushed on the save stack. The index is what the caller would hand on as the
    // floor, which define_sub receives in turn.
    return gcb->savestack_ix;
}

OP* __wrap__Z12op_new_valueP7PERLGCBiiP2SV(PERLGCB* gcb, int32_t type, int32_t flags, SV* sv)
{
    if (!doubles::subs)
        return __real__Z12op_new_valueP7PERLGCBiiP2SV(gcb, type, flags, sv);
    // Value initialization zeroes the other fields. The flags argument is not kept, and the op
    // takes over sv without adding a count.
    auto* op = new op_value{};
    op->op.op_type = static_cast<uint16_t>(type);
    op->op_sv = sv;
    doubles::subs->ops.push_back(&op->op);
    return &op->op;
}

CV* __wrap__Z16sub_define_plainP7PERLGCBiP2OPS2_S2_(PERLGCB* gcb, int32_t floor, OP* name, OP* proto, OP* body)
{
    if (!doubles::subs)
        return __real__Z16sub_define_plainP7PERLGCBiP2OPS2_S2_(gcb, floor, name, proto, body);
    // The name must be an op made by the op_new_value double. The proto and body are left
    // untouched.
    SV* value = reinterpret_cast<op_value*>(name)->op_sv;
    if (doubles::subs->define_sub)
        doubles::subs->define_sub(value, floor);
    // This comes after define_sub, so that the hook can still read the value. The op itself stays
    // in subs->ops until reset.
    sv_release(gcb, value);  // the op owned the name
    return nullptr;
}

CV* __wrap__Z21sub_define_xs_in_globP7PERLGCBP2GVPKcPFvS0_P2CVES4_(PERLGCB* gcb, GV* gv, const char* name, xsub_fn fn,
                                                                   const char* file)
{
    if (!doubles::subs)
        return __real__Z21sub_define_xs_in_globP7PERLGCBP2GVPKcPFvS0_P2CVES4_(gcb, gv, name, fn, file);
    // Both lists grow together, so the function for xsubs[i] is xsub_functions[i].
    doubles::subs->xsubs.push_back(std::string(name) + " " + file);
    doubles::subs->xsub_functions.push_back(fn);
    return nullptr;
}

char* __wrap__Z14sv_grow_bufferP7PERLGCBP2SVm(PERLGCB* gcb, SV* sv, uint64_t size)
{
    // With buffer_max at 100, a size of 100 passes unchanged and 101 becomes SV_BUFFER_MAX + 1.
    // The real routine runs in both cases, so its own refusal is what gets tested.
    if (doubles::buffer_max && size > doubles::buffer_max)
        size = SV_BUFFER_MAX + 1;
    return __real__Z14sv_grow_bufferP7PERLGCBP2SVm(gcb, sv, size);
}
}

// Each double has the type of the routine it replaces: a routine whose
// declaration changes stops the build here instead of leaving its double
// behind under a name that no longer exists. tests/CMakeLists.txt takes the
// names to wrap from the __wrap_ definitions above, and the test
// test_doubles_wraps checks that each is defined and called across objects,
// where the linker can redirect the calls.
#define SAME_TYPE(routine, mangled)                                                   \
    static_assert(std::is_same_v<decltype(&routine), decltype(&__wrap_##mangled)> && \
                      std::is_same_v<decltype(&routine), decltype(&__real_##mangled)>, \
                  "the double of " #routine " does not match its declaration")
// A mangled name encodes the parameter types but not the return type of an ordinary function, so a
// changed return type would still link. Comparing full types catches it. A new double needs its
// __real_ declaration, its __wrap_ definition and a line here.
SAME_TYPE(interp_call_method_by_name, _Z26interp_call_method_by_nameP7PERLGCBPKci);
SAME_TYPE(interp_call_value, _Z17interp_call_valueP7PERLGCBP2CVi);
SAME_TYPE(error_queue, _Z11error_queueP7PERLGCBP2SV);
SAME_TYPE(die_return_to_eval, _Z18die_return_to_evalP7PERLGCBPKcm);
SAME_TYPE(prx_getc, _Z8prx_getcl);
SAME_TYPE(prx_fread, _Z9prx_freadPvmml);
SAME_TYPE(prx_feof, _Z8prx_feofl);
SAME_TYPE(prx_ungetc, _Z10prx_ungetcil);
SAME_TYPE(op_free_tree, _Z12op_free_treeP7PERLGCBP2OP);
SAME_TYPE(re_save_match_state, _Z19re_save_match_stateP7PERLGCB);
SAME_TYPE(module_load_va, _Z14module_load_vaP7PERLGCBjP2SVS2_z);
SAME_TYPE(start_sub_compile, _Z17start_sub_compileP7PERLGCBij);
SAME_TYPE(op_new_value, _Z12op_new_valueP7PERLGCBiiP2SV);
SAME_TYPE(sub_define_plain, _Z16sub_define_plainP7PERLGCBiP2OPS2_S2_);
SAME_TYPE(sub_define_xs_in_glob, _Z21sub_define_xs_in_globP7PERLGCBP2GVPKcPFvS0_P2CVES4_);
SAME_TYPE(sv_grow_buffer, _Z14sv_grow_bufferP7PERLGCBP2SVm);
#undef SAME_TYPE
