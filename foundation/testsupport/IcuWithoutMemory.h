#pragma once

#include <unicode/uclean.h>

#include <atomic>
#include <cstdlib>

namespace VornDicomCommon
{

/// Makes every allocation of ICU fail while `starved` is set, as if it had no memory left, and
/// succeed again once it is cleared: a shortage that passes. Only in a process whose ICU has made
/// nothing yet (a death test in the "threadsafe" style runs in a fresh one); false when ICU refuses.
inline bool SetIcuStarved(bool starved)
{
    static std::atomic<bool> now{false};
    struct Switched
    {
        static void* Allocate(const void*, std::size_t size) { return now ? nullptr : std::malloc(size); }
        static void* Reallocate(const void*, void* memory, std::size_t size)
        {
            return now ? nullptr : std::realloc(memory, size);
        }
        static void Free(const void*, void* memory) { std::free(memory); }
    };
    static const bool installed = [] {
        UErrorCode status = U_ZERO_ERROR;
        u_setMemoryFunctions(nullptr, Switched::Allocate, Switched::Reallocate, Switched::Free, &status);
        return U_SUCCESS(status);
    }();
    now = starved;
    return installed;
}

/// Makes every allocation of ICU fail from now on: no normalizer and no transliterator can then be
/// made. Only in a process whose ICU has made nothing yet; false when ICU refuses.
inline bool StarveIcu()
{
    return SetIcuStarved(true);
}

} // namespace VornDicomCommon
