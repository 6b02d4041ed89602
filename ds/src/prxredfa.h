// The linear road: an automaton over bytes, made from a pattern's compiled
// program, that finds where the leftmost match starts (and where the match
// the matcher takes from there ends) in time linear in the subject.
#pragma once

#include "prxre.h"

// A pattern's automaton: its programs (forward, and reversed for the
// start), its byte classes and the states built so far. Owned by the
// pattern (re_compiled::road), made at its first match on the road; the
// optimiser chooses the road for a pattern (REA_ROAD, choose_road).
struct re_road;

// What the road answers for one search.
enum class re_road_answer : uint8_t {
    none,     // no match starts in the range
    found,    // the leftmost match starts at *start; the matcher's match from there ends at *stop
    unknown,  // the road cannot say (its program cannot be made, memory, states that keep running out): ask the matcher
};

// A subject shorter than this is left to the matcher at a pattern's first
// search: making the road and its first states costs more than the
// matcher's tries over it, and a pattern matched once on a record (a call
// that compiles, matches and frees it) never pays for it. Its second
// search, or a long subject, makes it.
constexpr int64_t RE_ROAD_SHORT_SUBJECT = 256;

// Whether re_road_find makes or asks the road of rx (REA_ROAD) over a
// subject of length bytes from the search's start.
inline bool re_road_asked(const re_compiled* rx, int64_t length)  // [nojump]
{
    return rx->road || (rx->analysis_flags & REA_ROAD_DUE) || length >= RE_ROAD_SHORT_SUBJECT;
}

// Whether a match of rx starts in [from, end) of the subject [begin, end),
// and where the leftmost one starts and the matcher's ends, under the
// interpreter's multi-line flag as it stands. Makes the road on first use
// (a program it cannot take turns REA_ROAD off). Never jumps, never runs
// code: memory it cannot have makes the answer unknown. check_seen: the
// caller's finder has found the check substring past from already.
// The test whether the road is asked at all is in line: a pattern's first
// search over a short subject, which leaves it to the matcher, makes no
// call (re_road_run is the rest).
re_road_answer re_road_run(PERLGCB* gcb, re_compiled* rx, const char* from, const char* begin, const char* end,
                           const char** start, const char** stop, bool check_seen);  // [nojump]
inline re_road_answer re_road_find(PERLGCB* gcb, re_compiled* rx, const char* from, const char* begin,
                                   const char* end, const char** start, const char** stop,
                                   bool check_seen = false)  // [nojump]
{
    if (!rx->road && !re_road_asked(rx, end - from)) {
        rx->analysis_flags |= REA_ROAD_DUE;
        return re_road_answer::unknown;
    }
    return re_road_run(gcb, rx, from, begin, end, start, stop, check_seen);
}

// Frees a road and every state it holds.
void re_road_free(PERLGCB* gcb, re_road* road);  // [nojump]
