#pragma once

#include "dcmtk/config/osconfig.h"

#include "dcmtk/dcmdata/dccodec.h"
#include "dcmtk/ofstd/ofstring.h"

/// Decompresses JPEG 2000 pixel data (JPEG 2000 Lossless only, 1.2.840.10008.1.2.4.90, and
/// JPEG 2000, 1.2.840.10008.1.2.4.91) into uncompressed pixel data: the toolkit calls it from
/// chooseRepresentation and from frame-wise access. Keeps no state; any number of threads may
/// decode different datasets at once. The codec parameter must be a D2CodecParameter.
class D2JPEG2000Decoder : public DcmCodec
{
public:
    D2JPEG2000Decoder() = default;
    ~D2JPEG2000Decoder() override = default;

    /// Every frame into a new word array of `uncompressedPixelData`, then the holding item's image
    /// attributes (bits, planar configuration, number of frames, colour model) are updated.
    OFCondition decode(const DcmRepresentationParameter* fromRepParam, DcmPixelSequence* pixSeq,
                       DcmPolymorphOBOW& uncompressedPixelData, const DcmCodecParameter* cp,
                       const DcmStack& objStack, OFBool& removeOldRep) const override;

    /// One frame into `buffer`, which must hold the frame (EC_D2UncompressedBufferTooSmall
    /// otherwise), starting at item `startFragment` (0: found from the offset table). On success
    /// `startFragment` is the item of the next frame. The dataset is not changed.
    OFCondition decodeFrame(const DcmRepresentationParameter* fromParam, DcmPixelSequence* fromPixSeq,
                            const DcmCodecParameter* cp, DcmItem* dataset, Uint32 frameNo, Uint32& startFragment,
                            void* buffer, Uint32 bufSize, OFString& decompressedColorModel) const override;

    /// The precision and signedness that the code stream of the frame starting at item
    /// `startFragment` declares for its first component; reads its main header only.
    static OFCondition readSampleFormat(DcmPixelSequence* pixSeq, Uint32 startFragment, Uint32& precision,
                                        OFBool& isSigned);

    /// Not an encoder: EC_IllegalCall.
    OFCondition encode(const Uint16* pixelData, const Uint32 length, const DcmRepresentationParameter* toRepParam,
                       DcmPixelSequence*& pixSeq, const DcmCodecParameter* cp, DcmStack& objStack,
                       OFBool& removeOldRep) const override;
    /// Not an encoder: EC_IllegalCall.
    OFCondition encode(const E_TransferSyntax fromRepType, const DcmRepresentationParameter* fromRepParam,
                       DcmPixelSequence* fromPixSeq, const DcmRepresentationParameter* toRepParam,
                       DcmPixelSequence*& toPixSeq, const DcmCodecParameter* cp, DcmStack& objStack,
                       OFBool& removeOldRep) const override;

    /// From either JPEG 2000 syntax to any syntax that is not encapsulated.
    OFBool canChangeCoding(const E_TransferSyntax oldRepType, const E_TransferSyntax newRepType) const override;

    /// Decodes frame 0 into a scratch buffer to learn the colour model of the output.
    OFCondition determineDecompressedColorModel(const DcmRepresentationParameter* fromParam,
                                                DcmPixelSequence* fromPixSeq, const DcmCodecParameter* cp,
                                                DcmItem* dataset, OFString& decompressedColorModel) const override;

    /// Frames of at least this many samples are decoded on the engine's own threads when the
    /// codec parameter leaves the choice to the decoder. The engine starts its threads anew for
    /// every frame; below about 200 x 200 samples that costs more than the threads gain.
    static const Uint32 kThreadedFrameSamples = 256 * 256;
};
