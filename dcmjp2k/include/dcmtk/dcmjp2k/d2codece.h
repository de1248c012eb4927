#pragma once

#include "dcmtk/config/osconfig.h"

#include "dcmtk/dcmdata/dccodec.h"
#include "dcmtk/dcmdata/dcofsetl.h"
#include "dcmtk/ofstd/ofstring.h"

class D2CodecParameter;
class D2RepresentationParameter;
class DcmItem;
class DicomImage;

/// Compresses uncompressed pixel data into JPEG 2000: from the stored samples (raw) or from
/// the samples as the toolkit's image library reads them (cooked, and rendered for lossy
/// coding), one engine call per frame, then updates the dataset (UID, image type, derivation,
/// lossy compression attributes). Keeps no state; the codec parameter must be a
/// D2CodecParameter, the representation parameter a D2RepresentationParameter (none: lossless).
class D2JPEG2000EncoderBase : public DcmCodec
{
public:
    D2JPEG2000EncoderBase() = default;
    ~D2JPEG2000EncoderBase() override = default;

    /// Not a decoder: EC_IllegalCall.
    OFCondition decode(const DcmRepresentationParameter* fromRepParam, DcmPixelSequence* pixSeq,
                       DcmPolymorphOBOW& uncompressedPixelData, const DcmCodecParameter* cp,
                       const DcmStack& objStack, OFBool& removeOldRep) const override;
    /// Not a decoder: EC_IllegalCall.
    OFCondition decodeFrame(const DcmRepresentationParameter* fromParam, DcmPixelSequence* fromPixSeq,
                            const DcmCodecParameter* cp, DcmItem* dataset, Uint32 frameNo, Uint32& startFragment,
                            void* buffer, Uint32 bufSize, OFString& decompressedColorModel) const override;
    /// From another compressed representation: EC_IllegalCall.
    OFCondition encode(const E_TransferSyntax fromRepType, const DcmRepresentationParameter* fromRepParam,
                       DcmPixelSequence* fromPixSeq, const DcmRepresentationParameter* toRepParam,
                       DcmPixelSequence*& toPixSeq, const DcmCodecParameter* cp, DcmStack& objStack,
                       OFBool& removeOldRep) const override;
    /// From uncompressed pixel data (`length` bytes) into a new pixel sequence for the caller.
    OFCondition encode(const Uint16* pixelData, const Uint32 length, const DcmRepresentationParameter* toRepParam,
                       DcmPixelSequence*& pixSeq, const DcmCodecParameter* cp, DcmStack& objStack,
                       OFBool& removeOldRep) const override;
    /// From any syntax that is not encapsulated to this encoder's syntax.
    OFBool canChangeCoding(const E_TransferSyntax oldRepType, const E_TransferSyntax newRepType) const override;
    /// Not a decoder: EC_IllegalCall.
    OFCondition determineDecompressedColorModel(const DcmRepresentationParameter* fromParam,
                                                DcmPixelSequence* fromPixSeq, const DcmCodecParameter* cp,
                                                DcmItem* dataset, OFString& decompressedColorModel) const override;

    virtual E_TransferSyntax supportedTransferSyntax() const = 0;

    /// Lossy Image Compression "01", the ratio appended to Lossy Image Compression Ratio and
    /// "ISO_15444_1" to Lossy Image Compression Method, keeping the two lists the same length.
    static OFCondition updateLossyCompressionRatio(DcmItem* dataset, double ratio);
    /// Derivation Description (the old one kept in brackets, 1024 characters at most) and the
    /// "Lossy Compression" code in Derivation Code Sequence.
    static OFCondition updateDerivationDescription(DcmItem* dataset, const D2RepresentationParameter* toRepParam,
                                                   double ratio);
    /// Moves the stored VOI windows by `offset` and scales them by `factor`.
    static OFCondition correctVOIWindows(DcmItem* dataset, double offset, double factor);

protected:
    /// How often raw and cooked encoding may still hand the job to each other.
    enum HandOver
    {
        MayHandOver,
        HandedOver
    };

    OFCondition losslessRawEncode(const Uint16* pixelData, Uint32 length, DcmItem* dataset,
                                  const D2RepresentationParameter* rp, DcmPixelSequence*& pixSeq,
                                  const D2CodecParameter* cp, double& compressionRatio, HandOver handOver) const;
    OFCondition losslessCookedEncode(const Uint16* pixelData, Uint32 length, DcmItem* dataset,
                                     const D2RepresentationParameter* rp, DcmPixelSequence*& pixSeq,
                                     const D2CodecParameter* cp, double& compressionRatio, HandOver handOver) const;
    OFCondition lossyCookedEncode(DcmItem* dataset, const D2RepresentationParameter* rp, DcmPixelSequence*& pixSeq,
                                  const D2CodecParameter* cp, double& compressionRatio) const;

    OFCondition compressRawFrame(const Uint8* framePointer, Uint16 bitsAllocated, Uint16 columns, Uint16 rows,
                                 Uint16 samplesPerPixel, Uint16 planarConfiguration, const OFString& photometric,
                                 DcmPixelSequence* pixelSequence, DcmOffsetList& offsetList, Uint64& compressedSize,
                                 const D2CodecParameter* cp, const D2RepresentationParameter* rp) const;
    OFCondition compressCookedFrame(DcmPixelSequence* pixelSequence, DicomImage* image, const OFString& photometric,
                                    DcmOffsetList& offsetList, Uint64& compressedSize, const D2CodecParameter* cp,
                                    const D2RepresentationParameter* rp, Uint32 frame) const;
    OFCondition compressRenderedFrame(DcmPixelSequence* pixelSequence, DicomImage* image,
                                      const OFString& photometric, DcmOffsetList& offsetList,
                                      Uint64& compressedSize, const D2CodecParameter* cp,
                                      const D2RepresentationParameter* rp, Uint32 frame, int bits) const;

    /// The encoder's option text for one frame.
    void optionText(const D2CodecParameter* cp, const D2RepresentationParameter* rp, OFString& text) const;
};

/// JPEG 2000 (Lossless only), 1.2.840.10008.1.2.4.90.
class D2JPEG2000LosslessEncoder : public D2JPEG2000EncoderBase
{
public:
    E_TransferSyntax supportedTransferSyntax() const override { return EXS_JPEG2000LosslessOnly; }
};

/// JPEG 2000 (Lossless or Lossy), 1.2.840.10008.1.2.4.91.
class D2JPEG2000LossyEncoder : public D2JPEG2000EncoderBase
{
public:
    E_TransferSyntax supportedTransferSyntax() const override { return EXS_JPEG2000; }
};
