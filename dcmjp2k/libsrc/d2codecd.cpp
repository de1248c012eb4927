/*
 * Decodes JPEG 2000 pixel sequences into native pixel data, either all frames into a new pixel
 * data element or a single frame into a caller's buffer. Both ways first read the image attributes
 * from the dataset, which fix the size and layout of the output, and then run the same per-frame
 * path: a D2ReadStream over the fragments, the code stream's main header, a check of that header
 * against the attributes, the decoding itself and a copy into the output. The item in which the
 * next frame starts comes out of one frame's decoding and goes into the next, so a whole sequence
 * is decoded in order. Dataset attributes are rewritten only after the last frame has succeeded.
 */
#include "dcmtk/config/osconfig.h"

#include "dcmtk/dcmjp2k/d2codecd.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "dcmtk/dcmdata/dcswap.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmdata/dcvrpobw.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "dcmtk/dcmjp2k/d2cparam.h"
#include "dcmtk/dcmjp2k/d2opjlog.h"
#include "dcmtk/dcmjp2k/d2rdstrm.h"
#include "dcmtk/dcmjp2k/d2util.h"

#include "d2opjptr.h"

#include <openjpeg.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace
{

// The largest pixel data a single element can hold (its length is 32 bits and even).
const Uint64 kMaxPixelDataBytes = 0xFFFFFFFEULL;

// The dataset's description of the image, valid only after ReadImageAttributes has returned a good
// condition. The callers may still correct `frames`, which is taken from the dataset as it stands.
struct ImageAttributes
{
    Uint16 samplesPerPixel = 0;
    Uint16 rows = 0;
    Uint16 columns = 0;
    Sint32 frames = 1;
    bool framesPresent = false;
    Uint16 bitsStored = 0;
    Uint16 bitsAllocated = 0;
    Uint16 highBit = 0;
    Uint16 bytesPerSample = 1;
    // 64 bits: rows, columns and samples come from the file and their product overflows 32 bits.
    Uint64 frameSize = 0;
    OFString sopClassUID;
    OFString photometric;
};

// Fills `image` from the dataset and stops at the first missing or unacceptable attribute, leaving
// the later fields at their defaults. A missing frame count, SOP class or photometric
// interpretation is no error: the count becomes 1 and the strings stay empty, so they match none
// of the comparisons made later.
OFCondition ReadImageAttributes(DcmItem* item, ImageAttributes& image)
{
    if (item == nullptr || (item->ident() != EVR_dataset && item->ident() != EVR_item))
        return EC_InvalidTag;
    if (item->findAndGetUint16(DCM_SamplesPerPixel, image.samplesPerPixel).bad())
        return EC_TagNotFound;
    if (image.samplesPerPixel != 1 && image.samplesPerPixel != 3)
        return EC_InvalidTag;
    if (item->findAndGetUint16(DCM_Rows, image.rows).bad())
        return EC_TagNotFound;
    if (image.rows == 0)
        return EC_InvalidTag;
    if (item->findAndGetUint16(DCM_Columns, image.columns).bad())
        return EC_TagNotFound;
    if (image.columns == 0)
        return EC_InvalidTag;
    image.framesPresent = item->findAndGetSint32(DCM_NumberOfFrames, image.frames).good();
    if (!image.framesPresent)
        image.frames = 1;
    if (item->findAndGetUint16(DCM_BitsStored, image.bitsStored).bad() ||
        item->findAndGetUint16(DCM_BitsAllocated, image.bitsAllocated).bad() ||
        item->findAndGetUint16(DCM_HighBit, image.highBit).bad())
        return EC_TagNotFound;
    // Output samples take one or two bytes, so more than 16 stored bits have no place to go.
    if (image.bitsStored == 0 || image.bitsStored > 16)
        return EC_D2UnsupportedBitDepth;
    // Either attribute can force two bytes: Bits Stored 8 in Bits Allocated 16 gives 2, so that
    // the output keeps the dataset's cell size. A 512 x 512 image with three such samples per
    // pixel has a frame size of 1572864 bytes.
    image.bytesPerSample = (image.bitsStored > 8 || image.bitsAllocated > 8) ? 2 : 1;
    image.frameSize = Uint64(image.bytesPerSample) * image.columns * image.rows * image.samplesPerPixel;
    if (item->findAndGetOFString(DCM_SOPClassUID, image.sopClassUID).bad())
        image.sopClassUID.clear();
    if (item->findAndGetOFString(DCM_PhotometricInterpretation, image.photometric).bad())
        image.photometric.clear();
    return EC_Normal;
}

// Returns 0 for colour-by-pixel (R1 G1 B1 R2 ...) and 1 for colour-by-plane (all R, then all G,
// then all B). The result steers the copying in DecodeCodeStream and is what decode writes to the
// dataset, so it must be settled once, before the first frame.
Uint16 DeterminePlanarConfiguration(DcmItem* item, const D2CodecParameter& parameter, const ImageAttributes& image)
{
    if (image.samplesPerPixel <= 1)
        return 0;
    const auto byRule = [&]() -> Uint16 {
        if (image.sopClassUID == UID_RETIRED_HardcopyColorImageStorage)
            return 1;
        if (image.photometric == "YBR_FULL" && (image.sopClassUID == UID_UltrasoundMultiframeImageStorage ||
                                                image.sopClassUID == UID_UltrasoundImageStorage))
            return 1;
        return 0;
    };
    switch (parameter.getPlanarConfiguration())
    {
    case D2PC_restore:
    {
        Uint16 stored = 0;
        // A stored value other than 0 or 1 has no meaning, so it is treated like a missing one and
        // the rule decides.
        if (item->findAndGetUint16(DCM_PlanarConfiguration, stored).good() && stored <= 1)
            return stored;
        return byRule();
    }
    case D2PC_auto:
        return byRule();
    case D2PC_colorByPlane:
        return 1;
    // Takes in D2PC_colorByPixel.
    default:
        return 0;
    }
}

// Writes one sample in the machine's own byte order; `index` counts samples, not bytes.
inline void Store(Uint8* out, std::size_t index, Uint16 value, Uint16 bytesPerSample)
{
    if (bytesPerSample == 1)
        out[index] = static_cast<Uint8>(value);
    else
        std::memcpy(out + 2 * index, &value, 2); // the caller's buffer need not be aligned
}

// Copies `count` values of one component, masked by `mask`, to every `step`-th sample of the
// output starting at sample `first`.
void CopyComponent(const OPJ_INT32* data, std::size_t count, Uint32 mask, Uint8* out, std::size_t first,
                   std::size_t step, Uint16 bytesPerSample)
{
    // `first` and `step` count samples, not bytes: the second component of interleaved
    // three-component data has first 1 and step 3 and lands in samples 1, 4, 7 and so on. The
    // caller must have made sure that a one-byte output gets a mask of at most 8 bits, or the cast
    // would cut values.
    if (bytesPerSample == 1)
    {
        Uint8* o = out + first;
        for (std::size_t i = 0; i < count; ++i)
            o[i * step] = static_cast<Uint8>(static_cast<Uint32>(data[i]) & mask);
    }
    else if (step == 1)
    {
        Uint8* o = out + 2 * first;
        for (std::size_t i = 0; i < count; ++i)
        {
            // The conversion to unsigned comes before the masking, so a negative value keeps its
            // two's complement bits: -1 under the mask 0x0FFF becomes 0x0FFF.
            const Uint16 value = static_cast<Uint16>(static_cast<Uint32>(data[i]) & mask);
            std::memcpy(o + 2 * i, &value, 2);
        }
    }
    else
    {
        for (std::size_t i = 0; i < count; ++i)
            Store(out, first + i * step, static_cast<Uint16>(static_cast<Uint32>(data[i]) & mask), bytesPerSample);
    }
}

// Accepts 1 to 16 bits, and at most 8 when the output has one byte per sample. A narrow code
// stream in two-byte samples is fine. DecodeCodeStream relies on this range when it shifts by 16 -
// precision.
OFCondition CheckPrecision(OPJ_UINT32 precision, Uint16 bytesPerSample)
{
    if (precision == 0 || precision > 16 || (precision > 8 && bytesPerSample == 1))
        return EC_D2BitDepthMismatch;
    return EC_Normal;
}

// True when a component has one sample for each image pixel. A subsampled component (dx or dy
// above 1) holds fewer values than the columns * rows that the copying reads from it, so it must
// not get through.
bool SameGrid(const opj_image_comp_t& component, Uint32 width, Uint32 height)
{
    return component.w == width && component.h == height && component.dx == 1 && component.dy == 1;
}

// Checks the code stream's header against the dataset before the engine decodes anything, so
// that a stream claiming a huge image is refused before the engine allocates for it.
OFCondition CheckHeader(const opj_image_t& image, const ImageAttributes& attributes)
{
    // The extent is the far corner minus the image origin: x0 = 100 and x1 = 612 give a width of
    // 512. With the corners in the wrong order the unsigned difference wraps, which is harmless
    // because the next test compares the corners first.
    const Uint32 width = image.x1 - image.x0;
    const Uint32 height = image.y1 - image.y0;
    if (image.x1 < image.x0 || image.y1 < image.y0 || width != attributes.columns || height != attributes.rows)
        return EC_D2ImageSizeMismatch;
    // One or two components count as grey and three or more as colour. Components beyond the
    // first, or beyond the third for colour, are neither checked here nor copied later.
    const bool grey = image.numcomps < 3;
    if (image.numcomps == 0)
        return EC_D2UnsupportedColorModel;
    if (grey != (attributes.samplesPerPixel == 1))
        return EC_D2ColorModelMismatch;
    const opj_image_comp_t& first = image.comps[0];
    if (!SameGrid(first, width, height))
        return EC_D2UnsupportedEncoding;
    if (!grey)
        for (int k = 1; k < 3; ++k)
        {
            const opj_image_comp_t& component = image.comps[k];
            // Equal precision lets a single mask, made from the first component, serve all three.
            if (!SameGrid(component, width, height) || component.x0 != first.x0 || component.y0 != first.y0 ||
                component.prec != first.prec)
                return EC_D2UnsupportedEncoding;
        }
    return CheckPrecision(first.prec, attributes.bytesPerSample);
}

// A positive setting is used as it is. Zero or less leaves the choice to the frame's size: from
// kThreadedFrameSamples samples upwards one thread per processor, below that just the calling
// thread.
int ThreadsFor(const D2CodecParameter& parameter, const ImageAttributes& image)
{
    int threads = parameter.getDecoderThreads();
    if (threads <= 0)
    {
        const Uint64 samples = Uint64(image.rows) * image.columns * image.samplesPerPixel;
        threads = samples >= D2JPEG2000Decoder::kThreadedFrameSamples ? opj_get_num_cpus() : 1;
    }
    return threads;
}

// Creates the engine's decoder and reads the code stream's main header into `image`.
OFCondition ReadCodeStreamHeader(opj_stream_t* stream, int threads, D2CodecHolder& codec, D2ImageHolder& image)
{
    // The bare code stream format also suits JP2 input, because D2ReadStream skips the file header
    // in front of the code stream.
    codec.reset(opj_create_decompress(OPJ_CODEC_J2K));
    if (!codec)
        return EC_MemoryExhausted;
    D2OpenJpegLog::attach(codec.get());
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters))
        return EC_D2CodecError;
    // Without thread support in the engine this fails and decoding stays on this thread.
    if (threads > 1 && opj_has_thread_support())
        opj_codec_set_threads(codec.get(), threads);
    opj_image_t* header = nullptr;
    const bool headerRead = opj_read_header(stream, codec.get(), &header);
    // The holder takes the image before success is tested, so whatever the engine handed out is
    // released on the error path too.
    image.reset(header);
    if (!headerRead || !image)
        return EC_D2CodecError;
    return EC_Normal;
}

// Decodes one frame into `out`, which must have room for attributes.frameSize bytes. The stream
// stays the caller's, while codec and image are released on return. On failure nothing has been
// written to `out`, since copying starts only after the last check.
OFCondition DecodeCodeStream(opj_stream_t* stream, const ImageAttributes& attributes, Uint16 planarConfiguration,
                             int threads, Uint8* out, OPJ_UINT32& precision)
{
    D2CodecHolder codec;
    D2ImageHolder image;
    OFCondition result = ReadCodeStreamHeader(stream, threads, codec, image);
    if (result.bad())
        return result;
    result = CheckHeader(*image, attributes);
    if (result.bad())
        return result;
    // Finishing the code stream is part of success: a frame whose remaining data cannot be read is
    // refused even though its samples were decoded.
    if (!opj_decode(codec.get(), stream, image.get()) || !opj_end_decompress(codec.get(), stream))
        return EC_D2CodecError;

    const std::size_t pixels = std::size_t(attributes.columns) * attributes.rows;
    // CheckHeader has limited the precision to 1 to 16, so the shift below is between 0 and 15.
    // For 12 bits it is 4 and the mask becomes 0x0FFF.
    precision = image->comps[0].prec;
    // The bare p-bit codes, signed or not: Pixel Representation, not the code stream, says how
    // they read, as it does for every other syntax.
    const Uint32 mask = 0xFFFFu >> (16 - precision);
    const int components = attributes.samplesPerPixel;
    // All components are checked before the first is copied, so a missing one does not leave a
    // half-filled frame.
    for (int k = 0; k < components; ++k)
        if (image->comps[k].data == nullptr)
            return EC_D2MatrixOperationError;
    for (int k = 0; k < components; ++k)
    {
        // For 512 x 512 pixels, component 2 starts at sample 524288 with step 1 when stored by
        // plane, and at sample 2 with step 3 when stored by pixel.
        const bool byPlane = planarConfiguration == 1;
        CopyComponent(image->comps[k].data, pixels, mask, out, byPlane ? k * pixels : k, byPlane ? 1 : components,
                      attributes.bytesPerSample);
    }
    return EC_Normal;
}

// Decodes the frame that starts at item `startFragment`; `nextFragment` is where the next one
// starts. `items`, when given, lists the sequence's items.
OFCondition DecodeOneFrame(DcmPixelSequence* pixelSequence, Uint32 startFragment, const ImageAttributes& attributes,
                           Uint16 planarConfiguration, int threads, Uint8* out, Uint32& nextFragment,
                           OPJ_UINT32& precision, const std::vector<DcmPixelItem*>* items = nullptr)
{
    D2ReadStream reader(pixelSequence, startFragment, items);
    opj_stream_t* stream = reader.openStream();
    if (stream == nullptr)
        return EC_MemoryExhausted;
    const OFCondition result = DecodeCodeStream(stream, attributes, planarConfiguration, threads, out, precision);
    // By now the codec that used the stream is gone, so the stream can be released. `nextFragment`
    // is set even when decoding failed, so callers have to look at the result first.
    nextFragment = reader.closeStream();
    return result;
}

// Gives null for a null pointer as well as for another codec's parameter; the callers answer both
// with EC_IllegalCall.
const D2CodecParameter* AsParameter(const DcmCodecParameter* cp)
{
    return dynamic_cast<const D2CodecParameter*>(cp);
}

} // namespace

// Decodes the whole sequence into one new pixel data element and then brings the dataset's
// attributes in line with it. The first failing frame ends the work with its error, and the
// attributes are then still as they were.
OFCondition D2JPEG2000Decoder::decode(const DcmRepresentationParameter*, DcmPixelSequence* pixSeq,
                                      DcmPolymorphOBOW& uncompressedPixelData, const DcmCodecParameter* cp,
                                      const DcmStack& objStack, OFBool&) const
{
    const D2CodecParameter* parameter = AsParameter(cp);
    if (pixSeq == nullptr || parameter == nullptr)
        return EC_IllegalCall;

    // The stack's top is the pixel data; below it the item that holds it.
    DcmStack stack(objStack);
    (void)stack.pop();
    DcmObject* holder = stack.pop();
    if (holder == nullptr || (holder->ident() != EVR_dataset && holder->ident() != EVR_item))
        return EC_InvalidTag;
    DcmItem* item = static_cast<DcmItem*>(holder);

    ImageAttributes image;
    OFCondition result = ReadImageAttributes(item, image);
    if (result.bad())
        return result;
    // Item 0 is the offset table and a frame needs at least one item of its own, so the sequence
    // limits the count: 5 items with Number of Frames 10 give 4 frames. An empty sequence leads to
    // -1 here, which the next test raises to 1.
    const Sint32 items = static_cast<Sint32>(pixSeq->card());
    if (image.frames >= items)
        image.frames = items - 1;
    if (image.frames < 1)
        image.frames = 1;
    const Uint16 planarConfiguration = DeterminePlanarConfiguration(item, *parameter, image);

    const Uint64 totalSize = image.frameSize * Uint64(image.frames);
    // The frame size has to be tested on its own, because a huge frame times a huge count can wrap
    // around 64 bits and look small. Once the frame is known to fit into 32 bits, its product with
    // a 31-bit count cannot wrap.
    if (image.frameSize > kMaxPixelDataBytes || totalSize > kMaxPixelDataBytes)
    {
        DCMJP2K_ERROR("JPEG 2000 image of " << image.frames << " frames of " << image.columns << " x "
                                            << image.rows << " pixels is too large to decompress");
        return EC_D2ImageTooLarge;
    }
    // The element is made of 16-bit words: 9 bytes become 10, or 5 words. The limit is itself
    // even, so rounding up stays within 32 bits.
    const Uint32 evenSize = static_cast<Uint32>(totalSize + (totalSize & 1));
    Uint16* words = nullptr;
    result = uncompressedPixelData.createUint16Array(evenSize / 2, words);
    if (result.bad())
        return result;
    if (words == nullptr)
        return EC_MemoryExhausted;
    Uint8* bytes = reinterpret_cast<Uint8*>(words);
    // An odd total leaves one byte that no frame writes; it is set to zero so that the element has
    // defined contents.
    if (evenSize != totalSize)
        bytes[evenSize - 1] = 0;

    const int threads = ThreadsFor(*parameter, image);
    // Listed once: the sequence finds an item by number by counting from its first.
    std::vector<DcmPixelItem*> fragments;
    // The list includes the offset table item, so an index in it equals the item's number in the
    // sequence.
    fragments.reserve(pixSeq->card());
    for (DcmObject* fragment = pixSeq->nextInContainer(nullptr); fragment != nullptr;
         fragment = pixSeq->nextInContainer(fragment))
        fragments.push_back(static_cast<DcmPixelItem*>(fragment));
    // The first frame starts after the offset table in item 0.
    Uint32 fragment = 1;
    OPJ_UINT32 precision = 0;
    // `fragment` is both the start of this frame and, on return, the start of the next; this works
    // because the start is passed by value. Each frame is written at its own multiple of the frame
    // size, without padding in between.
    for (Sint32 frame = 0; frame < image.frames && result.good(); ++frame)
        result = DecodeOneFrame(pixSeq, fragment, image, planarConfiguration, threads,
                                bytes + Uint64(frame) * image.frameSize, fragment, precision, &fragments);
    if (result.bad())
        return result;

    // Single bytes were written in memory order, but the element holds 16-bit words in the
    // machine's order, so a big-endian machine has to exchange each pair. Two-byte samples were
    // stored as native words and need nothing.
    if (image.bytesPerSample == 1)
        result = swapIfNecessary(gLocalByteOrder, EBO_LittleEndian, words, evenSize, sizeof(Uint16));

    // The engine undoes the multi-component transform while decoding, so the samples are RGB now.
    // Other colour models describe the decoded samples as before and are kept.
    if (result.good() && (image.photometric == "YBR_ICT" || image.photometric == "YBR_RCT"))
        result = item->putAndInsertString(DCM_PhotometricInterpretation, "RGB");
    // The attribute has to match the cells really written: Bits Allocated 12, for example, becomes
    // 16.
    if (result.good())
        result = item->putAndInsertUint16(DCM_BitsAllocated, image.bytesPerSample == 1 ? 8 : 16);
    if (result.good() && image.samplesPerPixel > 1)
        result = item->putAndInsertUint16(DCM_PlanarConfiguration, planarConfiguration);
    // The values are the Bits Stored bits at High Bit, as after every other decoder: a wider code
    // stream (an encoder fed the whole words) keeps the bits above High Bit, which are not part of
    // the value. Only a narrower one has fewer bits than the dataset says.
    if (result.good() && precision < image.bitsStored)
        result = item->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(precision));
    // With Bits Stored 12 and High Bit 11, a 10-bit code stream leads to Bits Stored 10 and High
    // Bit 9, while a 16-bit one changes neither.
    if (result.good() && precision < Uint32(image.highBit) + 1)
        result = item->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(precision - 1));
    // Written back because the count may have been corrected above. A single-frame image without
    // the attribute stays without it.
    if (result.good() && (image.framesPresent || image.frames > 1))
    {
        char text[32];
        std::snprintf(text, sizeof text, "%ld", static_cast<long>(image.frames));
        result = item->putAndInsertString(DCM_NumberOfFrames, text);
    }
    // Only a main dataset gets a new UID; an image inside a sequence item does not stand for an
    // instance of its own.
    if (result.good() && item->ident() == EVR_dataset && parameter->getUIDCreation() == D2UC_always)
        result = DcmCodec::newInstance(item);
    return result;
}

// Decodes one frame into the caller's buffer without changing the dataset; the resulting colour
// model is returned as a string instead. A nonzero `startFragment` is used as given, without
// comparing it with `frameNo`, and 0 asks for a search. After success it names the next frame's
// first item, so passing it back in reads frames in sequence; after a failure it is unchanged.
OFCondition D2JPEG2000Decoder::decodeFrame(const DcmRepresentationParameter*, DcmPixelSequence* fromPixSeq,
                                           const DcmCodecParameter* cp, DcmItem* dataset, Uint32 frameNo,
                                           Uint32& startFragment, void* buffer, Uint32 bufSize,
                                           OFString& decompressedColorModel) const
{
    const D2CodecParameter* parameter = AsParameter(cp);
    if (fromPixSeq == nullptr || parameter == nullptr || buffer == nullptr)
        return EC_IllegalCall;
    ImageAttributes image;
    OFCondition result = ReadImageAttributes(dataset, image);
    if (result.bad())
        return result;
    if (image.frames < 1)
        image.frames = 1;
    const Uint16 planarConfiguration = DeterminePlanarConfiguration(dataset, *parameter, image);
    // The comparison is made in 64 bits, so an oversized frame cannot slip through by truncation.
    // It also guarantees that the cast to 32 bits for the byte swap below loses nothing.
    if (image.frameSize > bufSize)
    {
        DCMJP2K_ERROR("A buffer of " << bufSize << " bytes cannot take a JPEG 2000 frame of " << image.frameSize
                                     << " bytes");
        return EC_D2UncompressedBufferTooSmall;
    }

    Uint32 fragment = startFragment;
    if (fragment == 0)
    {
        result = DcmCodec::determineStartFragment(frameNo, image.frames, fromPixSeq, fragment);
        if (result.bad())
            return result;
    }
    // A separate variable keeps the caller's `startFragment` intact until the frame has been
    // decoded.
    Uint32 nextFragment = fragment;
    OPJ_UINT32 precision = 0;
    result = DecodeOneFrame(fromPixSeq, fragment, image, planarConfiguration, ThreadsFor(*parameter, image),
                            static_cast<Uint8*>(buffer), nextFragment, precision);
    if (result.good() && image.bytesPerSample == 1)
        result = swapIfNecessary(gLocalByteOrder, EBO_LittleEndian, buffer, static_cast<Uint32>(image.frameSize),
                                 sizeof(Uint16));
    if (result.good())
    {
        startFragment = nextFragment;
        decompressedColorModel =
            (image.photometric == "YBR_ICT" || image.photometric == "YBR_RCT") ? OFString("RGB") : image.photometric;
    }
    return result;
}

// Reports the first component's precision and signedness from the code stream's main header,
// without decoding samples. Both outputs are left alone on failure.
OFCondition D2JPEG2000Decoder::readSampleFormat(DcmPixelSequence* pixSeq, Uint32 startFragment, Uint32& precision,
                                                OFBool& isSigned)
{
    if (pixSeq == nullptr)
        return EC_IllegalCall;
    // Declared before the codec and the image, so it is destroyed after them and the stream
    // outlives the codec reading from it.
    D2ReadStream reader(pixSeq, startFragment);
    opj_stream_t* stream = reader.openStream();
    if (stream == nullptr)
        return EC_MemoryExhausted;
    D2CodecHolder codec;
    D2ImageHolder image;
    OFCondition result = ReadCodeStreamHeader(stream, 1, codec, image);
    if (result.good() && image->numcomps == 0)
        result = EC_D2UnsupportedColorModel;
    if (result.good())
    {
        precision = image->comps[0].prec;
        isSigned = image->comps[0].sgnd != 0;
    }
    return result;
}

// This codec only decompresses, so both encode overloads refuse.
OFCondition D2JPEG2000Decoder::encode(const Uint16*, const Uint32, const DcmRepresentationParameter*,
                                      DcmPixelSequence*&, const DcmCodecParameter*, DcmStack&, OFBool&) const
{
    return EC_IllegalCall;
}

OFCondition D2JPEG2000Decoder::encode(const E_TransferSyntax, const DcmRepresentationParameter*, DcmPixelSequence*,
                                      const DcmRepresentationParameter*, DcmPixelSequence*&,
                                      const DcmCodecParameter*, DcmStack&, OFBool&) const
{
    return EC_IllegalCall;
}

// Covers one direction only: from either JPEG 2000 syntax to an uncompressed one.
OFBool D2JPEG2000Decoder::canChangeCoding(const E_TransferSyntax oldRepType, const E_TransferSyntax newRepType) const
{
    if (oldRepType != EXS_JPEG2000LosslessOnly && oldRepType != EXS_JPEG2000)
        return OFFalse;
    return DcmXfer(newRepType).isNotEncapsulated();
}

// Finds the colour model by decoding the first frame into a temporary buffer and dropping the
// pixels, so it costs a full frame decode and fails when that frame cannot be decoded.
OFCondition D2JPEG2000Decoder::determineDecompressedColorModel(const DcmRepresentationParameter* fromParam,
                                                               DcmPixelSequence* fromPixSeq,
                                                               const DcmCodecParameter* cp, DcmItem* dataset,
                                                               OFString& decompressedColorModel) const
{
    if (dataset == nullptr || fromPixSeq == nullptr)
        return EC_CorruptedData;
    Uint32 frameSize = 0;
    if (fromPixSeq->getUncompressedFrameSize(dataset, frameSize).bad() || frameSize == 0)
        return EC_CorruptedData;
    // The toolkit counts Bits Allocated 12 as 1.5 bytes a sample; the decoder writes two.
    ImageAttributes image;
    // The larger size wins: 512 x 512 grey pixels with Bits Allocated 12 count as 393216 bytes,
    // but the decoder needs 524288. Failure to read the attributes is passed over here because
    // decodeFrame reads them again and returns the error.
    if (ReadImageAttributes(dataset, image).good() && image.frameSize > frameSize &&
        image.frameSize <= kMaxPixelDataBytes)
        frameSize = static_cast<Uint32>(image.frameSize);
    std::unique_ptr<Uint8[]> buffer(new (std::nothrow) Uint8[frameSize]);
    if (!buffer)
        return EC_MemoryExhausted;
    // Frame 0 starts at item 1, so naming it spares decodeFrame the search.
    Uint32 startFragment = 1;
    return decodeFrame(fromParam, fromPixSeq, cp, dataset, 0, startFragment, buffer.get(), frameSize,
                       decompressedColorModel);
}
