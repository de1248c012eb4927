/*
 * Fills two 256-entry colour ramps in static arrays once and publishes them through atomic
 * pointers, so readers need no lock.
 */
#include "foundation/DefaultPalettes.h"

#include <atomic>
#include <mutex>

namespace VornDicomCommon
{

namespace
{

// Static storage instead of the heap: render threads still running during exit can never read freed tables.
unsigned char g_greyStorage[kPaletteBytes];
unsigned char g_invertedStorage[kPaletteBytes];

std::atomic<const unsigned char*> g_grey{nullptr};
std::atomic<const unsigned char*> g_inverted{nullptr};

std::once_flag g_paletteOnce;

void FillPalettes()
{
    // Entry 10 fills bytes 30 to 32 with 10 in the grey table and 245 in the inverted one.
    for (std::size_t i = 0; i < 256; ++i)
    {
        const unsigned char grey = static_cast<unsigned char>(i);
        const unsigned char inverted = static_cast<unsigned char>(255 - i);
        for (std::size_t c = 0; c < 3; ++c)
        {
            g_greyStorage[3 * i + c] = grey;
            g_invertedStorage[3 * i + c] = inverted;
        }
    }
    // Stored after the loop with release order: a reader that loads the pointer with acquire also
    // sees the finished bytes.
    g_grey.store(g_greyStorage, std::memory_order_release);
    g_inverted.store(g_invertedStorage, std::memory_order_release);
}

} // namespace

void InitDefaultPalettes()
{
    // Callers arriving during the first run wait until it has finished.
    std::call_once(g_paletteOnce, FillPalettes);
}

const unsigned char* GetDefaultGreyPalette()
{
    return g_grey.load(std::memory_order_acquire);
}

const unsigned char* GetDefaultInvertedPalette()
{
    return g_inverted.load(std::memory_order_acquire);
}

} // namespace VornDicomCommon
