#include "dcmtk/config/osconfig.h"

#include "dicomdata/pixels/ImagesInSequences.h"

#include "dicomdata/log/FileLines.h"
#include "dicomdata/memory/DecodedPixelSize.h"
#include "dicomdata/pixels/PixelDecoding.h"
#include "dicomdata/pixels/RleCodec.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

namespace QevDatapackage
{

namespace
{

// An image inside a sequence, as the search from the dataset found it.
struct NestedImage
{
    /// From its Pixel Data up to the dataset, as the decoders are handed it.
    DcmStack stack;
    DcmPixelData* pixels = nullptr;
    DcmItem* item = nullptr;
    /// The sequence it is in, for the log ("Icon Image Sequence").
    std::string where;
    std::string problem;
    std::uint64_t bytes = 0;
    /// What its decoder takes beside them.
    std::uint64_t working = 0;
};

// A dictionary name in words: "IconImageSequence" is "Icon Image Sequence".
std::string Words(const char* name)
{
    std::string words;
    for (const char* at = name; at && *at; ++at)
    {
        const unsigned char c = static_cast<unsigned char>(*at);
        if (!words.empty() && std::isupper(c) && std::islower(static_cast<unsigned char>(words.back())))
            words += ' ';
        words += *at;
    }
    return words;
}

// The encapsulated images of `dataset` below its top level, found before any is changed.
std::vector<NestedImage> FindNestedImages(DcmDataset& dataset, E_TransferSyntax xfer)
{
    std::vector<NestedImage> images;
    DcmStack stack;
    stack.push(&dataset);
    while (dataset.search(DCM_PixelData, stack, ESM_afterStackTop, OFTrue).good())
    {
        // Pixel Data, its item, the item's sequence and on up to the dataset: the top level's is
        // Pixel Data and the dataset.
        if (stack.card() < 4)
            continue;
        NestedImage image;
        image.pixels = dynamic_cast<DcmPixelData*>(stack.top());
        image.item = dynamic_cast<DcmItem*>(stack.elem(1));
        DcmPixelSequence* fragments = nullptr;
        if (!image.pixels || !image.item ||
            image.pixels->getEncapsulatedRepresentation(xfer, nullptr, fragments).bad() || !fragments)
            continue;
        image.stack = stack;
        image.where = Words(DcmTag(stack.elem(2)->getTag()).getTagName());
        image.problem = PixelsNoDecoderTakes(*image.item, *fragments, xfer, image.bytes, &image.working);
        images.push_back(std::move(image));
    }
    return images;
}

} // namespace

PixelBudget::Hold DecodeImagesInSequences(DcmDataset& dataset, PixelBudget& budget, const std::string& path,
                                          const std::function<bool()>& stopRequested, bool* stopped)
{
    const E_TransferSyntax xfer = dataset.getOriginalXfer();
    if (!DcmXfer(xfer).isEncapsulated())
        return nullptr;
    std::vector<NestedImage> images = FindNestedImages(dataset, xfer);
    // They decode one after the other: the largest decoder counts for all, until the last ends.
    std::uint64_t bytes = 0;
    std::uint64_t working = 0;
    for (const NestedImage& image : images)
        if (image.problem.empty())
        {
            bytes = SizeSum(bytes, image.bytes);
            working = std::max(working, image.working);
        }
    std::string why;
    PixelBudget::Decoding decoding;
    if (bytes > 0)
        decoding = budget.ReserveDecoding(bytes, working, 1, "Decoded pixel data", why, stopRequested);
    if (bytes > 0 && !decoding.pixels && why.empty())
    {
        if (stopped)
            *stopped = true;
        return nullptr;
    }
    PixelBudget::Hold hold = std::move(decoding.pixels);

    const NestedImage* firstFailed = nullptr;
    std::uint64_t failed = 0;
    const NestedImage* firstPadded = nullptr;
    std::uint64_t padded = 0;
    std::uint64_t paddedImages = 0;
    for (NestedImage& image : images)
    {
        if (image.problem.empty() && !hold)
            image.problem = why;
        if (image.problem.empty())
        {
            RleNotes rle;
            DcmStack stack(image.stack);
            if (image.pixels->chooseRepresentation(EXS_LittleEndianExplicit, nullptr, stack).good() &&
                image.pixels->canWriteXfer(EXS_LittleEndianExplicit, xfer))
            {
                image.pixels->removeAllButCurrentRepresentations();
                if (rle.padded > 0 && paddedImages++ == 0)
                {
                    firstPadded = &image;
                    padded = rle.padded;
                }
                continue;
            }
            image.problem = rle.problem.empty() ? DecodingProblem(std::string(), xfer, dataset) : rle.problem;
        }
        if (failed++ == 0)
            firstFailed = &image;
        image.item->findAndDeleteElement(DCM_PixelData);
        image.pixels = nullptr;
    }
    decoding.working.reset();

    if (firstFailed)
        LOG_FILE_LINE(WARN, path, "an image inside a sequence has no pixels",
                      ": " +
                          (failed == 1 ? "its image inside " + firstFailed->where + " has no pixels: "
                                       : std::to_string(failed) +
                                             " images inside its sequences have no pixels, the first inside " +
                                             firstFailed->where + ": ") +
                          firstFailed->problem);
    if (firstPadded)
        LOG_FILE_LINE(WARN, path, "RLE segments of an image inside a sequence decode to one byte more than it",
                      ": its image inside " + firstPadded->where + ": " + RlePaddedLine(padded, *firstPadded->item) +
                          (paddedImages > 1 ? "; so do segments of " + std::to_string(paddedImages - 1) +
                                                  " more images inside its sequences"
                                            : std::string()));
    return hold;
}

} // namespace QevDatapackage
