/*
 * Works out the size of decoded pixels from declared values in saturating arithmetic, so an absurd
 * header gives a huge size that fails FitsOneValue rather than a small wrapped one.
 */
#include "dicomdata/memory/DecodedPixelSize.h"

#include "dicomdata/memory/PixelBudget.h"

#include <algorithm>
#include <limits>

namespace QevDatapackage
{

std::uint64_t SizeProduct(std::uint64_t a, std::uint64_t b)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    return product > most ? most : static_cast<std::uint64_t>(product);
}

std::uint64_t SizeSum(std::uint64_t a, std::uint64_t b)
{
    // Compared by subtraction, as a + b itself could wrap.
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

DecodedPixelSize DecodedPixelSize::Of(const DeclaredPixels& declared)
{
    DecodedPixelSize size;
    const std::uint64_t frames = declared.numberOfFrames < 1 ? 1u : static_cast<std::uint64_t>(declared.numberOfFrames);
    // 10 declared frames with 4 fragments give 4; no fragments still give 1.
    size.frames = std::max<std::uint64_t>(1, std::min(frames, declared.fragments));
    size.frameBytes = SizeProduct(SizeProduct(SizeProduct(declared.bytesPerSample, declared.rows), declared.columns),
                                  declared.samplesPerPixel);
    const std::uint64_t total = SizeProduct(size.frameBytes, size.frames);
    // A total of 9 becomes 10. The saturated maximum is odd too, but adding 1 would wrap it to 0.
    size.totalBytes = (total & 1) != 0 && total < std::numeric_limits<std::uint64_t>::max() ? total + 1 : total;
    return size;
}

std::uint64_t MostDecodedPixelBytes()
{
    return PixelBudget::Instance().MostFileBytes();
}

} // namespace QevDatapackage
