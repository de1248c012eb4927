#pragma once

#include "dcmtk/config/osconfig.h"

#include "dcmtk/ofstd/ofcond.h"
#include "dcmtk/ofstd/ofstring.h"

class DcmItem;
class DicomImage;

/// How the lossy encoder renders its samples, and what the rewritten attributes must say so
/// that a reader gets back to the stored values or the chosen window.
struct D2LossyRendering
{
    bool sourceMonochrome = false;
    /// After an optional conversion of colour to grey.
    bool monochrome = false;
    /// 0 keeps the stored values (rescaled into `bits`); any other window is burnt into the samples.
    int windowType = 0;
    /// Depth of the rendered image before any reduction.
    int depth = 0;
    /// Bits per written sample.
    int bits = 0;
    /// Share of `depth` that is written, for the compression ratio.
    double sizeFactor = 1.0;
    /// Shift and scale of the stored windows when the samples are not rescaled back.
    double voiOffset = 0.0;
    double voiFactor = 1.0;
    /// Rescale from written samples back to the stored (or modality) values.
    double slope = 1.0;
    double intercept = 0.0;
    bool useModalityRescale = false;
    bool isCT = false;
    bool isXA = false;
};

/// The rendered samples replace the stored ones: the pixel module, colour model, rescale, VOI
/// and presentation attributes of `dataset` are rewritten to describe them.
OFCondition D2RewriteRenderedAttributes(DcmItem* dataset, const D2LossyRendering& rendering,
                                        const OFString& photometric, bool useMCT);

/// Overlays kept in spare bits of the pixel data would be lost with the samples' high bits, so
/// they move into Overlay Data elements of their own before the image is compressed.
OFCondition D2AdjustOverlays(DcmItem* dataset, DicomImage& image);
