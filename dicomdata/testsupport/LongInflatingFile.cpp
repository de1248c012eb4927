#include "dcmtk/config/osconfig.h"

#include "dicomdata/testsupport/LongInflatingFile.h"

#include "dicomdata/testsupport/DicomTestWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <vector>

namespace KastorinTest
{

namespace
{

using Bytes = std::vector<unsigned char>;

void AddWord16(Bytes& bytes, std::uint16_t value)
{
    bytes.push_back(static_cast<unsigned char>(value & 0xFF));
    bytes.push_back(static_cast<unsigned char>(value >> 8));
}

void AddWord32(Bytes& bytes, std::uint32_t value)
{
    AddWord16(bytes, static_cast<std::uint16_t>(value & 0xFFFF));
    AddWord16(bytes, static_cast<std::uint16_t>(value >> 16));
}

// The header of an explicit VR little endian element of group 7FE1 (private, after Pixel Data).
void AddPrivateHeader(Bytes& bytes, std::uint16_t element, const char* vr, std::uint32_t length)
{
    AddWord16(bytes, 0x7FE1);
    AddWord16(bytes, element);
    bytes.insert(bytes.end(), vr, vr + 2);
    if (vr[0] == 'O')
    {
        AddWord16(bytes, 0);
        AddWord32(bytes, length);
    }
    else
        AddWord16(bytes, static_cast<std::uint16_t>(length));
}

// Raw deflate (as the deflated transfer syntax has it) into a file, with every flush ending on a
// byte boundary and referring to nothing before it: the bytes of one flushed piece may be repeated.
class Deflater
{
public:
    explicit Deflater(std::ofstream& out) : m_out(out)
    {
        m_ready = deflateInit2(&m_stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Deflater()
    {
        if (m_ready)
            deflateEnd(&m_stream);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    /// The deflated bytes of `input` up to a full flush (or the stream's end).
    Bytes Piece(const Bytes& input, int flush = Z_FULL_FLUSH)
    {
        Bytes output;
        if (!m_ready)
            return output;
        m_stream.next_in = const_cast<Bytef*>(input.data());
        m_stream.avail_in = static_cast<uInt>(input.size());
        unsigned char buffer[1 << 16];
        int status = Z_OK;
        do
        {
            m_stream.next_out = buffer;
            m_stream.avail_out = sizeof(buffer);
            status = deflate(&m_stream, flush);
            output.insert(output.end(), buffer, buffer + (sizeof(buffer) - m_stream.avail_out));
        } while (status == Z_OK && (m_stream.avail_in > 0 || m_stream.avail_out == 0));
        m_ready = status == Z_OK || status == Z_BUF_ERROR || status == Z_STREAM_END;
        return output;
    }
    void Write(const Bytes& bytes)
    {
        m_out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    bool Good() const { return m_ready && m_out.good(); }

private:
    std::ofstream& m_out;
    z_stream m_stream{};
    bool m_ready = false;
};

// The dataset of a deflated file, inflated; empty when it cannot be.
Bytes Inflated(const unsigned char* data, std::size_t length)
{
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return {};
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(length);
    Bytes output;
    unsigned char buffer[1 << 16];
    int status = Z_OK;
    while (status == Z_OK)
    {
        stream.next_out = buffer;
        stream.avail_out = sizeof(buffer);
        status = inflate(&stream, Z_NO_FLUSH);
        output.insert(output.end(), buffer, buffer + (sizeof(buffer) - stream.avail_out));
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END ? output : Bytes();
}

} // namespace

bool WriteLongInflatingFile(const DicomTestWriter& writer, const std::string& path, int gibibytes)
{
    const Bytes file = writer.WriteMemory(EXS_DeflatedLittleEndianExplicit);
    // Preamble, "DICM", then the meta header's group length as its first element.
    constexpr std::size_t kGroupLengthValue = 128 + 4 + 8;
    if (file.size() < kGroupLengthValue + 4)
        return false;
    const std::size_t metaEnd = kGroupLengthValue + 4 +
                                (file[kGroupLengthValue] | file[kGroupLengthValue + 1] << 8 |
                                 file[kGroupLengthValue + 2] << 16 | std::size_t(file[kGroupLengthValue + 3]) << 24);
    if (metaEnd > file.size())
        return false;
    Bytes dataset = Inflated(file.data() + metaEnd, file.size() - metaEnd);
    if (dataset.empty())
        return false;

    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(metaEnd));
    Deflater deflater(out);
    const char creator[] = "KASTORIN";
    AddPrivateHeader(dataset, 0x0010, "LO", 8);
    dataset.insert(dataset.end(), creator, creator + 8);
    deflater.Write(deflater.Piece(dataset));

    // Zeros in pieces of 16 MiB, 255 of them to a value (just under the largest length).
    constexpr std::uint32_t kPieceBytes = 16u << 20;
    constexpr int kPiecesPerValue = 255;
    const Bytes zeros = deflater.Piece(Bytes(kPieceBytes, 0));
    int pieces = gibibytes * 64;
    std::uint16_t element = 0x1000;
    for (; pieces > 0; ++element)
    {
        const int count = std::min(pieces, kPiecesPerValue);
        Bytes header;
        AddPrivateHeader(header, element, "OB", std::uint32_t(count) * kPieceBytes);
        deflater.Write(deflater.Piece(header));
        for (int i = 0; i < count; ++i)
            deflater.Write(zeros);
        pieces -= count;
    }
    // One more value that says it is longer than what is left.
    Bytes last;
    AddPrivateHeader(last, element, "OB", 0xFFFFFFF0u);
    last.resize(last.size() + 16, 0);
    deflater.Write(deflater.Piece(last, Z_FINISH));
    return deflater.Good();
}

} // namespace KastorinTest
