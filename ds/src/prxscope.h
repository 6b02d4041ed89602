// The save stack: entries that undo a change when the scope that made it
// ends, their push routines, scopes, and the unwinding by entry kind.
#pragma once

#include "prx.h"

// One save-stack slot: a pointer, a 32-bit integer in the low half, or a
// 64-bit integer. Raw reservations (save_push_alloc) count in these 8 bytes.
union save_entry {
    void* ptr;
    int32_t i32;
    int64_t i64;
    void (*fn)(void* arg);
    void (*fn_x)(PERLGCB* gcb, void* arg);
};
static_assert(sizeof(save_entry) == 8);

// Entry kinds: the last slot of an entry; operands lie below it in push
// order. Kinds 5, 9, 11, 12, 20, 34 and 35 are restored but nothing in the
// modules pushes them.
enum SaveKind : int32_t {
    SAVE_ITEM = 0,               // target; copy
    SAVE_SCALAR = 1,             // glob (counted); old scalar (counted)
    SAVE_ARRAY = 2,              // glob; old array
    SAVE_HASH = 3,               // glob; old hash
    SAVE_INT = 4,                // 32-bit value; address
    SAVE_LONG = 5,               // 32-bit value; address
    SAVE_I32 = 6,                // 32-bit value; address
    SAVE_IV = 7,                 // 64-bit value; address
    SAVE_VALUE_PTR = 8,          // pointer; address
    SAVE_ARRAY_PTR = 9,          // pointer; address
    SAVE_HASH_PTR = 10,          // pointer; address
    SAVE_STRING_PTR = 11,        // pointer; address
    SAVE_GLOB_CLEAR = 12,        // glob
    SAVE_SCALAR_BY_REF = 13,     // slot address; old value (counted)
    SAVE_GLOB_BODY = 14,         // buffer length; string length; string; glob (counted); old glob body
    SAVE_RELEASE = 15,           // value
    SAVE_FREE_OP = 16,           // op tree
    SAVE_FREE_BLOCK = 17,        // pool block
    SAVE_CLEAR_PAD = 18,         // 32-bit pad index
    SAVE_DELETE = 19,            // key length; key (owned block); hash (counted)
    SAVE_DESTRUCTOR = 20,        // function; argument
    SAVE_CAPTURE_CONTEXT = 21,   // raw slots; their count
    SAVE_STACK_POS = 22,         // 32-bit argument-stack index
    SAVE_I16 = 23,               // 32-bit value; address
    SAVE_ARRAY_ELEMENT = 24,     // array (counted); 32-bit index; old value (counted)
    SAVE_HASH_ELEMENT = 25,      // hash (counted); key (counted); old value (counted)
    SAVE_OP = 26,                // op
    SAVE_HINTS = 27,             // 32-bit hints word
    SAVE_ALLOC = 28,             // raw slots; their count
    SAVE_VALUE_PTR_BY_REF = 29,  // slot address; old value (one more reference)
    SAVE_DESTRUCTOR_X = 30,      // function; argument
    SAVE_GENERIC_PTR = 31,       // pointer; address
    SAVE_I8 = 32,                // 32-bit value; address
    SAVE_COMPILE_PAD = 33,       // pad array or none
    SAVE_STRING_PTR_BY_REF = 34, // slot address; old string
    SAVE_PAD_SLOT = 35,          // value; pad element array or none; 32-bit index
    SAVE_MAKE_TEMPORARY = 36,    // value
    SAVE_ARGS_ARRAY = 37,        // glob (counted); old array (the slot's reference)
    SAVE_KIND_COUNT              // not a kind: the count, so that a new kind is always below it
};
// The highest kind: the kinds are 0 to this, each one value.
constexpr int32_t SAVE_KIND_MAX = SAVE_KIND_COUNT - 1;

// ---- growth ---------------------------------------------------------------

// One general growth step: capacity * 3 / 2 + 4.
void save_stack_extend(PERLGCB* gcb);  // [oom]
// Sets the capacity to the index + n.
void save_stack_extend_by(PERLGCB* gcb, int32_t n);  // [oom]

// ---- scopes ---------------------------------------------------------------

// Opens a scope: pushes the save-stack index on the scope stack.
void scope_enter(PERLGCB* gcb);  // [oom]
// Closes the innermost scope: unwinds the save stack to its index.
void scope_leave(PERLGCB* gcb);  // [runs]
// Pops and undoes entries while the save-stack index is above base.
void leave_scope(PERLGCB* gcb, int32_t base);  // [runs]

// ---- pushes ---------------------------------------------------------------

SV* save_push_scalar(PERLGCB* gcb, GV* gv);  // [runs]
SV* save_push_scalar_by_ref(PERLGCB* gcb, SV** slot);  // [runs]
void save_push_value_ptr_by_ref(PERLGCB* gcb, SV** slot);  // [oom]
void save_push_string_ptr_by_ref(PERLGCB* gcb, char** slot);  // [oom]
void save_push_gp(PERLGCB* gcb, GV* gv, int32_t empty);  // [runs]
AV* save_push_array(PERLGCB* gcb, GV* gv);  // [runs]
HV* save_push_hash(PERLGCB* gcb, GV* gv);  // [runs]
void save_push_item(PERLGCB* gcb, SV* item);  // [runs]
// One item entry for each of items[1] to items[n].
void save_push_list(PERLGCB* gcb, SV** items, int32_t n);  // [runs]
void save_push_int(PERLGCB* gcb, int32_t* addr);  // [oom]
void save_push_i32(PERLGCB* gcb, int32_t* addr);  // [oom]
// Whether the entry that starts at index at is the save of the 32-bit value
// at addr (save_push_i32): the first entry of a scope, looked at to learn
// whether the scope is still there.
bool save_holds_i32_at(const PERLGCB* gcb, int32_t at, const int32_t* addr);  // [nojump]
void save_push_i16(PERLGCB* gcb, int16_t* addr);  // [oom]
void save_push_i8(PERLGCB* gcb, int8_t* addr);  // [oom]
void save_push_iv(PERLGCB* gcb, int64_t* addr);  // [oom]
void save_push_value_ptr(PERLGCB* gcb, SV** addr);  // [oom]
void save_push_hash_ptr(PERLGCB* gcb, HV** addr);  // [oom]
void save_push_string_ptr(PERLGCB* gcb, char** addr);  // [oom]
void save_push_generic_ptr(PERLGCB* gcb, void** addr);  // [oom]
void save_push_release_value(PERLGCB* gcb, SV* sv);  // [oom]
void save_push_make_temporary(PERLGCB* gcb, SV* sv);  // [oom]
void save_push_free_op_tree(PERLGCB* gcb, OP* op);  // [runs]
void save_push_free_block(PERLGCB* gcb, void* block);  // [oom]
// slot: an element of the current pad.
void save_push_clear_pad_entry(PERLGCB* gcb, SV** slot);  // [oom]
// The entry owns key (a pool block) from now on.
void save_push_delete(PERLGCB* gcb, HV* hv, char* key, int32_t klen);  // [oom]
void save_push_destructor(PERLGCB* gcb, void (*fn)(PERLGCB* gcb, void* arg), void* arg);  // [oom]
// The local of an element whose value lies at slot: returns the fresh value
// put there, which the caller uses rather than read *slot again (the magic
// run on the way may move the container's storage or reuse a tied
// container's cell).
SV* save_push_aelem(PERLGCB* gcb, AV* av, int32_t idx, SV** slot);  // [runs]
SV* save_push_helem(PERLGCB* gcb, HV* hv, SV* key, SV** slot);  // [runs]
void save_push_op(PERLGCB* gcb);  // [oom]
// Makes av the glob's array for the scope, as a sub call makes its @_: the
// slot takes a reference on av, and the entry keeps the one the slot had on
// the array it held, which goes back in when the scope ends; the array in
// the slot then loses the slot's reference. The entry holds the glob and
// finds its body again then: the scope's code may have replaced it (local
// *_, undef *_, *_ = *other) or the array in it.
void save_push_args_array(PERLGCB* gcb, GV* gv, AV* av);  // [oom]
// Reserves raw slots for a record of size bytes at pad bytes into the
// reservation; returns its byte offset from the start of the save stack,
// which moves whenever the stack grows.
int32_t save_push_alloc(PERLGCB* gcb, int32_t size, int32_t pad);  // [oom]

// The record at a byte offset save_push_alloc answered.
template <class T>
T* save_record_at(PERLGCB* gcb, int32_t offset)  // [nojump]
{
    return reinterpret_cast<T*>(reinterpret_cast<char*>(gcb->savestack) + offset);
}
// The record at the offset restore was given.
template <class T>
T* save_record_at(PERLGCB* gcb, void* offset)  // [nojump]
{
    return reinterpret_cast<T*>(reinterpret_cast<char*>(gcb->savestack) + reinterpret_cast<intptr_t>(offset));
}

// A record of the caller's kept in raw save-stack slots, with a destructor
// entry above them that calls restore with the record's offset when the
// scope ends (the slots are still intact then: their own entry is popped
// after it). Both entries are in place before the caller writes the record,
// so a jump from the stack's growth leaves nothing half-saved. The record
// moves with the stack: use it before anything else is pushed, or keep its
// offset (save_push_record_offset answers the offset alone).
inline int32_t save_push_record_offset(PERLGCB* gcb, int32_t size, void (*restore)(PERLGCB* gcb, void* offset))  // [oom]
{
    int32_t offset = save_push_alloc(gcb, size, 0);
    save_push_destructor(gcb, restore, reinterpret_cast<void*>(static_cast<intptr_t>(offset)));
    return offset;
}
template <class T>
T* save_push_record(PERLGCB* gcb, void (*restore)(PERLGCB* gcb, void* offset))  // [oom]
{
    return save_record_at<T>(gcb, save_push_record_offset(gcb, sizeof(T), restore));
}

// ---- what an undo step holds while it runs code ------------------------------
//
// An undo step may leave by a jump: set magic that refuses the value put
// back, a tie's STORE or a destructor that dies or exits, no memory. The
// unwinding then goes on below the step's entry, which the loop has taken
// off. So a step that can run code (or allocate) keeps every reference it
// has still to drop, every block it has still to free and every store it
// has still to make on the stack until it has handed it on: parked as an
// entry of its own in the slots of the entry being undone or just above
// them. Once the step is through, the loop undoes the parked entries next,
// newest first, as the unwinding after a jump would. A push whose step parks
// more than its own slots hold reserves the room (save_reserve_parks); a
// step that finds none (save_room_for_parks) does its work where it stands.

// Room for n slots of parks above the top entry, made now: the undo step of
// the entry just pushed finds it there, since the stack never shrinks. A
// destructor entry (three slots) whose step parks more than its own slots
// has its room made before it is pushed, with what its argument holds:
// when there is no memory for the room, no entry is left whose step would
// find none.
inline void save_reserve_parks(PERLGCB* gcb, int32_t n)  // [oom]
{
    if (gcb->savestack_ix + n > gcb->savestack_max)
        save_stack_extend_by(gcb, n);
}

// Room for n more slots of parks that no push reserved; false when the pool
// has none left.
bool save_room_for_parks(PERLGCB* gcb, int32_t n);  // [nojump]

// Parks one reference (two slots), dropped when the park is undone; answers
// the index to unpark it by.
inline int32_t save_park(PERLGCB* gcb, SV* sv)  // [nojump]
{
    int32_t at = gcb->savestack_ix;
    save_entry* e = gcb->savestack + at;
    e[0].ptr = sv;
    e[1].i64 = SAVE_RELEASE;
    gcb->savestack_ix = at + 2;
    return at;
}

// Parks a pool block the step owns (two slots).
inline void save_park_block(PERLGCB* gcb, void* block)  // [nojump]
{
    save_entry* e = gcb->savestack + gcb->savestack_ix;
    e[0].ptr = block;
    e[1].i64 = SAVE_FREE_BLOCK;
    gcb->savestack_ix += 2;
}

// Parks an op tree the step owns (two slots).
inline void save_park_op_tree(PERLGCB* gcb, OP* op)  // [nojump]
{
    save_entry* e = gcb->savestack + gcb->savestack_ix;
    e[0].ptr = op;
    e[1].i64 = SAVE_FREE_OP;
    gcb->savestack_ix += 2;
}

// Parks the store of value into a 32-bit or a 16-bit field (three slots).
template <class Field>
inline void save_park_field(PERLGCB* gcb, Field* addr, int32_t value)  // [nojump]
{
    static_assert(sizeof(Field) == 4 || sizeof(Field) == 2, "SAVE_I32 or SAVE_I16 puts the field back");
    save_entry* e = gcb->savestack + gcb->savestack_ix;
    e[0].i64 = 0;
    e[0].i32 = value;
    e[1].ptr = addr;
    e[2].i64 = sizeof(Field) == 4 ? SAVE_I32 : SAVE_I16;
    gcb->savestack_ix += 3;
}

// Parks the putting back of value into *slot (three slots), as
// SAVE_VALUE_PTR_BY_REF undoes it: the slot takes back the reference it had
// to value, the value there loses the slot's, and the park's own extra
// reference to value goes.
inline void save_park_slot(PERLGCB* gcb, SV** slot, SV* value)  // [nojump]
{
    save_entry* e = gcb->savestack + gcb->savestack_ix;
    e[0].ptr = slot;
    e[1].ptr = value;
    e[2].i64 = SAVE_VALUE_PTR_BY_REF;
    gcb->savestack_ix += 3;
}

// Parks a call of fn with arg (three slots), as SAVE_DESTRUCTOR_X undoes it:
// a destructor step that frees what it owns piece by piece parks its own
// call in its entry's slots, so that a jump out of one piece has the
// unwinding call it again for the rest; it drops the park (save_drop_to the
// index answered) once it is through. The step must find its place again:
// each piece leaves its owner before it goes.
inline int32_t save_park_destructor(PERLGCB* gcb, void (*fn)(PERLGCB* gcb, void* arg), void* arg)  // [nojump]
{
    int32_t at = gcb->savestack_ix;
    save_entry* e = gcb->savestack + at;
    e[0].fn_x = fn;
    e[1].ptr = arg;
    e[2].i64 = SAVE_DESTRUCTOR_X;
    gcb->savestack_ix = at + 3;
    return at;
}

// Releases values[0] to values[n - 1] in that order, parked while they go,
// so that a jump out of one's destruction leaves the others to the
// unwinding below; with no room for the parks, one after another. For a
// routine that frees something holding several values, which it has taken
// off their owner first.
void save_release_values(PERLGCB* gcb, SV* const* values, int32_t n);  // [runs]

// The parked reference has its owner again: the park drops nothing.
inline void save_unpark(PERLGCB* gcb, int32_t at) { gcb->savestack[at].ptr = nullptr; }  // [nojump]

// ---- taking entries back ------------------------------------------------------
//
// Entries that their pusher takes back before the scope ends, without
// undoing them: what they would have freed or put back is the caller's
// again. An entry is named by the save-stack index read just before its
// push; an entry of one operand (save_push_op, save_push_free_op_tree,
// save_push_free_block and the like) is two slots, the operand and then the
// kind.

// Drops every entry above mark.
inline void save_drop_to(PERLGCB* gcb, int32_t mark) { gcb->savestack_ix = mark; }  // [nojump]

// Drops the one-operand entry of the kind pushed at entry when it is still
// the top entry; answers whether it did.
inline bool save_drop_top(PERLGCB* gcb, int32_t entry, SaveKind kind)  // [nojump]
{
    if (gcb->savestack_ix != entry + 2 || gcb->savestack[entry + 1].i32 != kind)
        return false;
    gcb->savestack_ix = entry;
    return true;
}

// Takes back the entry pushed at entry that frees its one operand
// (save_push_free_op_tree, save_push_free_block): dropped when it is still
// the top entry, else left in place with a null operand, which its undoing
// frees as nothing.
inline void save_cancel_free(PERLGCB* gcb, int32_t entry)  // [nojump]
{
    if (gcb->savestack_ix == entry + 2)
        gcb->savestack_ix = entry;
    else
        gcb->savestack[entry].ptr = nullptr;
}

// Drops a record save_push_alloc reserved and the destructor entry pushed
// right above it (save_push_record's pair), the destructor not run, when the
// two are still the top entries: top is the save-stack index just after the
// destructor's push. Answers whether it did.
inline bool save_drop_record(PERLGCB* gcb, int32_t top)  // [nojump]
{
    if (gcb->savestack_ix != top)
        return false;
    gcb->savestack_ix -= 3;                                     // function, argument, kind
    int32_t count = gcb->savestack[gcb->savestack_ix - 2].i32;  // the reservation's slots
    gcb->savestack_ix -= 2 + count;
    return true;
}

// Blank slots that belong to no entry, for a caller that keeps a gap on the
// stack and takes it back itself (save_drop_slots) before anything below it
// is unwound; the room is the caller's to have checked.
inline void save_skip_slots(PERLGCB* gcb, int32_t n) { gcb->savestack_ix += n; }  // [nojump]
// Drops the n top slots: a gap of save_skip_slots, or a gap and the entries
// pushed above it, none of them undone.
inline void save_drop_slots(PERLGCB* gcb, int32_t n) { gcb->savestack_ix -= n; }  // [nojump]

// ---- direct writes ----------------------------------------------------------
//
// Entries that callers write slot by slot (kinds 21, 22, 27, 33): make room
// first, then push operands and the kind.

inline void save_check(PERLGCB* gcb, int32_t need)  // [oom]
{
    if (gcb->savestack_ix + need > gcb->savestack_max)
        save_stack_extend(gcb);
}
inline void save_put_ptr(PERLGCB* gcb, void* p) { gcb->savestack[gcb->savestack_ix++].ptr = p; }  // [nojump]
inline void save_put_i32(PERLGCB* gcb, int32_t v)  // [nojump]
{
    save_entry& e = gcb->savestack[gcb->savestack_ix++];
    e.i64 = 0;
    e.i32 = v;
}
inline void save_put_i64(PERLGCB* gcb, int64_t v) { gcb->savestack[gcb->savestack_ix++].i64 = v; }  // [nojump]
