// libFuzzer entry: arbitrary bytes through the whole file-to-image path (meta header, dataset,
// decompression, attribute reading, pixel preparation), then every frame's pixels are touched.
#include "dcmtk/config/osconfig.h"

#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/reading/SequenceNesting.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/testsupport/DicomTestWriter.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcistrmb.h"
#include "dcmtk/oflog/oflog.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

// A declared length is checked against the input before the toolkit reserves it (the reading
// code does that for the viewer too). What a decoder reserves for the image it decompresses follows
// Rows, Columns, Samples and Frames, which a mutation can make huge: refuse that beyond 256 MB like
// a full machine, which the decoders report as a failure.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=256";
}

// The sanitizer's own new and new[] abort where they cannot allocate instead of throwing: a decoder
// that reserves with new[] (the toolkit's RLE decoder does) would end the run where the viewer gets
// std::bad_alloc, or address space it never fills, and goes on to refuse the image. These throw;
// the sanitizer's no-throw forms allocate, so that each delete still meets its own kind of new.
void* operator new(std::size_t size)
{
    if (void* memory = ::operator new(size, std::nothrow))
        return memory;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    if (void* memory = ::operator new[](size, std::nothrow))
        return memory;
    throw std::bad_alloc();
}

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
    // The nesting walk that guards the toolkit's recursive reader must never see less nesting
    // than the toolkit builds: a miss would let a deeper file through to a stack overflow.
    const auto header = image->GetPreInfo();
    const std::int32_t offset = header ? header->GetDatasetOffset() : 0;
    if (offset > 0 && static_cast<std::size_t>(offset) <= size)
    {
        const int walked = QevDatapackage::SequenceNesting::Measure(
            [&]() -> std::unique_ptr<DcmInputStream> {
                auto stream = std::make_unique<DcmInputBufferStream>();
                stream->setBuffer(data + offset, static_cast<offile_off_t>(size - static_cast<std::size_t>(offset)));
                stream->setEos();
                return stream;
            },
            header->GetTransferSyntax(), QevDatapackage::SequenceNesting::Stop::AtEnd);
        if (QevDatapackage::SequenceNesting::Measure(*image->GetDataset()) > walked)
            __builtin_trap();
    }
    volatile unsigned sum = 0;
    for (auto frame = image; frame; frame = frame->GetNextFrame())
    {
        const unsigned char* pixels = frame->GetPixelData();
        if (!pixels)
            continue;
        // The contract for readers: rows x columns x samples x bits / 8 bytes of this frame.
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
    return 0;
}
