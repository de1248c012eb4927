/*
 * Builds small DICOM datasets around a test picture and works out the bytes its decoded pixels
 * should have. AttributesOf turns a Picture into image attributes, which MakeDataset or
 * MakeUncompressed writes into a dataset with compressed fragments or plain samples; Split and
 * Even shape a code stream into such fragments. After a change of representation, PixelBytes reads
 * the result for comparison with Expected. RegisterCodecs has to run before a change that needs
 * this module's codecs.
 */
#include "dcmtk/config/osconfig.h"

#include "J2kFixtures.h"

#include "dcmjp2k/testsupport/EncapsulatedPixels.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmjp2k/d2decode.h"
#include "dcmtk/dcmjp2k/d2encode.h"

#include <cstring>
#include <mutex>
#include <stdexcept>

namespace D2Test
{

// A precision of 12 gives 16 bits allocated, 12 stored and high bit 11. Frames and planar
// configuration keep their default of -1, so a colour picture gets no Planar Configuration unless
// the caller sets it.
Attributes AttributesOf(const Picture& picture, const std::string& photometric)
{
    Attributes attributes;
    attributes.rows = picture.height;
    attributes.columns = picture.width;
    attributes.samplesPerPixel = picture.components;
    attributes.bitsAllocated = picture.precision > 8 ? 16 : 8;
    attributes.bitsStored = picture.precision;
    attributes.highBit = picture.precision - 1;
    attributes.pixelRepresentation = picture.isSigned ? 1 : 0;
    attributes.photometric =
        !photometric.empty() ? photometric : picture.components == 3 ? "RGB" : "MONOCHROME2";
    return attributes;
}

std::unique_ptr<DcmDataset> MakeDataset(const Attributes& attributes, const std::vector<Bytes>& fragments,
                                        E_TransferSyntax xfer)
{
    auto dataset = std::make_unique<DcmDataset>();
    dataset->putAndInsertString(DCM_SOPClassUID, attributes.sopClassUID.c_str());
    dataset->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.2.1143.42.1");
    dataset->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(attributes.rows));
    dataset->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(attributes.columns));
    dataset->putAndInsertUint16(DCM_SamplesPerPixel, static_cast<Uint16>(attributes.samplesPerPixel));
    dataset->putAndInsertUint16(DCM_BitsAllocated, static_cast<Uint16>(attributes.bitsAllocated));
    dataset->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(attributes.bitsStored));
    dataset->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(attributes.highBit));
    dataset->putAndInsertUint16(DCM_PixelRepresentation, static_cast<Uint16>(attributes.pixelRepresentation));
    dataset->putAndInsertString(DCM_PhotometricInterpretation, attributes.photometric.c_str());
    if (attributes.frames >= 0)
        dataset->putAndInsertString(DCM_NumberOfFrames, std::to_string(attributes.frames).c_str());
    if (attributes.planarConfiguration >= 0)
        dataset->putAndInsertUint16(DCM_PlanarConfiguration, static_cast<Uint16>(attributes.planarConfiguration));

    dataset->insert(EncapsulatedPixels(xfer, fragments));
    return dataset;
}

std::unique_ptr<DcmDataset> MakeUncompressed(const Attributes& attributes, const Bytes& pixels)
{
    auto dataset = MakeDataset(attributes, {});
    // remove() hands the element over to the caller, hence the delete.
    delete dataset->remove(DCM_PixelData);
    if (attributes.bitsAllocated <= 8)
        dataset->putAndInsertUint8Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    else
    {
        // The bytes are taken as words in machine order; 5 bytes make 2 words, without the last
        // byte.
        std::vector<Uint16> words(pixels.size() / 2);
        std::memcpy(words.data(), pixels.data(), words.size() * 2);
        dataset->putAndInsertUint16Array(DCM_PixelData, words.data(), static_cast<unsigned long>(words.size()));
    }
    return dataset;
}

// The encapsulated form is looked up by the key of the current representation, so that key is
// fetched first. Null when there is no Pixel Data or the lookup fails; otherwise the sequence
// still belongs to the dataset.
DcmPixelSequence* PixelSequenceOf(DcmDataset& dataset)
{
    DcmElement* element = nullptr;
    if (dataset.findAndGetElement(DCM_PixelData, element).bad())
        return nullptr;
    DcmPixelSequence* sequence = nullptr;
    E_TransferSyntax xfer = EXS_Unknown;
    const DcmRepresentationParameter* parameter = nullptr;
    auto* pixelData = static_cast<DcmPixelData*>(element);
    pixelData->getCurrentRepresentationKey(xfer, parameter);
    if (pixelData->getEncapsulatedRepresentation(xfer, parameter, sequence).bad())
        return nullptr;
    return sequence;
}

// With sizes {4, 2}, 10 bytes give pieces of 4, 2 and 4. The sizes must not add up to more than
// the bytes there are; the rest is not checked for even length.
std::vector<Bytes> Split(const Bytes& bytes, const std::vector<std::size_t>& sizes)
{
    std::vector<Bytes> pieces;
    std::size_t at = 0;
    for (std::size_t size : sizes)
    {
        if (size % 2 != 0)
            throw std::invalid_argument("an item has even length");
        pieces.emplace_back(bytes.begin() + at, bytes.begin() + at + size);
        at += size;
    }
    if (at < bytes.size())
        pieces.emplace_back(bytes.begin() + at, bytes.end());
    return pieces;
}

Bytes Even(Bytes bytes)
{
    if (bytes.size() % 2 != 0)
        bytes.push_back(0);
    return bytes;
}

// Returns a copy, since the array found belongs to the dataset. Missing pixel data gives an empty
// result.
Bytes PixelBytes(DcmDataset& dataset)
{
    const Uint8* data = nullptr;
    unsigned long count = 0;
    if (dataset.findAndGetUint8Array(DCM_PixelData, data, &count).bad() || data == nullptr)
        return {};
    return Bytes(data, data + count);
}

Bytes Expected(const Picture& picture, int bytesPerSample, bool byPlane)
{
    const std::size_t plane = std::size_t(picture.width) * picture.height;
    // Needs a precision of at most 16: 12 bits give the mask 0x0FFF, which turns a sample of -1
    // into 0x0FFF.
    const std::uint32_t mask = 0xFFFFu >> (16 - picture.precision);
    Bytes out(plane * picture.components * bytesPerSample);
    for (int k = 0; k < picture.components; ++k)
        for (std::size_t i = 0; i < plane; ++i)
        {
            // For 3 components of 4 pixels each, component 2 of pixel 1 goes to sample 9 by plane
            // and to sample 5 by pixel.
            const std::size_t sample = byPlane ? k * plane + i : i * picture.components + k;
            const std::uint16_t value = static_cast<std::uint16_t>(picture.samples[k * plane + i] & mask);
            if (bytesPerSample == 1)
                out[sample] = static_cast<std::uint8_t>(value);
            else
                std::memcpy(out.data() + 2 * sample, &value, 2);
        }
    return out;
}

void RegisterCodecs()
{
    // Callers on other threads wait until the first registration is complete.
    static std::once_flag once;
    std::call_once(once, [] {
        D2DecoderRegistration::registerCodecs();
        OFList<double> noRates;
        D2EncoderRegistration::registerCodecs(noRates);
    });
}

} // namespace D2Test
