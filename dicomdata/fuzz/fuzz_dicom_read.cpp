// libFuzzer entry: arbitrary bytes through the whole file-to-image path (meta header, dataset,
// decompression, attribute reading, pixel preparation), then every frame's pixels are touched.
// Allocations are refused as FuzzAllocations.cpp says.
#include "dcmtk/config/osconfig.h"

#include "dicomdata/fuzz/FuzzImageChecks.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/testsupport/DicomTestWriter.h"

#include "dcmtk/oflog/oflog.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    KastorinTest::RegisterDicomCodecs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::shared_ptr<QevDatapackage::QevDicomImage> image;
    if (!QevDatapackage::LoadFromMemory(data, size, image))
        return 0;
    FuzzChecks::NestsNoDeeperThanTheWalk(*image, data, size);
    FuzzChecks::TouchEveryFrame(image);
    return 0;
}
