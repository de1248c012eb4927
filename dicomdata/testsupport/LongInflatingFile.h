#pragma once

#include <string>

namespace KastorinTest
{

class DicomTestWriter;

/// Writes `writer`'s dataset at `path` as a deflated file that inflates to about `gibibytes` GiB
/// more: private values of zeros follow the dataset (a few megabytes on disk per 4 GiB), the last
/// one declaring more bytes than remain. A reader finds it cut short only once it has inflated all
/// of it, seconds per GiB, with nothing but the file's bytes in memory. False when it cannot.
bool WriteLongInflatingFile(const DicomTestWriter& writer, const std::string& path, int gibibytes);

} // namespace KastorinTest
