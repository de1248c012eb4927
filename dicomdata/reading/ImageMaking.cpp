// The images of a parsed file: its pixels made native and kept in one form, its records made.
#include "dcmtk/config/osconfig.h"

#include "dicomdata/reading/FileReadingSteps.h"

#include "dicomdata/log/FileLines.h"
#include "dicomdata/pixels/ImagesInSequences.h"
#include "dicomdata/reading/FileHolds.h"
#include "dicomdata/reading/FilePixelDecoding.h"
#include "dicomdata/reading/ValuesOnDisk.h"
#include "dicomdata/records/FrameValues.h"
#include "dicomdata/records/QevDicomPreINFO.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"

#include <utility>

namespace QevDatapackage
{

bool IsPresentationState(DcmDataset& dataset)
{
    OFString modality;
    return dataset.findAndGetOFString(DCM_Modality, modality).good() && modality == "PR";
}

bool IsDicomDir(DcmDataset& dataset)
{
    return dataset.tagExists(DCM_DirectoryRecordSequence);
}

bool MakeImages(ParsedFile& parsed, FileHolds& holds, std::shared_ptr<QevDicomPreINFO>& header,
                const std::string& path, std::shared_ptr<QevDicomImage>& image, DicomFileGroups* groups,
                bool expandDicomDir, const WalkBounds& bounds)
{
    std::shared_ptr<DcmDataset> dataset = parsed.dataset;
    QevDicomImage::SeparatePixels& pixels = parsed.pixels;
    // An icon's pixels are decoded on their own first: none decides whether the image has pixels.
    dataset = Holding(dataset, DecodeImagesInSequences(*dataset, holds.Budget(), path));
    const FilePixelsDecoded decoding = DecodeFilePixels(*dataset, parsed.syntax, bounds.limits.toolkitSteps,
                                                        bounds.stopRequested, pixels, holds, path);
    if (decoding.stopped)
        return false;
    holds.KeepOneForm(*dataset, pixels, decoding.decoded, decoding.refused, path);
    if (pixels.problem.empty())
        pixels.problem = FloatPixelsProblem(*dataset);
    pixels.refusedBytes = holds.RefusedBytes();

    if (IsPresentationState(*dataset))
    {
        LOG_FILE_LINE(INFO, path, "PR Modality File", " is PR Modality File");
        return false;
    }
    // The pixels are counted until the last holder of the dataset or of the pixels lets them go.
    dataset = Holding(dataset, holds.Pixels());
    pixels.bytes = Holding(pixels.bytes, holds.Pixels());

    if (parsed.fromPathOnly)
    {
        if (IsDicomDir(*dataset))
        {
            if (!expandDicomDir || !groups)
            {
                LOG_FILE_LINE(INFO, path, "DICOMDIR inside a DICOMDIR is not expanded");
                return false;
            }
            return ReadDicomDir(path, dataset, *groups, bounds.stopRequested);
        }
        header = std::make_shared<QevDicomPreINFO>(path, static_cast<std::int32_t>(parsed.fileLength),
                                                   parsed.datasetOffset, parsed.syntax.declared, dataset);
    }

    image = CreateImages(header, Holding(dataset, holds.Records()), pixels, bounds.stopRequested);
    return image != nullptr;
}

std::shared_ptr<QevDicomImage> CreateImages(const std::shared_ptr<QevDicomPreINFO>& header,
                                            const std::shared_ptr<DcmDataset>& dataset,
                                            const QevDicomImage::SeparatePixels& pixels,
                                            const StopRequest& stopRequested)
{
    if (!dataset)
        return nullptr;
    // The values of every frame are read now, on the loader's thread: the records of the later
    // frames are made from them when they are shown, without the dataset.
    std::shared_ptr<const FrameValueTable> frameValues = ReadFrameValueTable(*dataset, stopRequested);
    if (!frameValues)
        return nullptr;
    // Frames without pixels are kept as one record, which said so in its log line.
    return std::make_shared<QevDicomImage>(dataset, header, 0, pixels, std::move(frameValues));
}

} // namespace QevDatapackage
