/*
 * Splits the values of a dataset into those left in their file and those loaded into memory.
 * StaysOnDisk makes that choice both while a walk counts values and later when ReadKeptValues
 * loads them, so the counted bytes can bound the loading. Top-level pixels go their own way:
 * PixelsFromDisk copies them from an open descriptor into arena memory and attaches them to the
 * dataset.
 */
#include "dcmtk/config/osconfig.h"

#include "dicomdata/reading/ValuesOnDisk.h"

#include "dicomdata/memory/PixelArena.h"
#include "dicomdata/reading/PixelsInFileBytes.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "dcmtk/dcmdata/dctag.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include <unistd.h>

namespace QevDatapackage
{

namespace
{

constexpr std::uint32_t kPixelData = 0x7FE00010u;
constexpr std::uint32_t kFloatPixelData = 0x7FE00008u;
constexpr std::uint32_t kDoubleFloatPixelData = 0x7FE00009u;

bool InDictionary(std::uint32_t tag)
{
    return DcmTag(static_cast<Uint16>(tag >> 16), static_cast<Uint16>(tag & 0xFFFF)).getEVR() != EVR_UNKNOWN;
}

} // namespace

bool StaysOnDisk(std::uint32_t tag, bool nested, std::uint64_t length)
{
    // A value of 1048575 bytes is kept, one of 1048576 goes on to the next test. Group FFFE marks
    // items and delimiters, not ordinary values.
    if (length < kValueOnDiskBytes || tag == kPixelData || (tag >> 16) == 0xFFFE)
        return false;
    const bool privateGroup = (tag >> 16) % 2 == 1;
    // The dictionary is asked last, so only long, public, top-level values cost a lookup.
    return nested || privateGroup || tag == kFloatPixelData || tag == kDoubleFloatPixelData || !InDictionary(tag);
}

void CountWalkedValue(SequenceNesting::Structure& found, std::uint32_t tag, bool nested, std::uint64_t length,
                      bool topLevelPixels, bool guessed)
{
    // Returning here keeps pixel bytes out of valueBytes, so neither sum includes the other.
    if (topLevelPixels)
    {
        found.pixelBytes += length;
        return;
    }
    found.valueBytes += length;
    // The bytes left on disk are a part of valueBytes: a private value of 3 MiB adds 3145728 to
    // both sums, a guessed one to valueBytes alone.
    if (!guessed && StaysOnDisk(tag, nested, length))
    {
        found.onDiskBytes += length;
        ++found.onDiskValues;
    }
}

bool ReadKeptValues(DcmDataset& dataset, const DcmElement* apart, std::uint64_t mostBytes, std::string& why)
{
    std::uint64_t read = 0;
    DcmStack stack;
    // OFTrue makes the iteration descend into sequences, so nested values are met too, with the
    // current object on top of the stack.
    while (dataset.nextObject(stack, OFTrue).good())
    {
        DcmObject* object = stack.top();
        if (!object || !object->isLeaf() || object == apart)
            continue;
        DcmElement* element = static_cast<DcmElement*>(object);
        // Values already in memory use up none of mostBytes.
        if (element->valueLoaded())
            continue;
        const DcmTagKey key = element->getTag();
        const std::uint32_t tag = std::uint32_t(key.getGroup()) << 16 | key.getElement();
        const bool fragment = element->ident() == EVR_pixelItem;
        // Encapsulated pixel data is of undefined length: its fragments, met after it, are its value.
        if (!fragment && element->getLengthField() == DCM_UndefinedLength)
            continue;
        if (!fragment && StaysOnDisk(tag, element->getParentItem() != &dataset, element->getLengthField()))
            continue;
        // The sum is checked before loading, so the value that passes the bound is not read. With
        // mostBytes at 1000, values of 600 and 500 bytes load the first and fail at 1100; exactly
        // 1000 would pass.
        read += element->getLengthField();
        if (read > mostBytes)
        {
            why = "its values hold more than the " + std::to_string(mostBytes) + " bytes counted for them";
            return false;
        }
        if (const OFCondition status = element->loadAllDataIntoMemory(); status.bad())
        {
            why = std::string("a value cannot be read (") + status.text() + ")";
            return false;
        }
    }
    return true;
}

std::string FloatPixelsProblem(DcmDataset& dataset)
{
    if (dataset.tagExists(DCM_PixelData))
        return std::string();
    for (const auto& [tag, name] : {std::make_pair(DCM_FloatPixelData, "Float Pixel Data"),
                                    std::make_pair(DCM_DoubleFloatPixelData, "Double Float Pixel Data")})
    {
        // OFFalse keeps the search at the top level, so float samples inside a sequence give no
        // message.
        DcmElement* element = nullptr;
        if (dataset.findAndGetElement(tag, element, OFFalse).good() && element)
            return std::string(name) + " of " + std::to_string(element->getLengthField()) +
                   " bytes: samples of floating point are not drawn";
    }
    return std::string();
}

QevDicomImage::SeparatePixels PixelsFromDisk(DcmDataset& dataset, int fd, std::uint64_t offset, std::uint32_t length,
                                             std::string& why)
{
    QevDicomImage::SeparatePixels pixels;
    pixels.bytes = PixelArena::Instance().Allocate(length);
    if (!pixels.bytes)
    {
        why = "no memory for its " + std::to_string(length) + " bytes of pixel data";
        return QevDicomImage::SeparatePixels();
    }
    // One pread may return fewer bytes than asked. For a length of 1000, a first read of 600 makes
    // the next ask for 400 at offset + 600.
    for (std::uint64_t done = 0; done < length;)
    {
        const ssize_t got =
            ::pread(fd, pixels.bytes.get() + done, length - done, static_cast<off_t>(offset + done));
        // An interrupted call has delivered nothing, so the same range is asked for again.
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended early and sets no errno, which is why errno is used only for a
        // negative result.
        if (got <= 0)
        {
            why = got < 0 ? "its pixel data cannot be read (" + std::generic_category().message(errno) + ")"
                          : "it ends inside its pixel data";
            return QevDicomImage::SeparatePixels();
        }
        done += static_cast<std::uint64_t>(got);
    }
    pixels.length = length;
    // The element reads its value from these bytes, never from the file again.
    if (!LeavePixelsInDecodedBytes(dataset, pixels))
    {
        why = "its pixel data cannot be kept";
        return QevDicomImage::SeparatePixels();
    }
    return pixels;
}

} // namespace QevDatapackage
