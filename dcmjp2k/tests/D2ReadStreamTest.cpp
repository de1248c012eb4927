/*
 * Checks how the decoder's input stream finds a code stream inside pixel items and offers several
 * items to the engine as one run of bytes. The first tests build JP2 boxes by hand and look for
 * the start of the code stream behind them. The others split encoded frames over items, open a
 * reader at an item number, read and seek, and finish with closeStream, whose result is the item
 * at which the next frame's reader starts.
 */
#include "dcmtk/config/osconfig.h"

#include "J2kFixtures.h"

#include "dcmjp2k/testsupport/LogCapture.h"

#include "dcmtk/dcmjp2k/d2rdstrm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace D2Test;

namespace
{

// A JP2 box whose length field says `length`; at least its 8-byte header is there.
Bytes Box(const char* type, std::size_t length)
{
    // Lengths 0 and 1 have a special meaning in a JP2 box, so they go into the length field as
    // they are while the box still gets its 8 header bytes.
    Bytes box(std::max<std::size_t>(length, 8), 0x11);
    // The length is written with its highest byte first: 20 becomes 00 00 00 14.
    for (int i = 0; i < 4; ++i)
        box[i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    std::copy(type, type + 4, box.begin() + 4);
    return box;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes Truncated(Bytes bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

// The signature box that opens a JP2 file, 12 bytes long according to its own length field.
const Bytes kSignature{0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
// The SOC marker and the SIZ marker that has to follow it.
const Bytes kCodeStreamStart{0xFF, 0x4F, 0xFF, 0x51};

struct OffsetCase
{
    const char* name;
    Bytes fragment;
    Uint32 offset;
    // An offset of 0 means either that the code stream starts at once or that none was found, so
    // the logged message is what tells the cases apart.
    const char* message;
};

class CodeStreamOffset : public ::testing::TestWithParam<OffsetCase>
{
};

TEST_P(CodeStreamOffset, IsFoundOrExplained)
{
    KastorinTest::LogCapture log("dcmtk.dcmjp2k", OFLogger::TRACE_LOG_LEVEL);
    const OffsetCase& c = GetParam();
    EXPECT_EQ(D2ReadStream::calculateCodeStreamOffset(c.fragment.data(), static_cast<Uint32>(c.fragment.size())),
              c.offset);
    EXPECT_FALSE(log.Matching(c.message).empty()) << c.message;
}

// In the good case the boxes add up to 12 + 20 + 45 + 8 = 85 bytes before the code stream. The
// length-zero box must end the search, since skipping by 0 would never get further. The 200-byte
// box is cut to 60 bytes in all, so skipping it would leave the fragment.
INSTANTIATE_TEST_SUITE_P(
    Fragments, CodeStreamOffset,
    ::testing::Values(
        OffsetCase{"BareCodeStream", kCodeStreamStart, 0, "Found correct SOC marker at the start of the fragment"},
        OffsetCase{"OneByte", {0xFF}, 0, "First fragment too short, can't verify stream"},
        OffsetCase{"ShortWithoutSoc", Bytes(10, 0x42), 0, "Fragment too short, can't check for JP2 header"},
        OffsetCase{"NeitherSocNorJp2", Bytes(40, 0x42), 0, "Code stream doesn't begin with a JP2 header either"},
        OffsetCase{"Jp2Boxes", Concat({kSignature, Box("ftyp", 20), Box("jp2h", 45), Box("jp2c", 8), kCodeStreamStart}),
                   12 + 20 + 45 + 8, "Skipping a total of 85 bytes"},
        OffsetCase{"Jp2BoxOfLengthZero", Concat({kSignature, Box("ftyp", 20), Box("uuid", 0), Box("jp2c", 8)}), 0,
                   "Fragment too short, can't skip JP2 box"},
        OffsetCase{"Jp2ExtendedLength", Concat({kSignature, Box("xml ", 1), Box("jp2c", 8)}), 0,
                   "Fragment too short, can't skip JP2 box"},
        OffsetCase{"Jp2EndsWithoutCodeStreamBox", Concat({kSignature, Box("ftyp", 20), Box("jp2h", 8)}), 0,
                   "Fragment too short, can't parse JP2 box length and box type"},
        OffsetCase{"Jp2BoxBeyondTheEnd", Truncated(Concat({kSignature, Box("ftyp", 200)}), 60), 0,
                   "Fragment too short, can't skip JP2 box"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadStream, BoxTypesAreTracedInHexadecimal)
{
    KastorinTest::LogCapture log("dcmtk.dcmjp2k", OFLogger::TRACE_LOG_LEVEL);
    const Bytes fragment = Concat({kSignature, Box("ftyp", 20), Box("jp2c", 8)});
    D2ReadStream::calculateCodeStreamOffset(fragment.data(), static_cast<Uint32>(fragment.size()));
    // 0x66747970 is "ftyp" read as a big-endian number.
    EXPECT_FALSE(log.Matching("Skipping box of type 0x66747970 with length 20").empty());
    EXPECT_FALSE(log.Matching("Skipping box of type 0x6a502020 with length 12").empty());
}

// Two frames of two items each; the first frame's second item is short.
struct TwoFrames
{
    Bytes first;
    Bytes second;
    std::unique_ptr<DcmDataset> dataset;

    TwoFrames()
    {
        first = Even(EncodeWithOpenJpeg(Ramp(32, 32, 1, 16)));
        second = Even(EncodeWithOpenJpeg(Ramp(16, 16, 1, 8)));
        // Item 0 is the offset table, so the first frame takes items 1 and 2, with 6 bytes in the
        // latter, and the second frame takes items 3 and 4.
        std::vector<Bytes> fragments = Split(first, {first.size() - 6});
        for (Bytes& piece : Split(second, {40}))
            fragments.push_back(piece);
        // The attributes fit the first picture only; that does no harm, as the tests using this
        // read bytes and decode nothing.
        dataset = MakeDataset(AttributesOf(Ramp(32, 32, 1, 16)), fragments);
    }
};

TEST(ReadStream, ReadsStopAtItemBoundariesAndAtTheEndOfTheFrame)
{
    TwoFrames frames;
    D2ReadStream stream(PixelSequenceOf(*frames.dataset), 1);
    EXPECT_EQ(stream.getLastFragment(), 2u);
    EXPECT_EQ(stream.getCodeStreamLength(), frames.first.size());

    Bytes buffer(100000);
    // A read ends at the item boundary even when more is asked for, so it takes two reads to get
    // the whole frame.
    EXPECT_EQ(stream.read(buffer.data(), 100000), static_cast<long>(frames.first.size() - 6));
    EXPECT_EQ(stream.read(buffer.data() + frames.first.size() - 6, 100000), 6);
    buffer.resize(frames.first.size());
    EXPECT_EQ(buffer, frames.first);
    // However much the engine asks for, the next frame's item is not read.
    EXPECT_EQ(stream.read(buffer.data(), 100000), -1);
    EXPECT_EQ(stream.read(buffer.data(), 100000), -1);
    EXPECT_EQ(stream.getCurrentFragment(), 2u);
    // Items 1 and 2 belong to the frame, so the next one starts at item 3, which is where the
    // reader below is opened.
    EXPECT_EQ(stream.closeStream(), 3u);

    D2ReadStream next(PixelSequenceOf(*frames.dataset), 3);
    EXPECT_EQ(next.getLastFragment(), 4u);
    EXPECT_EQ(next.closeStream(), 5u);
}

TEST(ReadStream, SeeksCountFromTheCodeStreamAndStayInsideTheFrame)
{
    TwoFrames frames;
    D2ReadStream stream(PixelSequenceOf(*frames.dataset), 1);
    const long total = static_cast<long>(frames.first.size());
    EXPECT_EQ(stream.seek(-1, SEEK_SET), -1);
    // Seeking from the end is not offered, not even with an offset of 0.
    EXPECT_EQ(stream.seek(0, SEEK_END), -1);
    EXPECT_EQ(stream.seek(5, 99), -1);
    // The second item holds the last 6 bytes, so this target lies in its middle and the reader has
    // to change items.
    EXPECT_EQ(stream.seek(total - 3, SEEK_SET), total - 3);
    EXPECT_EQ(stream.getCurrentFragment(), 2u);
    EXPECT_EQ(stream.seek(0, SEEK_CUR), total - 3);
    // One byte before the start of the frame.
    EXPECT_EQ(stream.seek(-(total - 3) - 1, SEEK_CUR), -1);
    // Too far ahead is cut to the end of the frame, unlike a target before its start, which fails.
    EXPECT_EQ(stream.seek(total + 1000, SEEK_SET), total);

    // Back to the start, as the engine does after reading ahead.
    EXPECT_EQ(stream.seek(2, SEEK_SET), 2);
    std::uint8_t marker[2] = {};
    ASSERT_EQ(stream.read(marker, 2), 2);
    EXPECT_EQ(marker[0], 0xFF);
    EXPECT_EQ(marker[1], 0x51); // SIZ follows SOC
}

TEST(ReadStream, SeekAfterAJp2HeaderCountsFromTheCodeStreamBox)
{
    const Bytes stream = Even(EncodeWithOpenJpeg(Ramp(8, 8, 1, 8), {true}));
    auto dataset = MakeDataset(AttributesOf(Ramp(8, 8, 1, 8)), {stream});
    D2ReadStream reader(PixelSequenceOf(*dataset), 1);
    const Uint32 offset = reader.getCodeStreamOffset();
    // The signature box alone takes 12 bytes, so the code stream can only start later.
    ASSERT_GT(offset, 12u);
    // Positions include the skipped JP2 header: the reader starts at the offset, and seeking to 0
    // returns the offset too. The engine's position 0 is thus the SOC marker, as the two bytes
    // read below show.
    EXPECT_EQ(reader.getPosition(), offset);
    EXPECT_EQ(reader.seek(0, SEEK_SET), static_cast<long>(offset));
    std::uint8_t soc[2] = {};
    ASSERT_EQ(reader.read(soc, 2), 2);
    EXPECT_EQ(soc[0], 0xFF);
    EXPECT_EQ(soc[1], 0x4F);
}

TEST(ReadStream, EmptyItemReadsAsTheEndOfTheData)
{
    const Bytes stream = Even(EncodeWithOpenJpeg(Ramp(32, 32, 1, 16)));
    std::vector<Bytes> fragments = Split(stream, {100});
    // The empty item becomes item 2, between the first 100 bytes and the rest of the stream.
    fragments.insert(fragments.begin() + 1, Bytes());
    auto dataset = MakeDataset(AttributesOf(Ramp(32, 32, 1, 16)), fragments);
    D2ReadStream reader(PixelSequenceOf(*dataset), 1);
    Bytes buffer(4096);
    EXPECT_EQ(reader.read(buffer.data(), 4096), 100);
    // The data ends at the empty item, and repeated reads do not reach item 3 behind it, though it
    // holds the rest of the stream. closeStream then names that item as the next.
    EXPECT_EQ(reader.read(buffer.data(), 4096), -1);
    EXPECT_EQ(reader.read(buffer.data(), 4096), -1);
    EXPECT_EQ(reader.closeStream(), 3u);
}

TEST(ReadStream, MissingItemHasNoData)
{
    auto dataset = MakeDataset(AttributesOf(Ramp(8, 8, 1, 8)), {});
    D2ReadStream reader(PixelSequenceOf(*dataset), 1);
    EXPECT_FALSE(reader.hasData());
    std::uint8_t byte = 0;
    EXPECT_EQ(reader.read(&byte, 1), -1);
    // Staying in place is still allowed without data, and closing moves on to item 2, so a caller
    // stepping through frames does not stay on the missing item.
    EXPECT_EQ(reader.seek(0, SEEK_CUR), 0);
    EXPECT_EQ(reader.closeStream(), 2u);
}

TEST(ReadStream, StreamWithoutEndMarkerEndsAtItsItem)
{
    // A frame whose EOC is missing ends where the next item starts with a new code stream.
    Bytes first = Even(EncodeWithOpenJpeg(Ramp(16, 16, 1, 8)));
    // Cutting two bytes destroys the EOC marker whether or not a pad byte stood behind it.
    first.resize(first.size() - 2);
    const Bytes second = Even(EncodeWithOpenJpeg(Ramp(16, 16, 1, 8)));
    auto dataset = MakeDataset(AttributesOf(Ramp(16, 16, 1, 8)), {Even(first), second});
    D2ReadStream reader(PixelSequenceOf(*dataset), 1);
    // Without this rule the reader would look for an end marker in item 2 and swallow the second
    // frame.
    EXPECT_EQ(reader.getLastFragment(), 1u);
    EXPECT_EQ(reader.closeStream(), 2u);
}

} // namespace
