#pragma once

// What every fuzz target over DICOM reading checks of an image it read.
#include "dcmtk/config/osconfig.h"

#include "dicomdata/reading/SequenceNesting.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPreINFO.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcistrmb.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace FuzzChecks
{

/// The nesting walk that guards the toolkit's recursive reader must never see less nesting than
/// the toolkit builds: a miss would let a deeper file through to a stack overflow. `data` holds the
/// whole file the image was read from.
inline void NestsNoDeeperThanTheWalk(const QevDatapackage::QevDicomImage& image, const std::uint8_t* data,
                                     std::size_t size)
{
    const auto header = image.GetPreInfo();
    const std::int32_t offset = header ? header->GetDatasetOffset() : 0;
    if (offset <= 0 || static_cast<std::size_t>(offset) > size)
        return;
    const int walked = QevDatapackage::SequenceNesting::Measure(
        [&]() -> std::unique_ptr<DcmInputStream> {
            auto stream = std::make_unique<DcmInputBufferStream>();
            stream->setBuffer(data + offset, static_cast<offile_off_t>(size - static_cast<std::size_t>(offset)));
            stream->setEos();
            return stream;
        },
        header->GetTransferSyntax(), QevDatapackage::SequenceNesting::Stop::AtEnd);
    if (QevDatapackage::SequenceNesting::Measure(*image.GetDataset()) > walked)
        __builtin_trap();
}

/// Touches every frame's pixels as a reader does: rows x columns x samples x bits / 8 bytes of each
/// frame, and the last byte of its overlay.
inline void TouchEveryFrame(const std::shared_ptr<QevDatapackage::QevDicomImage>& image)
{
    volatile unsigned sum = 0;
    for (auto frame = image; frame; frame = frame->GetNextFrame())
    {
        const unsigned char* pixels = frame->GetPixelData();
        if (!pixels)
            continue;
        const std::size_t bytes = static_cast<std::size_t>(frame->GetRows()) * frame->GetColumns() *
                                  frame->GetSamplesPerPixel() * frame->GetBitsAllocated() / 8;
        for (std::size_t i = 0; i < bytes; i += 61)
            sum = sum + pixels[i];
        if (bytes)
            sum = sum + pixels[bytes - 1];
        const auto& overlay = frame->GetOverlayPlane();
        if (overlay.data && overlay.dataLength)
            sum = sum + overlay.data[overlay.dataLength - 1];
    }
}

} // namespace FuzzChecks
