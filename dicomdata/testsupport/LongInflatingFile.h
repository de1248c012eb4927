#pragma once

#include <cstdint>
#include <string>

namespace KastorinTest
{

class DicomTestWriter;

/// Writes `writer`'s dataset at `path` as a deflated file that inflates to about `gibibytes` GiB
/// more: private values of zeros follow the dataset (a few megabytes on disk per 4 GiB), each of
/// `piecesPerValue` pieces of 16 MiB (at most 255), the last one declaring more bytes than remain.
/// With values of a few pieces, a reader meets one that ends beyond what a dataset may inflate to
/// (2 GiB) only once it has inflated nearly that much: seconds, and that much memory. With 255, the
/// first value already declares nearly 4 GiB. False when it cannot.
bool WriteLongInflatingFile(const DicomTestWriter& writer, const std::string& path, int gibibytes,
                            int piecesPerValue = 8);

/// Writes `writer`'s dataset (without pixel data) at `path` as a deflated file whose Pixel Data
/// declares `declaredBytes` and is followed by `zeroBytes` zeros (a kilobyte on disk per megabyte).
/// False when it cannot.
bool WriteDeflatedZeroPixels(const DicomTestWriter& writer, const std::string& path, std::uint32_t declaredBytes,
                             std::uint64_t zeroBytes);

} // namespace KastorinTest
