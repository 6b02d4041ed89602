// Interpreter life: construction, the command line and program parse, the
// special-block queues and the program run, and destruction.
#pragma once

#include "prx.h"

// The compile-time statement record kept inside the block.
inline COP* interp_compile_cop(PERLGCB* gcb) { return reinterpret_cast<COP*>(gcb->compile_cop_record); }  // [nojump]

// Turns an allocated block into an interpreter that can parse: hooks,
// constants, stacks, immortals, the version value and one open scope.
void interp_construct(PERLGCB* gcb);  // [runs]
// The stacks as construction makes them: the main stack level (128 items,
// 55 frames), temporaries (128), marks (32), scopes (32), the save stack
// (128) and the return stack (16), all empty.
void interp_init_stacks(PERLGCB* gcb);  // [runs]

// A routine that sets up native extensions during the parse.
typedef void (*interp_xsinit_fn)(PERLGCB* gcb);

// Parses the command line and compiles the program; 0 when it compiled, the
// exit status when the parse exited, 1 after a stray die.
int32_t interp_parse(PERLGCB* gcb, interp_xsinit_fn xsinit, int32_t argc, char** argv, char** env);  // [runs]
void interp_parse_worker(PERLGCB* gcb, char** env, interp_xsinit_fn xsinit);  // [runs]
// The source filter of -e: hands out the program text a line at a time.
int32_t interp_read_e_script(PERLGCB* gcb, int32_t idx, SV* buf, int32_t maxlen);  // [runs]
// Processes one switch; the rest of the cluster, or null when it is done.
char* interp_parse_switch(PERLGCB* gcb, char* s);  // [runs]
void interp_include_path_add(PERLGCB* gcb, const char* dirs, int32_t add_subdirs, int32_t add_old_versions);  // [runs]
void interp_setup_argv(PERLGCB* gcb, int32_t argc, char** argv, char** env);  // [runs]
void interp_setup_ids(PERLGCB* gcb);  // [nojump]

// Runs the blocks of a special-block queue in order, taking each off it.
void interp_run_block_queue(PERLGCB* gcb, int32_t old_scope, AV* queue);  // [runs]
// Runs one block with the call flags 6 over the mark the queue runner pushed.
void interp_run_block_body(PERLGCB* gcb, CV* cv);  // [runs]
// Runs the entersub op that is current, then the run loop from the op it returns.
void interp_call_run(PERLGCB* gcb, OP* call_op);  // [runs]
// Runs a parsed program: INIT blocks, the main program, END blocks; the exit status.
int32_t interp_run(PERLGCB* gcb);  // [runs]

// Takes a constructed interpreter apart; the block itself stays.
void interp_destruct(PERLGCB* gcb);  // [runs]
// The same for an interpreter whose pool is destroyed right after
// (interp_free): what only frees pool memory is left to the pool's
// destruction, once no object is left whose destructor could run.
void interp_destruct_before_free(PERLGCB* gcb);  // [runs]
// Whether interp_destruct_before_free has nothing to do: below destruct
// level 2, nothing left whose release could run code.
bool interp_destruct_frees_only(const PERLGCB* gcb);  // [nojump]
// Frees the main program's op tree, with the main pad current so that its
// ops hand their pad slots back; the main root and start become null.
void interp_free_main_root(PERLGCB* gcb);  // [runs]
// The dump form of goto: asks the kill substitute for signal 6 and returns.
void interp_abort(PERLGCB* gcb);  // [nojump]
// Stands for the I/O layer's set-up and flush calls; does nothing.
void interp_noop_hook();  // [nojump]

// The start-up image (prxperlimage.cpp). start runs the bridge's start-up on
// a new block (tables, construction, the parse of "-e 0"); false when the
// block is no interpreter.
typedef bool (*interp_start_fn)(PERLGCB* gcb);
// Whether an image is ready to be copied (without recording one).
bool interp_image_ready();  // [nojump]
// The bytes a copy of the image takes besides the control block; 0 when no
// image is ready.
uint64_t interp_image_room();  // [nojump]
// Where a block of interp_alloc_with_room holds its room: the control block,
// rounded to the pool's 16-byte alignment, then the room.
constexpr uint64_t PERLGCB_ROOM_AT = (sizeof(PERLGCB) + 15) & ~uint64_t{15};
// As interp_alloc, but a new block (not zero-filled) has room bytes after the
// control block, at PERLGCB_ROOM_AT, where a copy of the image takes its
// other blocks: one pool block for the whole copy.
PERLGCB* interp_alloc_with_room(bool* made, uint64_t room);  // [nojump]
// Gives a block that interp_alloc has just made the state start would give
// it, as a copy of the start-up image, recording the image first when the
// host has none (but for the host's first interpreter, which starts itself:
// a host may never need another). False leaves the block zero-filled but
// for its pool and stack floor, for start itself: no image can be had, or
// the pool has no room for the copy. The block need not be zero-filled
// before. room: the bytes the block holds after the control block
// (interp_alloc_with_room); when they are as many as the image's other
// blocks take, the copy takes them there, else a pool block of its own.
// working_only: the copy takes the working part only, and the settled part
// waits for interp_image_complete (prxpool.h).
bool interp_image_copy(PERLGCB* gcb, interp_start_fn start, uint64_t room = 0, bool working_only = false);  // [runs]
// Compiled-pattern images (prxperlimage.cpp): the start-up image followed by
// the bridge's compile of one pattern text, for the new interpreters of a
// releasing call site whose text comes again. compile runs that compile in
// gcb on the task: true with *pattern when it made one and nothing else (no
// replacement tree, nothing reported).
struct PatternImage;
typedef bool (*interp_compile_fn)(PERLGCB* gcb, host_task* task, const char* text, int64_t length,
                                  re_compiled** pattern);
// The image of the text, when there is one and the host's case tables are
// as its compile read them; else null.
const PatternImage* interp_pattern_image_find(const char* text, int64_t length);  // [nojump]
// The bytes its copy takes after the control block (interp_alloc_with_room).
uint64_t interp_pattern_image_room(const PatternImage* pi);  // [nojump]
// Gives a block that interp_alloc_with_room has just made with that room
// the state of the image: the working part, the settled part waiting for
// interp_image_complete.
void interp_pattern_image_copy(PERLGCB* gcb, const PatternImage* pi);  // [nojump]
// The compiled pattern of gcb when it is a copy of the image (one
// reference, as the compile gave it); else null.
re_compiled* interp_pattern_image_pattern(PERLGCB* gcb, const PatternImage* pi);  // [nojump]
// After a compile of the text that made a pattern and nothing else in a new
// interpreter: whether this is the second time (the text is then to be
// recorded), unless the host has as many images as it keeps; the first
// time, the text is noted.
bool interp_pattern_image_wanted(const char* text, int64_t length);  // [nojump]
// Records the text's image (compile runs in the records, each the task's
// interpreter meanwhile, real again after): a later copy serves it; a text
// whose records make none is not recorded again.
void interp_pattern_image_record(PERLGCB* real, interp_compile_fn compile, const char* text, int64_t length);  // [runs]
// Frees the control block of a start-up record that the host kept the
// task's name on (taken down, with no pool of its own), with its record.
void interp_image_free_record(PERLGCB* gcb);  // [nojump]
// Drops the image, which belongs to the host the module was given before.
void interp_image_forget();  // [nojump]
// No image until the module is given a host again: every interpreter starts
// itself (for tests of the start-up's own steps).
void interp_image_refuse();  // [nojump]
// Where the two records of the last recording first disagreed, when that
// left no image (for tests: the record's layout is no one else's business).
struct ImageDifference {
    uint32_t block;        // 0: the control block; then the others, in the order the start-up took them
    bool freed;            // the block was freed before the start-up ended
    uint64_t size;         // the bytes the block was asked for
    int64_t offset;        // of the first differing byte from the block's first: below 0 in its
                           // head, from size on in its padding
    uint8_t first;         // that byte in the first record
    uint8_t second;        // and in the second
};
// Null while the last recording's records agreed or none has been made.
const ImageDifference* interp_image_difference();  // [nojump]
