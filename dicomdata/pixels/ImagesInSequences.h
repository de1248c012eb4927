#pragma once

#include "dicomdata/memory/PixelBudget.h"

#include <functional>
#include <string>

class DcmDataset;

namespace QevDatapackage
{

/// Decodes every encapsulated image inside a sequence of `dataset` (an icon, say) on its own,
/// before the dataset's own pixels and by the same decoders, each with the size of the item that
/// holds it: the decoder of the whole object then meets only the dataset's own pixels, so an icon
/// never decides whether the image has pixels. An image that does not decode, or whose decoded
/// pixels `budget` cannot hold, loses its Pixel Data, and one line of the file `path` says so with
/// its reason; RLE segments of such images cut by their pad byte have a line of their own, with the
/// size of their image. The decoded images count in `budget` while the returned hold lives, and
/// their decoder's working memory beside them while it runs: they wait for other decoders and are
/// refused, both sizes in the reason, as the image's own pixels are (PixelBudget::ReserveDecoding).
/// A stop request (asked while they wait) leaves them undecoded and sets `stopped`.
PixelBudget::Hold DecodeImagesInSequences(DcmDataset& dataset, PixelBudget& budget, const std::string& path,
                                          const std::function<bool()>& stopRequested = {}, bool* stopped = nullptr);

} // namespace QevDatapackage
