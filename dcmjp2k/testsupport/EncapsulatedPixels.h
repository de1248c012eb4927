#pragma once

#include "dcmtk/config/osconfig.h"

#include "dcmtk/dcmdata/dcxfer.h"

#include <cstdint>
#include <vector>

class DcmPixelData;

namespace D2Test
{

/// A new Pixel Data element holding `fragments` encapsulated in `xfer`: an empty offset table,
/// then one item per fragment, as given (an empty one has no value). The caller owns it.
DcmPixelData* EncapsulatedPixels(E_TransferSyntax xfer, const std::vector<std::vector<std::uint8_t>>& fragments);

} // namespace D2Test
