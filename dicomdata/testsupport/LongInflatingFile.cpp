#include "dcmtk/config/osconfig.h"

#include "dicomdata/testsupport/LongInflatingFile.h"

#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/ElementBytes.h"
#include "dicomdata/testsupport/RawDeflater.h"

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

// The header of an explicit VR little endian element of group 7FE1 (private, after Pixel Data).
void AddPrivateHeader(Bytes& bytes, std::uint16_t element, const char* vr, std::uint32_t length)
{
    AppendHeader(bytes, 0x7FE1, element, length, vr);
}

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

// Writes the meta header of `writer`'s deflated file to `out` and gives its dataset inflated; empty
// when it cannot.
Bytes WriteMetaHeader(const DicomTestWriter& writer, std::ofstream& out)
{
    const Bytes file = writer.WriteMemory(EXS_DeflatedLittleEndianExplicit);
    // Preamble, "DICM", then the meta header's group length as its first element.
    constexpr std::size_t kGroupLengthValue = 128 + 4 + 8;
    if (file.size() < kGroupLengthValue + 4)
        return {};
    const std::size_t metaEnd = kGroupLengthValue + 4 +
                                (file[kGroupLengthValue] | file[kGroupLengthValue + 1] << 8 |
                                 file[kGroupLengthValue + 2] << 16 | std::size_t(file[kGroupLengthValue + 3]) << 24);
    if (metaEnd > file.size())
        return {};
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(metaEnd));
    return Inflated(file.data() + metaEnd, file.size() - metaEnd);
}

} // namespace

bool WriteDeflatedZeroPixels(const DicomTestWriter& writer, const std::string& path, std::uint32_t declaredBytes,
                             std::uint64_t zeroBytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    Bytes dataset = WriteMetaHeader(writer, out);
    if (dataset.empty())
        return false;
    RawDeflater deflater(out);
    AppendHeader(dataset, 0x7FE0, 0x0010, declaredBytes, "OW");
    deflater.Write(deflater.Piece(dataset));
    // The same compressed piece of zeros again and again.
    constexpr std::size_t kPieceBytes = std::size_t(16) << 20;
    const Bytes zeros = deflater.Piece(Bytes(kPieceBytes, 0));
    for (; zeroBytes >= kPieceBytes; zeroBytes -= kPieceBytes)
        deflater.Write(zeros);
    deflater.Write(deflater.Piece(Bytes(static_cast<std::size_t>(zeroBytes), 0), Z_FINISH));
    return deflater.Good();
}

bool WriteLongInflatingFile(const DicomTestWriter& writer, const std::string& path, int gibibytes, int piecesPerValue)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    Bytes dataset = WriteMetaHeader(writer, out);
    if (dataset.empty())
        return false;
    RawDeflater deflater(out);
    const char creator[] = "KASTORIN";
    AddPrivateHeader(dataset, 0x0010, "LO", 8);
    dataset.insert(dataset.end(), creator, creator + 8);
    deflater.Write(deflater.Piece(dataset));

    // Zeros in pieces of 16 MiB, at most 255 of them to a value (just under the largest length).
    constexpr std::uint32_t kPieceBytes = 16u << 20;
    const int perValue = std::clamp(piecesPerValue, 1, 255);
    const Bytes zeros = deflater.Piece(Bytes(kPieceBytes, 0));
    int pieces = gibibytes * 64;
    std::uint16_t element = 0x1000;
    for (; pieces > 0; ++element)
    {
        const int count = std::min(pieces, perValue);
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
