// The warning categories by number, the rows of prxwarn.def: what a caller
// names when it asks whether a category warns, or gives a warning in it.
#pragma once

#include <cstdint>

// Warning categories: WARN_<name> is the category's number.
enum : int32_t {
#define WARN_CATEGORY(number, name) WARN_##name = number,
#include "prxwarn.def"
#undef WARN_CATEGORY
};
constexpr int32_t WARN_CATEGORY_COUNT = 0
#define WARN_CATEGORY(number, name) +1
#include "prxwarn.def"
#undef WARN_CATEGORY
    ;
// The rows stand in number order from 0, so a category's number is its row.
constexpr bool warn_rows_in_order()  // [nojump]
{
    constexpr int32_t numbers[] = {
#define WARN_CATEGORY(number, name) number,
#include "prxwarn.def"
#undef WARN_CATEGORY
    };
    for (int32_t i = 0; i < WARN_CATEGORY_COUNT; i++)
        if (numbers[i] != i)
            return false;
    return true;
}
static_assert(WARN_CATEGORY_COUNT == 46 && warn_rows_in_order());
