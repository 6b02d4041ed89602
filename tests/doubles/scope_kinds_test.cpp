// Every save-stack kind, pushed in kind order and undone in reverse order
// by one leave_scope: before each entry is undone, the entry above it has
// been undone and it has not. The op-tree release is a double here.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/run_fixture.h"
#include "doubles.h"

#include "ds/src/prxgv.h"
#include "ds/src/prxhv.h"
#include "ds/src/prxmg.h"
#include "hostsim/hostsim.h"

namespace {

using prxtest::Stacks;

// What a row pushes: the check that its entry has been undone.
using Restored = std::function<bool()>;

// Rows, predicates and markers meet through one index: row k keeps its predicate in checks[k] and
// its Kind in pushed[k], and the marker above its entry carries k. A marker only adds text to
// failures, so the unwinding runs to its end and the test compares the list afterwards.
class ScopeKinds : public Stacks {
protected:
    void SetUp() override
    {
        Stacks::SetUp();
        doubles::reset();
        doubles::freed_ops = &freed;
    }
    void TearDown() override
    {
        // Runs while freed still exists, because doubles::freed_ops was given the address of that
        // member.
        doubles::reset();
        Stacks::TearDown();
    }
    // Looks the address up in the pool's table of live blocks without reading through it, so it
    // can be asked about a block that has already been freed.
    bool block_live(void* block)
    {
        auto* pool = reinterpret_cast<hostsim::Pool*>(gcb->pool);
        return pool->live.count(block) != 0;
    }

    struct Kind {
        int32_t kind;
        const char* name;
        // The predicate it returns must be false from the push until the entry is undone, and true
        // from then to the end of the test. It is called several times: after all pushes, from its
        // own row's marker, from the marker of the row below, and after leave_scope.
        std::function<Restored()> push;   // pushes one entry of the kind and changes its target
    };

    std::vector<OP*> freed;
    // Points into the kinds array, a local of the test body, so these pointers are good only while
    // that test runs.
    std::vector<const Kind*> pushed;
    std::vector<Restored> checks;
    std::vector<std::string> failures;
    // A save-stack destructor gets the interpreter and one pointer, and that pointer already
    // carries the row number, so marker reaches the fixture through this static. It has to be set
    // before leave_scope runs a marker.
    static ScopeKinds* self;

    // Pushed above the entry of row k: runs just before that entry is
    // undone, when the entry of row k + 1 has been undone and row k's has not.
    static void marker(PERLGCB*, void* arg)
    {
        // The row number is the pointer value itself; nothing is stored at that address.
        auto k = static_cast<size_t>(reinterpret_cast<intptr_t>(arg));
        if (self->checks[k]())
            self->failures.push_back(std::string(self->pushed[k]->name) + " undone too early");
        // The last row has no entry above it, hence the bound. With k = 0, the item must still
        // read "new" while the glob's scalar is already back.
        if (k + 1 < self->checks.size() && !self->checks[k + 1]())
            self->failures.push_back(std::string(self->pushed[k + 1]->name) + " not undone before the entry below it");
    }
};
ScopeKinds* ScopeKinds::self = nullptr;

// Counts calls instead of setting a flag: the rows demand exactly 1, so a destructor run twice
// fails as surely as one never run.
void plain_destructor(void* arg) { *static_cast<int*>(arg) += 1; }
void destructor_x(PERLGCB*, void* arg) { *static_cast<int*>(arg) += 1; }

// Every save-stack kind, one row each, pushed in kind order and undone by one
// leave_scope in reverse order.
TEST_F(ScopeKinds, EveryKindIsUndoneInReverseOrder)
{
    self = this;
    // Entries and predicates hold the addresses of these ops, so they are declared outside the
    // rows and outlive leave_scope.
    OP op_a{}, op_b{}, freed_op{};
    const Kind kinds[] = {
        {SAVE_ITEM, "item",
         [&]() -> Restored {
             SV* item = pv("old");
             save_push_item(gcb, item);
             sv_set_cstring(gcb, item, "new");
             // This kind restores the content of the same SV, so the text is compared. The glob
             // scalar row below compares pointers instead, since there the slot itself gets
             // another SV.
             return [=, this] { return str(item) == "old"; };
         }},
        {SAVE_SCALAR, "scalar of a glob",
         [&]() -> Restored {
             SV* old = pv("s-old");
             GV* g = glob(old);
             sv_set_cstring(gcb, save_push_scalar(gcb, g), "s-new");
             return [=] { return gv_gp(g)->gp_sv == old; };
         }},
        {SAVE_ARRAY, "array of a glob",
         [&]() -> Restored {
             GV* g = glob(pv("x"));
             AV* old = av_new_empty(gcb);
             gv_gp(g)->gp_av = old;
             // Nothing is changed after the push: the push itself must replace the array in the
             // slot, or the predicate would already be true before leave_scope.
             save_push_array(gcb, g);
             return [=] { return gv_gp(g)->gp_av == old; };
         }},
        {SAVE_HASH, "hash of a glob",
         [&]() -> Restored {
             GV* g = glob(pv("x"));
             HV* old = hv_new_empty(gcb);
             gv_gp(g)->gp_hv = old;
             save_push_hash(gcb, g);
             return [=] { return gv_gp(g)->gp_hv == old; };
         }},
        {SAVE_INT, "int",
         [&]() -> Restored {
             // The entry keeps only the raw address of the cell. The returned lambda copies the
             // shared_ptr, which keeps the cell alive until the undo writes to it; a plain local
             // would be gone by then.
             auto cell = std::make_shared<int32_t>(4);
             save_push_int(gcb, cell.get());
             *cell = -1;
             return [=] { return *cell == 4; };
         }},
        {SAVE_LONG, "long",
         [&]() -> Restored {
             auto cell = std::make_shared<int32_t>(5);
             // Built slot by slot: the value to put back, then the address it goes to, with the
             // kind on top, where leave_scope finds it first.
             raw({i32(5), ptr(cell.get())}, SAVE_LONG);
             *cell = -1;
             return [=] { return *cell == 5; };
         }},
        {SAVE_I32, "i32",
         [&]() -> Restored {
             auto cell = std::make_shared<int32_t>(6);
             save_push_i32(gcb, cell.get());
             *cell = -1;
             return [=] { return *cell == 6; };
         }},
        {SAVE_IV, "iv",
         [&]() -> Restored {
             // The low 32 bits of 1 << 40 are all zero, so an entry that kept only half of the
             // value would restore 0, the same as the changed cell, and the predicate would stay
             // false.
             auto cell = std::make_shared<int64_t>(int64_t{1} << 40);
             save_push_iv(gcb, cell.get());
             *cell = 0;
             return [=] { return *cell == int64_t{1} << 40; };
         }},
        {SAVE_VALUE_PTR, "value pointer",
         [&]() -> Restored {
             SV* old = pv("vp");
             auto cell = std::make_shared<SV*>(old);
             save_push_value_ptr(gcb, cell.get());
             *cell = nullptr;
             return [=] { return *cell == old; };
         }},
        {SAVE_ARRAY_PTR, "array pointer",
         [&]() -> Restored {
             AV* old = av_new_empty(gcb);
             auto cell = std::make_shared<AV*>(old);
             raw({ptr(old), ptr(cell.get())}, SAVE_ARRAY_PTR);
             *cell = nullptr;
             return [=] { return *cell == old; };
         }},
        {SAVE_HASH_PTR, "hash pointer",
         [&]() -> Restored {
             HV* old = hv_new_empty(gcb);
             auto cell = std::make_shared<HV*>(old);
             save_push_hash_ptr(gcb, cell.get());
             *cell = nullptr;
             return [=] { return *cell == old; };
         }},
        {SAVE_STRING_PTR, "string pointer",
         [&]() -> Restored {
             // Static, so that the address outlives this lambda; the predicate compares the
             // address and not the text.
             static char text[] = "t";
             auto cell = std::make_shared<char*>(text);
             save_push_string_ptr(gcb, cell.get());
             *cell = nullptr;
             return [=] { return *cell == text; };
         }},
        {SAVE_GLOB_CLEAR, "glob clear (a reference's referent is released)",
         [&]() -> Restored {
             SV* referent = pv("referent");
             SV* holder = sv_new_reference(gcb, referent);
             raw({ptr(holder)}, SAVE_GLOB_CLEAR);
             // The referent has one count from its creation and one from holder. Releasing holder
             // takes it from 2 back to 1, and the remaining count keeps it readable here.
             return [=] { return referent->refcnt == 1; };
         }},
        {SAVE_SCALAR_BY_REF, "scalar by reference",
         [&]() -> Restored {
             SV* old = pv("r-old");
             auto cell = std::make_shared<SV*>(old);
             sv_set_cstring(gcb, save_push_scalar_by_ref(gcb, cell.get()), "r-new");
             return [=] { return *cell == old; };
         }},
        {SAVE_GLOB_BODY, "glob body",
         [&]() -> Restored {
             GV* g = glob(pv("g"));
             GP* old = gv_gp(g);
             save_push_gp(gcb, g, 1);
             // Compares bodies by address, so the push has to give the glob another body for the
             // predicate to start out false.
             return [=] { return gv_gp(g) == old; };
         }},
        {SAVE_RELEASE, "release",
         [&]() -> Restored {
             SV* value = pv("rel");
             // Raises the count from 1 to 2. The entry gives one back, and the one left keeps the
             // value alive for the predicate, which would otherwise read a freed SV.
             sv_refinc(value);
             save_push_release_value(gcb, value);
             return [=] { return value->refcnt == 1; };
         }},
        {SAVE_FREE_OP, "free op tree",
         [&]() -> Restored {
             save_push_free_op_tree(gcb, &freed_op);
             return [&, this] { return !freed.empty() && freed.back() == &freed_op; };
         }},
        {SAVE_FREE_BLOCK, "free block",
         [&]() -> Restored {
             void* block = pool_malloc(gcb, 24);
             save_push_free_block(gcb, block);
             return [=, this] { return !block_live(block); };
         }},
        {SAVE_CLEAR_PAD, "clear pad entry",
         [&]() -> Restored {
             AV* pad = av_new_empty(gcb);
             av_store_element(gcb, pad, 1, pv("pad"));
             gcb->comppad = pad;
             // curpad must point into the new pad before the next line takes the address of its
             // element 1. The pad stays current after this row, and the compile pad row relies on
             // that.
             gcb->curpad = av_body(pad)->array;
             save_push_clear_pad_entry(gcb, &gcb->curpad[1]);
             return [=] { return !(av_body(pad)->array[1]->flags & SVf_POK); };
         }},
        {SAVE_DELETE, "delete",
         [&]() -> Restored {
             HV* h = hv_new_empty(gcb);
             hv_store_str(gcb, h, "k", 1, pv("v"), 0);
             save_push_delete(gcb, h, pool_strdup(gcb, "k"), 1);
             return [=, this] { return !hv_exists_str(gcb, h, "k", 1); };
         }},
        {SAVE_DESTRUCTOR, "destructor",
         [&]() -> Restored {
             auto calls = std::make_shared<int>(0);
             save_entry f;
             f.fn = plain_destructor;
             raw({f, ptr(calls.get())}, SAVE_DESTRUCTOR);
             return [=] { return *calls == 1; };
         }},
        {SAVE_CAPTURE_CONTEXT, "capture context (raw slots dropped whole)",
         [&]() -> Restored {
             // No target is restored for this kind, so the height of the save stack stands in for
             // one: it must fall back to where it was before the slots were pushed.
             int32_t before = gcb->savestack_ix;
             raw({i32(37), i32(37), i32(2)}, SAVE_CAPTURE_CONTEXT);
             return [=, this] { return gcb->savestack_ix <= before; };
         }},
        {SAVE_STACK_POS, "stack position",
         [&]() -> Restored {
             // The saved position is an offset from arg_base and not a pointer: arg_sp moves to
             // base + 7 and must come back to base + 3.
             raw({i32(3)}, SAVE_STACK_POS);
             gcb->arg_sp = gcb->arg_base + 7;
             return [this] { return gcb->arg_sp == gcb->arg_base + 3; };
         }},
        {SAVE_I16, "i16",
         [&]() -> Restored {
             auto cell = std::make_shared<int16_t>(-2);
             save_push_i16(gcb, cell.get());
             *cell = 9;
             return [=] { return *cell == -2; };
         }},
        {SAVE_ARRAY_ELEMENT, "array element",
         [&]() -> Restored {
             AV* a = av_new_empty(gcb);
             SV* old = pv("e-old");
             av_store_element(gcb, a, 0, old);
             save_push_aelem(gcb, a, 0, av_fetch_element(gcb, a, 0, 1));
             return [=] { return av_body(a)->array[0] == old; };
         }},
        {SAVE_HASH_ELEMENT, "hash element",
         [&]() -> Restored {
             HV* h = hv_new_empty(gcb);
             SV* old = pv("h-old");
             hv_store_str(gcb, h, "h", 1, old, 0);
             SV* key = pv("h");
             save_push_helem(gcb, h, key, &hv_fetch_sv(gcb, h, key, 1, 0)->value);
             // Looks the key up again instead of reading through the address given to the push, so
             // it sees what the hash itself now holds.
             return [=, this] { return *hv_fetch_str(gcb, h, "h", 1, 0) == old; };
         }},
        {SAVE_OP, "op",
         [&]() -> Restored {
             gcb->op = &op_a;
             save_push_op(gcb);
             gcb->op = &op_b;
             return [&, this] { return gcb->op == &op_a; };
         }},
        {SAVE_HINTS, "hints",
         [&]() -> Restored {
             // The saved hints are written by hand and not read from the interpreter, so 0x77 can
             // only come back through the entry.
             raw({i32(0x77)}, SAVE_HINTS);
             gcb->compile_hints = 1;
             return [this] { return gcb->compile_hints == 0x77u; };
         }},
        {SAVE_ALLOC, "allocation",
         [&]() -> Restored {
             // The room is taken on the save stack itself, so here too the predicate is that the
             // stack has dropped to its earlier height.
             int32_t before = gcb->savestack_ix;
             save_push_alloc(gcb, 24, 4);
             return [=, this] { return gcb->savestack_ix <= before; };
         }},
        {SAVE_VALUE_PTR_BY_REF, "value pointer by reference",
         [&]() -> Restored {
             SV* old = pv("b-old");
             auto cell = std::make_shared<SV*>(old);
             save_push_value_ptr_by_ref(gcb, cell.get());
             *cell = pv("b-new");
             // The count is checked along with the pointer: an undo that put old back but left an
             // extra reference on it would leak.
             return [=] { return *cell == old && old->refcnt == 1; };
         }},
        {SAVE_DESTRUCTOR_X, "destructor with the interpreter",
         [&]() -> Restored {
             auto calls = std::make_shared<int>(0);
             save_push_destructor(gcb, destructor_x, calls.get());
             return [=] { return *calls == 1; };
         }},
        {SAVE_GENERIC_PTR, "generic pointer",
         [&]() -> Restored {
             // Any address would do; the op is never read through this pointer.
             void* old = &op_a;
             auto cell = std::make_shared<void*>(old);
             save_push_generic_ptr(gcb, cell.get());
             *cell = nullptr;
             return [=] { return *cell == old; };
         }},
        {SAVE_I8, "i8",
         [&]() -> Restored {
             auto cell = std::make_shared<int8_t>(-3);
             save_push_i8(gcb, cell.get());
             *cell = 4;
             return [=] { return *cell == -3; };
         }},
        {SAVE_COMPILE_PAD, "compile pad",
         [&]() -> Restored {
             // Back to the pad that the clear-pad row made current: that
             // row's entry, undone later, clears an element of it.
             AV* pad = gcb->comppad;
             raw({ptr(pad)}, SAVE_COMPILE_PAD);
             gcb->comppad = nullptr;
             gcb->curpad = nullptr;
             // The entry holds the pad alone, so the undo has to derive curpad from the pad's
             // array as well as set comppad.
             return [=, this] { return gcb->comppad == pad && gcb->curpad == av_body(pad)->array; };
         }},
        {SAVE_STRING_PTR_BY_REF, "string pointer by reference (a replaced string is freed)",
         [&]() -> Restored {
             char* old = pool_strdup(gcb, "old");
             auto cell = std::make_shared<char*>(old);
             save_push_string_ptr_by_ref(gcb, cell.get());
             // Both strings come from the pool, so the undo can free the replaced one and
             // block_live can tell that it did.
             char* replaced = pool_strdup(gcb, "new");
             *cell = replaced;
             return [=, this] { return *cell == old && !block_live(replaced); };
         }},
        {SAVE_PAD_SLOT, "pad slot",
         [&]() -> Restored {
             auto slots = std::make_shared<std::vector<SV*>>(3, nullptr);
             SV* value = pv("35");
             // The entry names the slot by the base address of the array and an index, here 2, the
             // last of three slots.
             raw({ptr(value), ptr(slots->data()), i32(2)}, SAVE_PAD_SLOT);
             return [=] { return (*slots)[2] == value; };
         }},
        {SAVE_MAKE_TEMPORARY, "make temporary",
         [&]() -> Restored {
             SV* value = pv("t");
             save_push_make_temporary(gcb, value);
             // The flag is read again once leave_scope has returned, so the value must still exist
             // then, as a temporary that has not yet been freed.
             return [=] { return (value->flags & SVs_TEMP) != 0; };
         }},
        {SAVE_ARGS_ARRAY, "arguments array (another array put in the slot since)",
         [&]() -> Restored {
             GV* g = glob(pv("a"));
             AV* old = av_new_empty(gcb);
             gv_gp(g)->gp_av = old;
             AV* args = av_new_empty(gcb);
             save_push_args_array(gcb, g, args);
             // Taken now, because the lines below change the slot and the counts. The 2 is one
             // count for this row and one for the slot.
             bool installed = gv_gp(g)->gp_av == args && as_sv(args)->refcnt == 2;
             // *a = [...]: the slot lets go of args and holds another.
             sv_release(gcb, as_sv(args));
             AV* other = av_new_empty(gcb);
             gv_gp(g)->gp_av = other;
             // Gives the slot its own count on other, making 2. The undo must release what the
             // slot holds now: other drops to 1, while args, already at 1 since the release above,
             // must not be released again.
             sv_refinc(as_sv(other));
             return [=] {
                 return installed && gv_gp(g)->gp_av == old && as_sv(args)->refcnt == 1 &&
                        as_sv(other)->refcnt == 1;
             };
         }},
    };
    // Kinds count from 0, so a kind added at the end without a row here stops the test.
    ASSERT_EQ(std::size(kinds), static_cast<size_t>(SAVE_KIND_MAX + 1));

    for (const Kind& k : kinds) {
        int32_t ix = gcb->savestack_ix;
        // The predicate is stored before the marker is pushed, so checks.size() - 1 below is the
        // number of this row.
        checks.push_back(k.push());
        pushed.push_back(&k);
        // Without a new entry, the next line would read the kind of whatever lay underneath.
        ASSERT_GT(gcb->savestack_ix, ix) << k.name << " pushed nothing";
        EXPECT_EQ(gcb->savestack[gcb->savestack_ix - 1].i32, k.kind) << k.name << " pushed another kind";
        // Lies above the entry and so runs first. The stack grows as item, marker 0, scalar,
        // marker 1 and so on, and is undone from the other end.
        save_push_destructor(gcb, marker, reinterpret_cast<void*>(static_cast<intptr_t>(checks.size() - 1)));
    }
    // Checked after all the pushes, which also shows that no later row put back the target of an
    // earlier one.
    for (size_t k = 0; k < checks.size(); k++)
        EXPECT_FALSE(checks[k]()) << kinds[k].name << " undone before leave_scope";
    // Undoes down to index 0; run turns an error raised on the way into a nonzero code.
    ASSERT_EQ(run([&] { leave_scope(gcb, 0); }), 0) << err_text();
    EXPECT_EQ(gcb->savestack_ix, 0);
    // Asked once more at the end, since undoing a lower entry could disturb a target restored
    // before it.
    for (size_t k = 0; k < checks.size(); k++)
        EXPECT_TRUE(checks[k]()) << kinds[k].name << " not undone";
    EXPECT_EQ(failures, std::vector<std::string>{});
    // The fixture object ends with this test, and the static must not keep its address.
    self = nullptr;
}

}  // namespace
