#pragma once

#include "dicomdata/reading/SequenceNesting.h"
#include "dicomdata/records/QevDicomImage.h"

#include <cstdint>
#include <string>

class DcmDataset;
class DcmElement;

namespace QevDatapackage
{

/// Values at least this long that the viewer does not show stay in their file: a private value of
/// hundreds of megabytes must not cost memory for a tag list line that shows it empty.
constexpr std::uint64_t kValueOnDiskBytes = 1024 * 1024;

/// Whether the value of `tag` (group << 16 | element), `length` bytes long, in a sequence's item
/// (`nested`) or at the top level of its dataset, stays in its file: long enough, and one the viewer
/// does not show (a private or unknown element, any value inside a sequence, pixel samples of
/// floating point, which it does not draw). Pixel Data never does, wherever it lies: the toolkit's
/// decoders reach every one.
bool StaysOnDisk(std::uint32_t tag, bool nested, std::uint64_t length);

/// Counts a value of `length` bytes that the walk of a file met into what it `found`: the top-level
/// Pixel Data's (its value or a fragment of it) apart, the others among the value bytes, and of
/// those the ones that stay in their file (StaysOnDisk; not what a `guessed` container seems to
/// hold: the toolkit may keep that as bytes).
void CountWalkedValue(SequenceNesting::Structure& found, std::uint32_t tag, bool nested, std::uint64_t length,
                      bool topLevelPixels, bool guessed);

/// Reads into memory the values the toolkit left in the file that do not stay there (StaysOnDisk),
/// except `apart` (read on its own), `mostBytes` of them at most: what the walk counted of them.
/// False, with `why`, when one cannot be read or they are more.
bool ReadKeptValues(DcmDataset& dataset, const DcmElement* apart, std::uint64_t mostBytes, std::string& why);

/// Why an image of `dataset` shows nothing where it holds samples of floating point (Float or
/// Double Float Pixel Data), which the viewer does not draw, and no Pixel Data; empty otherwise.
std::string FloatPixelsProblem(DcmDataset& dataset);

/// Reads the `length` bytes of the open file `fd` at `offset` into memory of the pixel arena, as the
/// pixels of `dataset`'s top-level Pixel Data, which then reads its value from there. Empty, with
/// `why`, when memory or the file fails.
QevDicomImage::SeparatePixels PixelsFromDisk(DcmDataset& dataset, int fd, std::uint64_t offset, std::uint32_t length,
                                             std::string& why);

} // namespace QevDatapackage
