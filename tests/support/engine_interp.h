// An interpreter block for the pattern engine on its own, as the engine's
// tests, tools, fuzz target and benchmark make it: no construction beyond
// interp_alloc, so the caller lends the fold table's storage.
#pragma once

#include <cstdint>
#include <string>

#include "ds/src/prx.h"
#include "ds/src/prxbridge.h"
#include "ds/src/prxlibc.h"
#include "ds/src/prxre.h"
#include "tests/support/no_shortcuts.h"

namespace prxtest {

// A new interpreter of the current task with a base jump environment, the
// fold table built (in fold, 256 bytes the caller keeps alive, when the
// block has none of its own), the engine's hooks installed and its
// shortcuts off when the environment says so.
inline PERLGCB* engine_interp_new(uint8_t* fold)
{
    PERLGCB* gcb = interp_alloc();
    if (!gcb)
        return nullptr;
    gcb->top_env = &gcb->start_env;
    gcb->start_env.prev = nullptr;
    if (!gcb->fold_table)
        gcb->fold_table = fold;
    rexhost_build_fold(gcb);
    re_install_hooks(gcb);
    gcb->re_shortcuts_off = shortcuts_off_by_environment();
    return gcb;
}

// Whether an escape of the pattern text may name a character above 0xFF
// (\x{...}, or an octal number above \377), which makes even a byte
// pattern UTF-8: its classes and case-blind letters may then need the
// Unicode tables, which only a whole interpreter builds. An escaped
// backslash or a comment is not told apart: it may answer yes for a text
// that names none.
inline bool may_name_a_wide_character(const std::string& pattern)
{
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    for (size_t i = 0; i + 2 < pattern.size(); i++) {
        if (pattern[i] != '\\')
            continue;
        if (pattern[i + 1] == 'x' && pattern[i + 2] == '{')
            return true;
        if (pattern[i + 1] >= '4' && pattern[i + 1] <= '7' && i + 3 < pattern.size() && octal(pattern[i + 2]) &&
            octal(pattern[i + 3]))
            return true;
    }
    return false;
}

// Frees an interpreter of engine_interp_new; the lent fold table is the
// caller's and is not freed.
inline void engine_interp_free(PERLGCB* gcb, uint8_t* fold)
{
    if (gcb->fold_table == fold)
        gcb->fold_table = nullptr;
    interp_free(gcb);
}

}  // namespace prxtest
