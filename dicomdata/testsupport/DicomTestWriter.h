#pragma once

#include "dcmtk/config/osconfig.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KastorinTest
{

/// Registers DCMTK's JPEG and JPEG-LS decoders and encoders, its RLE encoder and the viewer's RLE
/// decoder once per process, as the loader does, so that tests can write and read every compressed
/// syntax DCMTK handles.
void RegisterDicomCodecs();

/// Builds a DICOM dataset in code (any attributes, pixel data, transfer syntax) and writes it as
/// a Part 10 file, a bare dataset or bytes in memory. Tests make each case with it.
class DicomTestWriter
{
public:
    /// A minimal CT image: identifiers, 4 x 4 16-bit unsigned MONOCHROME2, no pixel data yet.
    DicomTestWriter();

    DcmDataset& Dataset() { return *m_dataset; }

    /// Sets (or replaces) a textual attribute; `value` may hold several values separated by "\".
    DicomTestWriter& Set(const DcmTagKey& tag, const std::string& value);
    DicomTestWriter& SetUint16(const DcmTagKey& tag, std::uint16_t value);
    DicomTestWriter& SetSint16(const DcmTagKey& tag, std::int16_t value);
    DicomTestWriter& Remove(const DcmTagKey& tag);
    /// Re-stores an attribute with VR UN, as a system that did not know it writes it in explicit
    /// VR: its value as implicit VR little endian encodes it (a sequence with explicit lengths).
    DicomTestWriter& StoreAsUnknown(const DcmTagKey& tag);

    /// Rows, columns, bits allocated/stored/high bit, pixel representation, samples and frames.
    DicomTestWriter& SetImage(int rows, int columns, int bitsAllocated = 16, bool isSigned = false,
                              int samplesPerPixel = 1, int frames = 1);
    /// Pixel Data as OW from 16-bit values (little endian in the file's syntax).
    DicomTestWriter& SetPixels16(const std::vector<std::uint16_t>& values);
    /// Pixel Data as OB from bytes.
    DicomTestWriter& SetPixels8(const std::vector<std::uint8_t>& values);
    /// Encapsulated Pixel Data of `xfer`: an empty offset table, then the fragments in order (each
    /// padded to even length with a zero byte). Written as they are in that syntax.
    DicomTestWriter& SetEncapsulatedPixels(E_TransferSyntax xfer,
                                           const std::vector<std::vector<std::uint8_t>>& fragments);
    /// Pixel data of rows x columns x frames x samples elements with value (index * step) mod 2^bits
    /// (8, 16 or 32 bits allocated), in the order they are stored.
    DicomTestWriter& FillRamp(unsigned step = 1);
    /// Pixel Data already encapsulated in `xfer` (compressed by some other system), an offset table
    /// of `offsets` (empty without) then these fragments; write it in `xfer`.
    DicomTestWriter& SetFragments(E_TransferSyntax xfer, const std::vector<std::vector<std::uint8_t>>& fragments,
                                  const std::vector<std::uint32_t>& offsets = {});
    /// The same of one code stream per frame, each in `pieces` fragments (cut at even places, the
    /// first holding the stream's first 64 bytes where it has more), with an offset table naming
    /// the frames when a frame has more than one.
    DicomTestWriter& SetFrameFragments(E_TransferSyntax xfer, const std::vector<std::vector<std::uint8_t>>& frames,
                                       int pieces);
    /// The Transfer Syntax UID the meta header names instead of that of the syntax written (one
    /// the toolkit does not know, say).
    DicomTestWriter& DeclareTransferSyntax(const std::string& uid);

    /// Part 10 file with meta header. Compressed syntaxes are encoded with DCMTK's encoders.
    bool WriteFile(const std::string& path, E_TransferSyntax xfer = EXS_LittleEndianExplicit) const;
    /// The bytes of that file.
    std::vector<unsigned char> WriteMemory(E_TransferSyntax xfer = EXS_LittleEndianExplicit) const;
    /// The fragments (the offset table left out) DCMTK's encoder of `xfer` makes of the pixel
    /// data; empty when it cannot encode them.
    std::vector<std::vector<std::uint8_t>> EncodeFragments(E_TransferSyntax xfer) const;

private:
    std::shared_ptr<DcmDataset> m_dataset;
    std::string m_declaredSyntax;
    /// The syntax of fragments set with SetFragments: written as they are.
    E_TransferSyntax m_fragmentsSyntax = EXS_Unknown;
};

/// The dataset of a Part 10 file's bytes as the toolkit reads them; null when it cannot.
std::shared_ptr<DcmDataset> ReadDataset(const std::vector<unsigned char>& fileBytes);

/// A new item at the end of `parent`'s sequence `sequence` (made when absent).
DcmItem* AppendItem(DcmItem& parent, const DcmTagKey& sequence);

/// Puts into `item` Pixel Data already encapsulated in `xfer`, as DicomTestWriter::SetFragments
/// does into its dataset: the item's image (an icon) is written as it is in a file of `xfer`.
void InsertFragments(DcmItem& item, E_TransferSyntax xfer, const std::vector<std::vector<std::uint8_t>>& fragments,
                     const std::vector<std::uint32_t>& offsets = {});

/// Writes a DICOMDIR at `path` whose records are of the given types ("PATIENT", "IMAGE" ...),
/// each IMAGE record with its Referenced File ID components (separated by "\").
bool WriteDicomDir(const std::string& path, const std::vector<std::pair<std::string, std::string>>& records);

/// The bytes of `writer`'s file (explicit VR little endian) with its empty sequence `placeholder`
/// replaced by `depth` sequences nested in each other (undefined lengths, one item per level);
/// empty when the file holds no such empty sequence.
std::vector<unsigned char> WithNestedSequences(const DicomTestWriter& writer, const DcmTagKey& placeholder, int depth);

} // namespace KastorinTest
