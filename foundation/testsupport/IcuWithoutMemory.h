#pragma once

#include <unicode/uclean.h>

#include <cstdlib>

namespace VornDicomCommon
{

/// Makes every allocation of ICU fail from now on, as if it had no memory left: no normalizer and
/// no transliterator can then be made. Only in a process whose ICU has made nothing yet (a death
/// test in the "threadsafe" style runs in a fresh one); false when ICU refuses.
inline bool StarveIcu()
{
    struct Starved
    {
        static void* Allocate(const void*, std::size_t) { return nullptr; }
        static void* Reallocate(const void*, void*, std::size_t) { return nullptr; }
        static void Free(const void*, void* memory) { std::free(memory); }
    };
    UErrorCode status = U_ZERO_ERROR;
    u_setMemoryFunctions(nullptr, Starved::Allocate, Starved::Reallocate, Starved::Free, &status);
    return U_SUCCESS(status);
}

} // namespace VornDicomCommon
