/*
 * Builds DICOM data sets for tests and turns them into complete files, on disc or in memory. The
 * setters change one data set and return the writer, so calls chain; the image size has to be set
 * before a ramp is filled, because the ramp reads it back. At write time the pixels are encoded
 * for the requested syntax by the registered codecs, unless ready-made fragments were stored for
 * that syntax, which go out as given. Further functions read bytes back, write a directory file
 * and splice deeply nested sequences into written bytes.
 */
#include "dcmtk/config/osconfig.h"

#include "dicomdata/testsupport/DicomTestWriter.h"

#include "dcmjp2k/testsupport/EncapsulatedPixels.h"
#include "dicomdata/pixels/RleCodec.h"

#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcistrmb.h"
#include "dcmtk/dcmdata/dcmetinf.h"
#include "dcmtk/dcmdata/dcostrmb.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcrleerg.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmdata/dcvrobow.h"
#include "dcmtk/dcmjpeg/djdecode.h"
#include "dcmtk/dcmjpeg/djencode.h"
#include "dcmtk/dcmjpeg/djrplol.h"
#include "dcmtk/dcmjpeg/djrploss.h"
#include "dcmtk/dcmjpls/djdecode.h"
#include "dcmtk/dcmjpls/djencode.h"
#include "dcmtk/dcmjpls/djrparam.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace KastorinTest
{

// Codec registration is global to the process. The writing and encoding methods call this first,
// so their callers need no setup of their own. RLE is encoded by DCMTK but decoded by the
// project's own decoder.
void RegisterDicomCodecs()
{
    // A second thread waits here until the first has registered everything, so none goes on with
    // half the codecs.
    static std::once_flag once;
    std::call_once(once, [] {
        DJDecoderRegistration::registerCodecs();
        DJEncoderRegistration::registerCodecs();
        DJLSDecoderRegistration::registerCodecs();
        DJLSEncoderRegistration::registerCodecs();
        QevDatapackage::RegisterRleDecoder();
        DcmRLEEncoderRegistration::registerCodecs();
    });
}

DicomTestWriter::DicomTestWriter() : m_dataset(std::make_shared<DcmDataset>())
{
    // One buffer serves all three UIDs: Set copies the text into a string before the next call
    // overwrites it.
    char uid[100];
    Set(DCM_SOPClassUID, UID_CTImageStorage);
    Set(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
    Set(DCM_StudyInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_STUDY_UID_ROOT));
    Set(DCM_SeriesInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_SERIES_UID_ROOT));
    Set(DCM_PatientID, "PID1");
    Set(DCM_PatientName, "Test^Patient");
    Set(DCM_Modality, "CT");
    Set(DCM_PhotometricInterpretation, "MONOCHROME2");
    SetImage(4, 4);
}

// Replaces a value already there. Making a DcmTag looks the VR up in the data dictionary, which
// decides the kind of element created.
DicomTestWriter& DicomTestWriter::Set(const DcmTagKey& tag, const std::string& value)
{
    m_dataset->putAndInsertString(DcmTag(tag), value.c_str(), OFTrue);
    return *this;
}

DicomTestWriter& DicomTestWriter::SetUint16(const DcmTagKey& tag, std::uint16_t value)
{
    m_dataset->putAndInsertUint16(tag, value);
    return *this;
}

DicomTestWriter& DicomTestWriter::SetSint16(const DcmTagKey& tag, std::int16_t value)
{
    m_dataset->putAndInsertSint16(tag, value);
    return *this;
}

// A tag that is not there leaves the data set as it was; SetImage relies on this for single
// frames.
DicomTestWriter& DicomTestWriter::Remove(const DcmTagKey& tag)
{
    m_dataset->findAndDeleteElement(tag, OFTrue);
    return *this;
}

// Keeps an element's value but gives it the VR UN. The element is encoded in implicit VR little
// endian, its header is cut off and the rest becomes the new value: a US of 4 encodes to 10 bytes,
// of which 04 00 remain. An absent tag changes nothing.
DicomTestWriter& DicomTestWriter::StoreAsUnknown(const DcmTagKey& tag)
{
    DcmElement* element = nullptr;
    if (m_dataset->findAndGetElement(tag, element).bad() || !element)
        return *this;
    // Header included, and with explicit lengths, so that a buffer of this size takes the whole
    // element in one write.
    const Uint32 length = element->calcElementLength(EXS_LittleEndianImplicit, EET_ExplicitLength);
    std::vector<Uint8> encoded(length);
    DcmOutputBufferStream stream(encoded.data(), length);
    // DCMTK elements keep a transfer state, so each write has to stand between transferInit and
    // transferEnd.
    element->transferInit();
    const OFCondition status = element->write(stream, EXS_LittleEndianImplicit, EET_ExplicitLength, nullptr);
    element->transferEnd();
    constexpr Uint32 kHeader = 8; // tag and 32-bit length of implicit VR
    if (status.bad() || length < kHeader)
        return *this;
    auto* unknown = new DcmOtherByteOtherWord(DcmTag(tag, EVR_UN));
    unknown->putUint8Array(encoded.data() + kHeader, length - kHeader);
    // The data set takes ownership of the new element and deletes the one it replaces, so
    // `element` must not be used from here on.
    m_dataset->insert(unknown, OFTrue);
    return *this;
}

// DICOM items have even lengths, so an odd fragment gets a zero byte at its end. Unlike
// SetFragments this does not record the syntax, and a later write still goes through
// ChooseRepresentation.
DicomTestWriter& DicomTestWriter::SetEncapsulatedPixels(E_TransferSyntax xfer,
                                                        const std::vector<std::vector<std::uint8_t>>& fragments)
{
    std::vector<std::vector<std::uint8_t>> even = fragments;
    for (std::vector<std::uint8_t>& fragment : even)
        if (fragment.size() % 2 != 0)
            fragment.push_back(0);
    m_dataset->insert(D2Test::EncapsulatedPixels(xfer, even), OFTrue);
    return *this;
}

// All allocated bits count as stored: 16 bits give a high bit of 15. With 0 bits the high bit
// stays 0 instead of wrapping to 65535.
DicomTestWriter& DicomTestWriter::SetImage(int rows, int columns, int bitsAllocated, bool isSigned, int samplesPerPixel,
                                           int frames)
{
    SetUint16(DCM_Rows, static_cast<std::uint16_t>(rows));
    SetUint16(DCM_Columns, static_cast<std::uint16_t>(columns));
    SetUint16(DCM_BitsAllocated, static_cast<std::uint16_t>(bitsAllocated));
    SetUint16(DCM_BitsStored, static_cast<std::uint16_t>(bitsAllocated));
    SetUint16(DCM_HighBit, static_cast<std::uint16_t>(bitsAllocated > 0 ? bitsAllocated - 1 : 0));
    SetUint16(DCM_PixelRepresentation, isSigned ? 1 : 0);
    SetUint16(DCM_SamplesPerPixel, static_cast<std::uint16_t>(samplesPerPixel));
    if (samplesPerPixel == 3)
    {
        Set(DCM_PhotometricInterpretation, "RGB");
        SetUint16(DCM_PlanarConfiguration, 0);
    }
    // A single frame is described by leaving the attribute out. Any other number, 0 included, is
    // written as it is.
    if (frames != 1)
        Set(DCM_NumberOfFrames, std::to_string(frames));
    else
        Remove(DCM_NumberOfFrames);
    return *this;
}

// The count is in words, not bytes, and is not checked against Rows and Columns, so the stored
// data may be shorter or longer than the image described.
DicomTestWriter& DicomTestWriter::SetPixels16(const std::vector<std::uint16_t>& values)
{
    m_dataset->putAndInsertUint16Array(DCM_PixelData, values.data(), static_cast<unsigned long>(values.size()));
    return *this;
}

DicomTestWriter& DicomTestWriter::SetPixels8(const std::vector<std::uint8_t>& values)
{
    m_dataset->putAndInsertUint8Array(DCM_PixelData, values.data(), static_cast<unsigned long>(values.size()));
    return *this;
}

// Gives pixel i the value i * step, cut to the pixel width. With 8 bits and step 7, pixel 37 would
// be 259 and becomes 3. Samples and frames continue the same ramp.
DicomTestWriter& DicomTestWriter::FillRamp(unsigned step)
{
    Uint16 rows = 0, columns = 0, bits = 16, samples = 1;
    m_dataset->findAndGetUint16(DCM_Rows, rows);
    m_dataset->findAndGetUint16(DCM_Columns, columns);
    m_dataset->findAndGetUint16(DCM_BitsAllocated, bits);
    m_dataset->findAndGetUint16(DCM_SamplesPerPixel, samples);
    Sint32 frames = 1;
    m_dataset->findAndGetSint32(DCM_NumberOfFrames, frames);
    // Rows is widened first, since the product of two 16-bit sizes can overflow an int. A frame
    // count of zero or less is taken as one.
    const std::size_t count =
        static_cast<std::size_t>(rows) * columns * samples * static_cast<std::size_t>(frames > 0 ? frames : 1);
    if (bits == 8)
    {
        std::vector<std::uint8_t> values(count);
        for (std::size_t i = 0; i < count; ++i)
            values[i] = static_cast<std::uint8_t>(i * step);
        return SetPixels8(values);
    }
    if (bits == 32)
    {
        // Words as Pixel Data holds them: each value's low word first.
        std::vector<std::uint16_t> words(2 * count);
        for (std::size_t i = 0; i < count; ++i)
        {
            // For example 70000 (0x11170) is stored as the words 4464 and 1.
            const auto value = static_cast<std::uint32_t>(i * step);
            words[2 * i] = static_cast<std::uint16_t>(value);
            words[2 * i + 1] = static_cast<std::uint16_t>(value >> 16);
        }
        return SetPixels16(words);
    }
    // Every depth other than 8 and 32 ends up here and takes one 16-bit word per sample.
    std::vector<std::uint16_t> values(count);
    for (std::size_t i = 0; i < count; ++i)
        values[i] = static_cast<std::uint16_t>(i * step);
    return SetPixels16(values);
}

DicomTestWriter& DicomTestWriter::SetFragments(E_TransferSyntax xfer,
                                               const std::vector<std::vector<std::uint8_t>>& fragments,
                                               const std::vector<std::uint32_t>& offsets)
{
    InsertFragments(*m_dataset, xfer, fragments, offsets);
    // Lets WriteFile and WriteMemory skip the encoder for this syntax, so even fragments no codec
    // would accept reach the file as given.
    m_fragmentsSyntax = xfer;
    return *this;
}

// Builds encapsulated Pixel Data: an offset table item, then one item per fragment. Ownership
// passes upwards, from the items to the sequence, the sequence to the pixel element and that to
// `item`, so nothing is deleted here.
void InsertFragments(DcmItem& item, E_TransferSyntax xfer, const std::vector<std::vector<std::uint8_t>>& fragments,
                     const std::vector<std::uint32_t>& offsets)
{
    auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
    auto* table = new DcmPixelItem(DCM_PixelItemTag);
    std::vector<std::uint8_t> tableBytes;
    // Each offset becomes four bytes, lowest first: 266 gives 0A 01 00 00.
    for (const std::uint32_t offset : offsets)
        for (int shift = 0; shift < 32; shift += 8)
            tableBytes.push_back(static_cast<std::uint8_t>(offset >> shift));
    if (!tableBytes.empty())
        table->putUint8Array(tableBytes.data(), static_cast<unsigned long>(tableBytes.size()));
    // The first item of a pixel sequence is always read as the offset table, so it goes in even
    // when it is empty; otherwise the first fragment would be taken for it.
    sequence->insert(table);
    for (const auto& bytes : fragments)
    {
        auto* fragment = new DcmPixelItem(DCM_PixelItemTag);
        fragment->putUint8Array(bytes.data(), static_cast<unsigned long>(bytes.size()));
        sequence->insert(fragment);
    }
    auto* pixels = new DcmPixelData(DCM_PixelData);
    pixels->putOriginalRepresentation(xfer, nullptr, sequence);
    item.insert(pixels, OFTrue);
}

// Cuts each frame into `pieces` fragments, at least one, and works out the offset table. A frame
// of 200 bytes in 3 pieces gives 100, 50 and 50 bytes; with 8 bytes of item header each, the next
// frame starts at offset 108 + 58 + 58 = 224.
DicomTestWriter& DicomTestWriter::SetFrameFragments(E_TransferSyntax xfer,
                                                    const std::vector<std::vector<std::uint8_t>>& frames, int pieces)
{
    std::vector<std::vector<std::uint8_t>> fragments;
    std::vector<std::uint32_t> offsets;
    std::uint32_t position = 0;
    for (const std::vector<std::uint8_t>& frame : frames)
    {
        offsets.push_back(position);
        // An RLE header is 64 bytes; a JPEG decoder finds the precision in the first fragment.
        std::size_t from = 0;
        // The first piece of a longer frame gets at least 64 bytes and otherwise half: 101 bytes
        // in two pieces become 64 and 37.
        std::size_t head = frame.size() > 64 ? std::max<std::size_t>(64, frame.size() / 2) : frame.size() / 2;
        for (int piece = 0; piece < pieces; ++piece)
        {
            const std::size_t rest = frame.size() - from;
            const std::size_t length = piece + 1 == pieces ? rest : piece == 0 ? head : rest / (pieces - piece);
            // Pieces before the last are rounded down to an even length, so no pad byte lands in
            // the middle of a frame's code stream. The last takes all that is left.
            const std::size_t to = from + (piece + 1 == pieces ? length : length & ~std::size_t(1));
            fragments.emplace_back(frame.begin() + static_cast<long>(from), frame.begin() + static_cast<long>(to));
            // An odd fragment occupies one more byte in the file, its padding, and the offsets
            // have to count it.
            position += static_cast<std::uint32_t>(8 + fragments.back().size() + fragments.back().size() % 2);
            from = to;
        }
    }
    // With one piece per frame, fragments and frames correspond one to one, and the table is left
    // empty.
    return SetFragments(xfer, fragments, pieces > 1 ? offsets : std::vector<std::uint32_t>());
}

// Changes only the name in the meta header. The data set is still encoded in the syntax passed to
// the write call, so the two can disagree.
DicomTestWriter& DicomTestWriter::DeclareTransferSyntax(const std::string& uid)
{
    m_declaredSyntax = uid;
    return *this;
}

namespace
{

// Encodes the pixel data in a compressed syntax with DCMTK's encoders; false when it cannot.
bool ChooseRepresentation(DcmDataset& dataset, E_TransferSyntax xfer)
{
    // Native syntaxes need no encoder, and the deflated one counts as native: its compression
    // happens in the output stream.
    if (!DcmXfer(xfer).isEncapsulated())
        return true;
    DJ_RPLossless lossless;
    DJ_RPLossy lossy(90);
    // OFTrue selects the lossless process; the deviation of 2 would matter only for near-lossless
    // coding.
    DJLSRepresentationParameter jpegLs(2, OFTrue);
    const DcmRepresentationParameter* parameter = nullptr;
    if (xfer == EXS_JPEGProcess14SV1 || xfer == EXS_JPEGProcess14)
        parameter = &lossless;
    else if (xfer == EXS_JPEGProcess1 || xfer == EXS_JPEGProcess2_4)
        parameter = &lossy;
    else if (xfer == EXS_JPEGLSLossless)
        parameter = &jpegLs;
    // A syntax without a parameter above, such as RLE, passes null. The second check confirms that
    // the whole data set can be written in the chosen syntax.
    return dataset.chooseRepresentation(xfer, parameter).good() && dataset.canWriteXfer(xfer);
}

// The meta header of `xfer`, naming `declared` as its transfer syntax when that is not empty; the
// mode the file is then written with.
E_FileWriteMode PrepareMetaHeader(DcmFileFormat& file, E_TransferSyntax xfer, const std::string& declared)
{
    if (declared.empty())
        return EWM_createNewMeta;
    // The order matters: this fills the header in with the UID of `xfer`, the declared one then
    // replaces it, and the group length is computed last because the UIDs may differ in length.
    // The returned mode keeps the write from putting the real UID back.
    file.validateMetaInfo(xfer);
    DcmMetaInfo& meta = *file.getMetaInfo();
    meta.putAndInsertString(DCM_TransferSyntaxUID, declared.c_str());
    meta.computeGroupLengthAndPadding(EGL_withGL, EPD_noChange, META_HEADER_DEFAULT_TRANSFERSYNTAX);
    return EWM_dontUpdateMeta;
}

} // namespace

bool DicomTestWriter::WriteFile(const std::string& path, E_TransferSyntax xfer) const
{
    RegisterDicomCodecs();
    // The file object works on its own copy of the data set, so encoding leaves the writer's
    // pixels alone and one writer can be written in several syntaxes in turn.
    DcmFileFormat file(m_dataset.get());
    if (xfer != m_fragmentsSyntax && !ChooseRepresentation(*file.getDataset(), xfer))
        return false;
    const E_FileWriteMode mode = PrepareMetaHeader(file, xfer, m_declaredSyntax);
    // Taking the error code keeps create_directories from throwing; a folder that could not be
    // made shows up as a failed saveFile.
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    return file.saveFile(path.c_str(), xfer, EET_UndefinedLength, EGL_recalcGL, EPD_noChange, 0, 0, mode).good();
}

// Returns an empty vector when the pixels cannot be encoded or the write fails.
std::vector<unsigned char> DicomTestWriter::WriteMemory(E_TransferSyntax xfer) const
{
    RegisterDicomCodecs();
    DcmFileFormat file(m_dataset.get());
    if (xfer != m_fragmentsSyntax && !ChooseRepresentation(*file.getDataset(), xfer))
        return {};
    const E_FileWriteMode mode = PrepareMetaHeader(file, xfer, m_declaredSyntax);
    // What WriteFile would save, written through a buffer that is drained whenever it is full.
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> buffer(64 * 1024);
    DcmOutputBufferStream stream(buffer.data(), static_cast<offile_off_t>(buffer.size()));
    // flushBuffer hands out the filled part and frees the buffer for reuse, so the bytes must be
    // copied before the next write.
    const auto drain = [&] {
        void* written = nullptr;
        offile_off_t length = 0;
        stream.flushBuffer(written, length);
        const auto* begin = static_cast<const unsigned char*>(written);
        bytes.insert(bytes.end(), begin, begin + length);
    };
    file.transferInit();
    OFCondition status;
    // EC_StreamNotifyClient means the buffer is full, not that the write failed. The next call
    // goes on where the last one stopped, which is why transferInit stands before the loop.
    do
    {
        status = file.write(stream, xfer, EET_UndefinedLength, nullptr, EGL_recalcGL, EPD_noChange, 0, 0, 0, mode);
        drain();
    } while (status == EC_StreamNotifyClient);
    file.transferEnd();
    if (status.bad())
        return {};
    // A deflated syntax keeps its last bytes in the compressor until the stream is flushed.
    do
    {
        stream.flush();
        drain();
    } while (!stream.isFlushed());
    return bytes;
}

// Returns the compressed fragments without their offset table, in a form that SetFragments
// accepts. The encoding is done on a copy; the result is empty if any step fails.
std::vector<std::vector<std::uint8_t>> DicomTestWriter::EncodeFragments(E_TransferSyntax xfer) const
{
    RegisterDicomCodecs();
    DcmDataset dataset(*m_dataset);
    DcmElement* element = nullptr;
    if (!ChooseRepresentation(dataset, xfer) || dataset.findAndGetElement(DCM_PixelData, element).bad() || !element)
        return {};
    auto* pixels = static_cast<DcmPixelData*>(element);
    E_TransferSyntax current = EXS_Unknown;
    const DcmRepresentationParameter* parameter = nullptr;
    pixels->getCurrentRepresentationKey(current, parameter);
    DcmPixelSequence* sequence = nullptr;
    if (current != xfer || pixels->getEncapsulatedRepresentation(xfer, parameter, sequence).bad() || !sequence)
        return {};
    std::vector<std::vector<std::uint8_t>> fragments;
    // Item 0 is the offset table, so the fragments start at 1.
    for (unsigned long i = 1; i < sequence->card(); ++i)
    {
        DcmPixelItem* item = nullptr;
        Uint8* bytes = nullptr;
        if (sequence->getItem(item, i).bad() || item->getUint8Array(bytes).bad() || !bytes)
            return {};
        fragments.emplace_back(bytes, bytes + item->getLength());
    }
    return fragments;
}

// Parses a complete file held in memory and returns null if that fails. The data set is copied
// because `file` owns the one it read and goes away on return.
std::shared_ptr<DcmDataset> ReadDataset(const std::vector<unsigned char>& fileBytes)
{
    DcmInputBufferStream stream;
    stream.setBuffer(fileBytes.data(), static_cast<offile_off_t>(fileBytes.size()));
    // Says that no further buffer will follow; without it the parser would ask for more data at
    // the end instead of finishing.
    stream.setEos();
    DcmFileFormat file;
    file.transferInit();
    const OFCondition status = file.read(stream);
    file.transferEnd();
    return status.good() ? std::make_shared<DcmDataset>(*file.getDataset()) : nullptr;
}

DcmItem* AppendItem(DcmItem& parent, const DcmTagKey& sequence)
{
    DcmItem* item = nullptr;
    // The item number -2 asks DCMTK for a new item at the end, creating the sequence if necessary.
    // The item belongs to `parent` and must not be deleted by the caller.
    parent.findOrCreateSequenceItem(sequence, item, -2);
    return item;
}

// Each pair is a record type and a file ID. A record with an empty second part, such as a patient,
// refers to no file. The records form a flat list, with no offsets linking them set here.
bool WriteDicomDir(const std::string& path, const std::vector<std::pair<std::string, std::string>>& records)
{
    DcmFileFormat file;
    DcmMetaInfo* meta = file.getMetaInfo();
    meta->putAndInsertString(DCM_MediaStorageSOPClassUID, UID_MediaStorageDirectoryStorage);
    DcmDataset* dataset = file.getDataset();
    dataset->putAndInsertString(DCM_FileSetID, "TEST");
    auto* sequence = new DcmSequenceOfItems(DCM_DirectoryRecordSequence);
    for (const auto& record : records)
    {
        auto* item = new DcmItem();
        item->putAndInsertString(DCM_DirectoryRecordType, record.first.c_str());
        if (!record.second.empty())
            item->putAndInsertString(DCM_ReferencedFileID, record.second.c_str());
        sequence->append(item);
    }
    dataset->insert(sequence, OFTrue);
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

namespace
{

// Explicit VR little endian bytes of `depth` sequences with tag `tag` nested in each other.
std::string NestedSequences(const DcmTagKey& tag, int depth)
{
    const auto word = [](std::uint32_t v) {
        return std::string{char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24)};
    };
    // Packing the element above the group makes the group's bytes come first, as in the file. Tag,
    // VR, two reserved bytes and undefined length make 12 bytes.
    const std::string header =
        word(std::uint32_t(tag.getElement()) << 16 | tag.getGroup()) + "SQ" + std::string(2, '\0') + word(0xFFFFFFFFu);
    const std::string item = word(0xE000FFFEu) + word(0xFFFFFFFFu);
    const std::string itemEnd = word(0xE00DFFFEu) + word(0);
    const std::string sequenceEnd = word(0xE0DDFFFEu) + word(0);
    std::string bytes;
    // The result takes 36 * depth - 16 bytes, so 40 per level is enough: depth 1 gives 20 and
    // depth 2 gives 56.
    bytes.reserve(static_cast<std::size_t>(depth) * 40);
    bytes += header;
    for (int level = 1; level < depth; ++level)
        bytes += item + header;
    // The innermost sequence is empty. Each round closes one sequence and the item around it, and
    // the outermost sequence is closed in the return.
    for (int level = 1; level < depth; ++level)
        bytes += sequenceEnd + itemEnd;
    return bytes + sequenceEnd;
}

} // namespace

// The writer must already hold an empty sequence with the placeholder's tag, written in explicit
// VR little endian; if its 20 bytes are not found, the result is empty.
std::vector<unsigned char> WithNestedSequences(const DicomTestWriter& writer, const DcmTagKey& placeholder, int depth)
{
    const std::vector<unsigned char> written = writer.WriteMemory();
    std::string bytes(written.begin(), written.end());
    const std::string empty = NestedSequences(placeholder, 1);
    const std::string::size_type at = bytes.find(empty);
    if (at == std::string::npos)
        return {};
    // WriteMemory writes sequences and items with undefined length, so no length around the
    // placeholder has to be adjusted for the longer bytes.
    bytes.replace(at, empty.size(), NestedSequences(placeholder, depth));
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

} // namespace KastorinTest
