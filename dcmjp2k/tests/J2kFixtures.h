#pragma once

#include "dcmtk/config/osconfig.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "dcmjp2k/testsupport/J2kTestPictures.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DcmPixelSequence;

namespace D2Test
{

/// The image attributes of a test dataset. Negative frames leave Number of Frames out;
/// negative planar configuration leaves Planar Configuration out.
struct Attributes
{
    int rows = 0;
    int columns = 0;
    int samplesPerPixel = 1;
    int bitsAllocated = 16;
    int bitsStored = 16;
    int highBit = 15;
    int pixelRepresentation = 0;
    int frames = -1;
    int planarConfiguration = -1;
    std::string photometric = "MONOCHROME2";
    std::string sopClassUID = "1.2.840.10008.5.1.4.1.1.7";
};

Attributes AttributesOf(const Picture& picture, const std::string& photometric = "");

/// A dataset with encapsulated pixel data: an empty offset table, then the fragments in order.
std::unique_ptr<DcmDataset> MakeDataset(const Attributes& attributes, const std::vector<Bytes>& fragments,
                                        E_TransferSyntax xfer = EXS_JPEG2000LosslessOnly);

/// A dataset with uncompressed pixel data (OB for 8 bits allocated, else OW from 16-bit words).
std::unique_ptr<DcmDataset> MakeUncompressed(const Attributes& attributes, const Bytes& pixels);

/// The pixel sequence of the dataset's current (compressed) representation.
DcmPixelSequence* PixelSequenceOf(DcmDataset& dataset);

/// Splits bytes into pieces of the given (even, as items are) sizes; the rest goes into one last piece.
std::vector<Bytes> Split(const Bytes& bytes, const std::vector<std::size_t>& sizes);

/// Pads to even length with a zero byte, as a fragment is stored.
Bytes Even(Bytes bytes);

/// The decoded pixel data of a dataset after chooseRepresentation, as bytes.
Bytes PixelBytes(DcmDataset& dataset);

/// The picture as the decoder writes it: per sample one byte or one 16-bit word (machine order),
/// values masked to the precision (signed ones as their two's complement in those bits), colour by
/// pixel or by plane.
Bytes Expected(const Picture& picture, int bytesPerSample, bool byPlane);

/// Registers the module's decoder and encoders once per test process.
void RegisterCodecs();

} // namespace D2Test
