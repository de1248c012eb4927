/*
 * Builds Part 10 files byte by byte and opens streams over their datasets. HostileStructureFile
 * fills one buffer with the dataset and another with the meta header, then joins them behind the
 * preamble, passing the dataset through RawDeflate when asked. Nothing here sorts or checks what
 * is appended, so odd lengths and descending tags reach the file as written. DatasetStreams
 * depends on the same layout: the group length is the first meta element and its value sits at
 * offset 140.
 */
#include "dcmtk/config/osconfig.h"

#include "dicomdata/testsupport/HostileStructures.h"

#include "dcmtk/dcmdata/dcistrmb.h"

#include <cstdint>
#include <string>

#include <zlib.h>

namespace KastorinTest
{

namespace
{

// A growing buffer of little-endian bytes: the order of the calls is the order in the file, so
// callers must append elements in the tag order they want. Data() is writable, which lets a caller
// patch bytes already appended.
class Bytes
{
public:
    void Word16(std::uint16_t value)
    {
        m_bytes.push_back(static_cast<unsigned char>(value & 0xFF));
        m_bytes.push_back(static_cast<unsigned char>(value >> 8));
    }
    void Word32(std::uint32_t value)
    {
        Word16(static_cast<std::uint16_t>(value & 0xFFFF));
        Word16(static_cast<std::uint16_t>(value >> 16));
    }
    // An element in explicit VR little endian; texts are padded to even length as their VR pads
    // them unless `odd` keeps them as they are.
    void Element(std::uint16_t group, std::uint16_t element, const char* vr, std::string value, bool odd = false)
    {
        // "HOSTILE" (7 characters) gets a space and is stored with length 8; a UID of 25
        // characters gets a zero byte and length 26. The padding comes before the length is
        // written, so the two agree.
        if (value.size() % 2 != 0 && !odd)
            value.push_back(std::string(vr) == "UI" ? '\0' : ' ');
        Word16(group);
        Word16(element);
        m_bytes.push_back(static_cast<unsigned char>(vr[0]));
        m_bytes.push_back(static_cast<unsigned char>(vr[1]));
        const std::string vrName(vr);
        // These VRs have two reserved bytes and a 32-bit length. The others have only 16 bits for
        // it, so their values must stay below 65536 bytes or the length is cut.
        if (vrName == "OB" || vrName == "OW" || vrName == "SQ" || vrName == "UN" || vrName == "UT")
        {
            Word16(0);
            Word32(static_cast<std::uint32_t>(value.size()));
        }
        else
        {
            Word16(static_cast<std::uint16_t>(value.size()));
        }
        m_bytes.insert(m_bytes.end(), value.begin(), value.end());
    }
    void Unsigned16(std::uint16_t group, std::uint16_t element, std::uint16_t value)
    {
        // The braces make a string of exactly two characters, zero bytes included: 8 becomes 08
        // 00.
        Element(group, element, "US", std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)});
    }
    // An item, delimitation or sequence of undefined length: tag and length only.
    void Header(std::uint16_t group, std::uint16_t element, std::uint32_t length)
    {
        Word16(group);
        Word16(element);
        Word32(length);
    }
    void UndefinedLength(std::uint16_t group, std::uint16_t element, const char* vr)
    {
        Word16(group);
        Word16(element);
        m_bytes.push_back(static_cast<unsigned char>(vr[0]));
        m_bytes.push_back(static_cast<unsigned char>(vr[1]));
        Word16(0);
        Word32(0xFFFFFFFFu);
    }
    // Each item is a bare 8-byte header of length 0 and so needs no item delimitation. The
    // sequence itself has an undefined length and must be closed by its delimitation, even when
    // `count` is 0.
    void EmptyItems(std::uint16_t group, std::uint16_t element, int count)
    {
        UndefinedLength(group, element, "SQ");
        for (int i = 0; i < count; ++i)
            Header(0xFFFE, 0xE000, 0);
        Header(0xFFFE, 0xE0DD, 0);
    }
    std::vector<unsigned char>& Data() { return m_bytes; }

private:
    std::vector<unsigned char> m_bytes;
};

const char* const kSecondaryCapture = "1.2.840.10008.5.1.4.1.1.7";
const char* const kInstance = "1.2.826.0.1.3680043.10.99.9.1";

} // namespace

std::vector<unsigned char> HostileStructureFile(HostileStructure shape, int count, bool deflated)
{
    const bool fragments = shape == HostileStructure::EmptyPixelFragments;
    Bytes data;
    data.Element(0x0008, 0x0016, "UI", kSecondaryCapture);
    data.Element(0x0008, 0x0018, "UI", kInstance);
    data.Element(0x0008, 0x0060, "CS", "OT");
    if (shape == HostileStructure::EmptyItemsBeforeTheSeries)
        data.EmptyItems(0x0008, 0x1140, count);
    data.Element(0x0010, 0x0010, "PN", "HOSTILE^STRUCTURE");
    data.Element(0x0010, 0x0020, "LO", "HOSTILE");
    data.Element(0x0020, 0x000D, "UI", "1.2.826.0.1.3680043.10.99.9.2");
    data.Element(0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.10.99.9.3");
    data.Unsigned16(0x0028, 0x0002, 1);
    data.Element(0x0028, 0x0004, "CS", "MONOCHROME2");
    data.Unsigned16(0x0028, 0x0010, 8);
    data.Unsigned16(0x0028, 0x0011, 8);
    data.Unsigned16(0x0028, 0x0100, 8);
    data.Unsigned16(0x0028, 0x0101, 8);
    data.Unsigned16(0x0028, 0x0102, 7);
    data.Unsigned16(0x0028, 0x0103, 0);
    // Private groups above the image's and below the high run: a new group every 0xF000 elements.
    const auto privateElement = [](int i, std::uint16_t firstGroup) {
        // Elements run from 1000 to FFFF, then the group moves on by 2, which keeps it odd and so
        // private: with 0x0031 first, i = 0xEFFF gives (0031,FFFF) and i = 0xF000 gives
        // (0033,1000).
        return std::make_pair(static_cast<std::uint16_t>(firstGroup + 2 * (i / 0xF000)),
                              static_cast<std::uint16_t>(0x1000 + i % 0xF000));
    };
    // The one-character value keeps its length of 1, so each element takes 9 bytes and the next
    // one starts at an odd distance from it.
    if (shape == HostileStructure::OddLengthPrivateElements)
        for (int i = 0; i < count; ++i)
            data.Element(privateElement(i, 0x0031).first, privateElement(i, 0x0031).second, "LO", "A", true);
    if (shape == HostileStructure::EmptyItems)
        data.EmptyItems(0x0040, 0x0275, count);
    // The high groups go first, so the second run drops back to group 0031 after 6001. The values
    // are empty, which leaves 8 bytes an element.
    if (shape == HostileStructure::ElementRunsOutOfOrder)
    {
        for (int i = 0; i < count; ++i)
            data.Element(privateElement(i, 0x6001).first, privateElement(i, 0x6001).second, "SH", "");
        for (int i = 0; i < count; ++i)
            data.Element(privateElement(i, 0x0031).first, privateElement(i, 0x0031).second, "SH", "");
    }
    if (fragments)
    {
        data.UndefinedLength(0x7FE0, 0x0010, "OB");
        for (int i = 0; i <= count; ++i) // the offset table first
            data.Header(0xFFFE, 0xE000, 0);
        data.Header(0xFFFE, 0xE0DD, 0);
    }
    else
    {
        // One byte for each of the 8 x 8 pixels, matching the rows, columns and bits allocated
        // above.
        data.Element(0x7FE0, 0x0010, "OB", std::string(64, '\x40'));
    }

    // Encapsulated fragments need the RLE syntax, so `deflated` has no effect on that shape, here
    // or where the dataset is appended.
    const char* syntax = fragments  ? "1.2.840.10008.1.2.5"
                         : deflated ? "1.2.840.10008.1.2.1.99"
                                    : "1.2.840.10008.1.2.1";
    Bytes meta;
    meta.Element(0x0002, 0x0001, "OB", std::string("\0\1", 2));
    meta.Element(0x0002, 0x0002, "UI", kSecondaryCapture);
    meta.Element(0x0002, 0x0003, "UI", kInstance);
    meta.Element(0x0002, 0x0010, "UI", syntax);
    meta.Element(0x0002, 0x0012, "UI", "1.2.826.0.1.3680043.10.99.9");
    Bytes file;
    file.Data().assign(128, 0);
    file.Data().insert(file.Data().end(), {'D', 'I', 'C', 'M'});
    // A placeholder of four zero bytes, overwritten below. The length counts only what follows
    // this element, which is exactly the content of `meta`.
    file.Element(0x0002, 0x0000, "UL", std::string(4, '\0'));
    const std::size_t groupLength = file.Data().size() - 4;
    const auto length = static_cast<std::uint32_t>(meta.Data().size());
    for (int k = 0; k < 4; ++k)
        file.Data()[groupLength + static_cast<std::size_t>(k)] = static_cast<unsigned char>(length >> (8 * k));
    file.Data().insert(file.Data().end(), meta.Data().begin(), meta.Data().end());
    // Only the dataset is deflated; the meta header stays plain, since it names the syntax needed
    // to read the rest.
    const std::vector<unsigned char> dataset = deflated && !fragments ? RawDeflate(data.Data()) : data.Data();
    file.Data().insert(file.Data().end(), dataset.begin(), dataset.end());
    return file.Data();
}

std::vector<unsigned char> RawDeflate(const std::vector<unsigned char>& data)
{
    z_stream stream{};
    // Negative window bits give a raw stream, without zlib's header and checksum, as the deflated
    // transfer syntax requires.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The bound covers the worst case for this stream's settings, so one call with Z_FINISH can
    // take all the input; the buffer is then cut to the bytes produced.
    std::vector<unsigned char> out(deflateBound(&stream, static_cast<uLong>(data.size())));
    stream.next_in = const_cast<unsigned char*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::function<std::unique_ptr<DcmInputStream>()> DatasetStreams(const std::vector<unsigned char>& file)
{
    // Preamble (128), "DICM" (4) and the group length's own header (8) put its value at 140 and
    // the rest of the meta header at 144. `file` must hold at least those 144 bytes.
    const std::size_t groupLength = file[140] | file[141] << 8 | file[142] << 16 | std::size_t(file[143]) << 24;
    const std::size_t start = 144 + groupLength;
    // Each call gives a new stream at the dataset's first byte, so a file can be walked
    // repeatedly. The bytes are handed over as stored: a deflated dataset is not inflated here.
    return [&file, start]() -> std::unique_ptr<DcmInputStream> {
        auto stream = std::make_unique<DcmInputBufferStream>();
        stream->setBuffer(file.data() + start, static_cast<offile_off_t>(file.size() - start));
        // The whole dataset is already in the buffer; this tells the reader that no more will
        // follow, so running out of bytes means the end.
        stream->setEos();
        return stream;
    };
}

} // namespace KastorinTest
