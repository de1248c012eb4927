#pragma once

#include <functional>
#include <memory>
#include <vector>

class DcmInputStream;

namespace KastorinTest
{

/// Shapes of DICOM files whose structure costs the toolkit far more than the bytes they hold.
enum class HostileStructure
{
    EmptyPixelFragments,      ///< RLE pixel data of `count` empty fragments after its offset table
    ElementRunsOutOfOrder,    ///< `count` elements of a high private group, then `count` of a lower one
    OddLengthPrivateElements, ///< `count` private elements in tag order, each of odd length
    EmptyItems,               ///< a sequence of `count` empty items past the series identifiers
    EmptyItemsBeforeTheSeries ///< the same before them, where a header read meets them
};

/// A Part 10 file of an 8 x 8 image of one series in explicit VR little endian (RLE for pixel
/// fragments) holding `shape`; its dataset deflated when `deflated`.
std::vector<unsigned char> HostileStructureFile(HostileStructure shape, int count, bool deflated = false);

/// A source of streams over the dataset of a Part 10 file in memory (its meta header skipped), as
/// the walk over a file's structure reads it; `file` must outlive it.
std::function<std::unique_ptr<DcmInputStream>()> DatasetStreams(const std::vector<unsigned char>& file);

/// `data` as a raw deflate stream, as a deflated dataset holds it.
std::vector<unsigned char> RawDeflate(const std::vector<unsigned char>& data);

} // namespace KastorinTest
