/*
 * Checks how DICOM files are read, using files the tests mostly write themselves into a temporary
 * folder and then pass to PreLoadFile, LoadFile or LoadFromMemory. A base fixture holds the
 * folder, registers the codecs and wraps LoadFile; fixtures derived from it add test parameters,
 * DICOMDIR layouts or a changed working folder. A typical test builds a dataset, sometimes patches
 * the written bytes, reads the result and compares it with values computed from a ramp. Where
 * opens, log lines or heap bytes are counted, the counting starts after the test has written its
 * own input, so that order has to be kept.
 */
#include "dcmtk/config/osconfig.h"

#include "dcmjp2k/testsupport/LogCapture.h"
#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/reading/SequenceNesting.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/HostileStructures.h"
#include "dicomdata/testsupport/OpenWatch.h"
#include "dicomdata/testsupport/ProcessMemoryForTest.h"
#include "dicomdata/testsupport/TemporaryFolder.h"

#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcistrmf.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmdata/dcvrobow.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer's allocator interface (GCC installs no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

using namespace QevDatapackage;
using KastorinTest::AppendItem;
using KastorinTest::DicomTestWriter;
using KastorinTest::TemporaryFolder;
namespace fs = std::filesystem;

namespace
{

// Googletest builds a new fixture object for each test, so every test works in a folder member of
// its own and files with the same name in two tests do not meet.
class DicomFileReading : public ::testing::Test
{
protected:
    // The codecs have to be registered before the test body runs, because the writer needs them to
    // produce RLE, JPEG and JPEG-LS files and the reader needs them to decode those.
    void SetUp() override { KastorinTest::RegisterDicomCodecs(); }

    // Reads through a header that knows nothing but the path, as a caller without a pre-read
    // would. The groups a DICOMDIR yields are dropped here, so tests that check groups call
    // LoadFile themselves.
    static bool Load(const std::string& path, std::shared_ptr<QevDicomImage>& image,
                     std::shared_ptr<QevDicomPreINFO>* headerOut = nullptr)
    {
        auto header = std::make_shared<QevDicomPreINFO>(path);
        DicomFileGroups groups;
        const bool ok = LoadFile(header, image, groups);
        // The header is passed out whether or not the load succeeded, so the returned bool has to
        // be checked before its fields mean anything.
        if (headerOut)
            *headerOut = header;
        return ok;
    }

    // Replaces whatever the path held, since the stream truncates; an empty vector leaves a file
    // of zero bytes. Binary mode keeps the bytes exactly as given, which the patched files depend
    // on.
    static void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    TemporaryFolder folder;
};

// Gives sample i the value i * step modulo 65536, so a lost, shifted or swapped sample shows up.
// With step 7, sample 9362 is 65534 and sample 9363 wraps from 65541 to 5; the comparisons in the
// tests cast to 16 bits in the same way.
std::vector<std::uint16_t> Ramp(std::size_t count, unsigned step = 1)
{
    std::vector<std::uint16_t> values(count);
    for (std::size_t i = 0; i < count; ++i)
        values[i] = static_cast<std::uint16_t>(i * step);
    return values;
}

// ---- Part 10 test ----

TEST_F(DicomFileReading, Part10TestNeedsDicmAtByte128)
{
    // 132 bytes is the smallest size that can pass: 128 bytes of preamble and the 4 letters. The
    // file of 131 bytes is one short of that.
    std::vector<unsigned char> bytes(132, 0);
    WriteBytes(folder.File("131"), std::vector<unsigned char>(131, 0));
    std::memcpy(bytes.data() + 128, "DICM", 4);
    WriteBytes(folder.File("132"), bytes);
    // One wrong letter at the end shows that all four letters are compared, not just the first
    // ones.
    std::memcpy(bytes.data() + 128, "DICN", 4);
    WriteBytes(folder.File("nodicm"), bytes);

    DcmInputFileStream with(folder.File("132").c_str());
    EXPECT_TRUE(IsDicomFile(with));
    EXPECT_EQ(with.tell(), 0); // back at the start
    DcmInputFileStream shorter(folder.File("131").c_str());
    EXPECT_FALSE(IsDicomFile(shorter));
    DcmInputFileStream without(folder.File("nodicm").c_str());
    EXPECT_FALSE(IsDicomFile(without));

    // The capture starts after the three stream checks, so the exact list compared at the end
    // belongs to the four readings below: three loads and one pre-read.
    KastorinTest::LogCapture log;
    std::shared_ptr<QevDicomImage> image;
    EXPECT_FALSE(Load(folder.File("131"), image));
    EXPECT_FALSE(Load(folder.File("132"), image)); // passes the test, fails on its meta header
    EXPECT_FALSE(Load(folder.File("nodicm"), image));
    // Starts out null so that the check after the failed pre-read can show that no header was
    // made.
    std::shared_ptr<QevDicomPreINFO> header;
    DicomFileGroups groups;
    EXPECT_FALSE(PreLoadFile(folder.File("nodicm"), header, groups));
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(header, nullptr);
    // Each reading says why in one line, and a file that is not DICOM is no warning.
    const std::vector<std::string> lines = {folder.File("131") + ": not a DICOM file (131 bytes)",
                                            folder.File("132") + ": meta header cannot be read",
                                            folder.File("nodicm") + ": not a DICOM file (no \"DICM\" at byte 128)",
                                            folder.File("nodicm") + ": not a DICOM file (no \"DICM\" at byte 128)"};
    // The whole list is compared, so an additional line from a reading fails as well. The entry
    // for nodicm appears twice because that file is loaded and then pre-read.
    EXPECT_EQ(log.Messages(), lines);
    // Only the second line is a warning: that file has the DICM mark and so claims to be DICOM,
    // yet its meta header cannot be read.
    EXPECT_EQ(log.Warnings(), std::vector<std::string>{lines[1]});
}

// ---- transfer syntaxes ----

struct SyntaxCase
{
    // Becomes the suffix of the test's name, so it may hold letters, digits and underscores but no
    // blanks or hyphens.
    const char* name;
    // Used to write the file and then compared, as a number, with the syntax the header reports.
    E_TransferSyntax xfer;
};

// Both the small image test and the large one below run once for each syntax in the list.
class TransferSyntaxes : public DicomFileReading, public ::testing::WithParamInterface<SyntaxCase>
{
};

TEST_P(TransferSyntaxes, LoadGivesTheStoredPixels)
{
    DicomTestWriter writer;
    // 8 x 12 gives the 96 samples of the ramp. The last one is 95 * 37 = 3515, so nothing wraps
    // and the largest value can be checked directly.
    writer.SetImage(8, 12).SetPixels16(Ramp(96, 37)).Set(DCM_InstanceNumber, "4");
    const std::string path = folder.File("image.dcm");
    ASSERT_TRUE(writer.WriteFile(path, GetParam().xfer));
    std::shared_ptr<QevDicomImage> image;
    std::shared_ptr<QevDicomPreINFO> header;
    ASSERT_TRUE(Load(path, image, &header));
    ASSERT_NE(image->GetPixelData(), nullptr);
    const auto* pixels = reinterpret_cast<const std::uint16_t*>(image->GetPixelData());
    // Stops at the first difference; going on would print up to 96 failures for one cause.
    for (std::size_t i = 0; i < 96; ++i)
        ASSERT_EQ(pixels[i], static_cast<std::uint16_t>(i * 37)) << i;
    EXPECT_EQ(image->GetInstanceNumber(), 4);
    EXPECT_EQ(header->GetTransferSyntax(), static_cast<std::int32_t>(GetParam().xfer));
    // The preamble and the DICM mark take 132 bytes, and the meta header comes after them, so the
    // dataset has to start beyond that.
    EXPECT_GT(header->GetDatasetOffset(), 132);
    EXPECT_EQ(header->GetFileSize(), static_cast<std::int32_t>(std::filesystem::file_size(path)));
    // The image refers to the very header object that was passed in, not to an equal copy.
    EXPECT_EQ(image->GetPreInfo(), header);
    EXPECT_EQ(image->GetMaxValue(), 95.0 * 37.0);
}

// Every syntax here is lossless, which is why the tests can ask for exact sample values. A lossy
// syntax added to this list would need a tolerance.
INSTANTIATE_TEST_SUITE_P(Cases, TransferSyntaxes,
                         ::testing::Values(SyntaxCase{"ExplicitLittle", EXS_LittleEndianExplicit},
                                           SyntaxCase{"ImplicitLittle", EXS_LittleEndianImplicit},
                                           SyntaxCase{"ExplicitBig", EXS_BigEndianExplicit},
                                           SyntaxCase{"Deflated", EXS_DeflatedLittleEndianExplicit},
                                           SyntaxCase{"Rle", EXS_RLELossless},
                                           SyntaxCase{"JpegLosslessSV1", EXS_JPEGProcess14SV1},
                                           SyntaxCase{"JpegLsLossless", EXS_JPEGLSLossless}),
                         [](const auto& info) { return std::string(info.param.name); });

// RLE expands two bytes to at most 128: a header declaring more than its fragments can hold is not
// handed to the decoder (which would reserve and walk the declared size), while an honest one of
// the same fragments decodes.
TEST_F(DicomFileReading, RleDeclaringMoreThanItsFragmentsCanHoldIsNotDecoded)
{
    DicomTestWriter writer;
    // 700 is 0x02BC, so one byte plane is all 02 and the other all BC. Each of the 16 rows packs
    // into a 2-byte run in both planes: 64 bytes of runs plus the 64-byte RLE header make the 128
    // bytes named in the message below.
    writer.SetImage(16, 16).SetPixels16(std::vector<std::uint16_t>(256, 700)); // one run per segment row
    const std::string honest = folder.File("honest.dcm");
    ASSERT_TRUE(writer.WriteFile(honest, EXS_RLELossless));

    // Changes just the declared size and leaves the compressed fragments as they were. 4096 x 4096
    // samples of 2 bytes are 33554432 bytes, while 128 bytes, even if taken entirely as 64 runs of
    // 128, give no more than 8192.
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(honest.c_str()).good());
    ASSERT_TRUE(file.getDataset()->putAndInsertUint16(DCM_Rows, 4096).good());
    ASSERT_TRUE(file.getDataset()->putAndInsertUint16(DCM_Columns, 4096).good());
    const std::string inflated = folder.File("inflated.dcm");
    // Saved in the syntax it was loaded with, so the toolkit writes the existing fragments back
    // and does not try to encode an image of the new size.
    ASSERT_TRUE(file.saveFile(inflated.c_str(), EXS_RLELossless).good());

    std::shared_ptr<QevDicomImage> image;
    ASSERT_TRUE(Load(honest, image));
    ASSERT_NE(image->GetPixelData(), nullptr);
    // The last of the 256 samples is checked, so decoding has to have reached the end of the
    // frame.
    EXPECT_EQ(reinterpret_cast<const std::uint16_t*>(image->GetPixelData())[255], 700);

    KastorinTest::LogCapture log;
    // The load still succeeds: an image that cannot be decoded keeps its attributes and explains
    // the absence of pixels in its problem text.
    ASSERT_TRUE(Load(inflated, image));
    EXPECT_EQ(image->GetPixelData(), nullptr);
    EXPECT_EQ(image->GetPixelDataProblem(),
              "RLE data of 128 bytes cannot decode to the 33554432 bytes the image size declares");
    EXPECT_EQ(log.Matching("the image size declares; image has no pixels").size(), 1u);
}

// Pixel values large enough to be read apart from the dataset in the native little-endian
// syntaxes (and by the toolkit in the others): the same pixels either way, from a path-only
// header and from a pre-read one. The pre-read and each load open the file once: the structure
// walks, the meta header, the dataset and the pixels all come from the bytes read then.
TEST_P(TransferSyntaxes, LargePixelsLoadTheSameWithAndWithoutPreReadHeaderOneOpenEachReading)
{
    DicomTestWriter writer;
    // 81920 samples take 163840 bytes. Because 7 is odd and there are more than 65536 samples,
    // every 16-bit value occurs at least once, which is why the smallest and largest values
    // expected below are exactly 0 and 65535.
    writer.SetImage(256, 320).SetPixels16(Ramp(256 * 320, 7));
    const std::string path = folder.File("large.dcm");
    ASSERT_TRUE(writer.WriteFile(path, GetParam().xfer));

    std::shared_ptr<QevDicomPreINFO> preRead;
    DicomFileGroups groups;
    // Watching begins after the file was written, so the writer's own open is not among those
    // counted.
    KastorinTest::OpenWatch watch;
    ASSERT_TRUE(watch.Watch(fs::path(path).parent_path().string()));
    ASSERT_TRUE(PreLoadFile(path, preRead, groups));
    // Opened is expected to give what happened since it was last asked: one open for the pre-read
    // here, then one more for each load in the loop.
    EXPECT_EQ(watch.Opened(), std::vector<std::string>{path});
    // The path-only header comes first and the pre-read one second; both have to lead to the same
    // pixels with a single open.
    for (auto header : {std::make_shared<QevDicomPreINFO>(path), preRead})
    {
        std::shared_ptr<QevDicomImage> image;
        ASSERT_TRUE(LoadFile(header, image, groups));
        EXPECT_EQ(watch.Opened(), std::vector<std::string>{path});
        ASSERT_NE(image->GetPixelData(), nullptr);
        const auto* pixels = reinterpret_cast<const std::uint16_t*>(image->GetPixelData());
        for (std::size_t i = 0; i < 256 * 320; ++i)
            ASSERT_EQ(pixels[i], static_cast<std::uint16_t>(i * 7)) << i;
        EXPECT_EQ(image->GetMinValue(), 0.0);
        EXPECT_EQ(image->GetMaxValue(), 65535.0);
        // Native little-endian pixels were read apart (deflated ones from the bytes inflated once):
        // the toolkit never held them.
        DcmElement* element = nullptr;
        ASSERT_TRUE(image->GetDataset()->findAndGetElement(DCM_PixelData, element).good());
        // These three hold plain little-endian samples once any deflation is undone, so they need
        // no decoder and no byte swap. Big endian and the compressed syntaxes go through the
        // toolkit.
        const bool native = GetParam().xfer == EXS_LittleEndianExplicit ||
                            GetParam().xfer == EXS_LittleEndianImplicit ||
                            GetParam().xfer == EXS_DeflatedLittleEndianExplicit;
        // valueLoaded tells whether the toolkit's own element holds the value in memory. It has to
        // be false for the native syntaxes and true for the others.
        EXPECT_EQ(element->valueLoaded(), !native);
    }
}

// ---- pixels read apart ----

// Where the pixel data's value starts in a file written with explicit VR little endian.
std::size_t PixelValueOffset(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Looks for tag (7FE0,0010) in little-endian order followed by the VR OW. The length 6 has to
    // be given because the literal contains a zero byte, and the search runs from the end because
    // the pixels come after the other elements.
    const std::size_t tag = bytes.rfind(std::string("\xE0\x7F\x10\x00OW", 6));
    // The value follows 4 bytes of tag, 2 of VR, 2 reserved and 4 of length, 12 in all. Zero
    // stands for a tag that was not found.
    return tag == std::string::npos ? 0 : tag + 12;
}

// The parameter is the remainder, modulo four, wanted for the offset at which the pixel value
// starts.
class PixelPlacement : public DicomFileReading, public ::testing::WithParamInterface<std::size_t>
{
};

// 16-bit samples lie at their natural alignment wherever a value starts, on a four-byte boundary or
// two bytes off one: either way the image has the stored samples, aligned.
TEST_P(PixelPlacement, SamplesAreTheStoredOnesAndAligned)
{
    const std::size_t count = 256 * 256;
    DicomTestWriter writer;
    writer.SetImage(256, 256).SetPixels16(Ramp(count, 5));
    const std::string path = folder.File("placed.dcm");
    ASSERT_TRUE(writer.WriteFile(path));
    // DICOM values have even lengths, so the remainder is 0 or 2. If the writer did not happen to
    // give the wanted one, 26 more bytes switch it, as 26 modulo 4 is 2: the creator takes 8 + 8
    // bytes and the 16-bit value 8 + 2.
    if (PixelValueOffset(path) % 4 != GetParam())
    {
        // 26 bytes more before the pixels: a private creator of 8 characters and one 16-bit value.
        writer.Dataset().putAndInsertString(DcmTag(0x0029, 0x0010, EVR_LO), "KASTORIN");
        writer.Dataset().putAndInsertUint16(DcmTag(0x0029, 0x1020, EVR_US), 1);
        ASSERT_TRUE(writer.WriteFile(path));
    }
    // Checked again after the adjustment: a change in what the writer emits would otherwise let
    // both cases run with the same placement.
    ASSERT_EQ(PixelValueOffset(path) % 4, GetParam());

    std::shared_ptr<QevDicomImage> image;
    ASSERT_TRUE(Load(path, image));
    // Removed before the samples are looked at, so they have to be in memory by now.
    std::filesystem::remove(path);
    const auto* pixels = reinterpret_cast<const std::uint16_t*>(image->GetPixelData());
    ASSERT_NE(pixels, nullptr);
    // Readers cast the byte pointer to 16-bit samples, so an odd address would be undefined
    // behaviour.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pixels) % alignof(std::uint16_t), 0u);
    for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(pixels[i], static_cast<std::uint16_t>(i * 5)) << i;
}

INSTANTIATE_TEST_SUITE_P(OffsetModuloFour, PixelPlacement, ::testing::Values(std::size_t(0), std::size_t(2)));

TEST_F(DicomFileReading, LargePixelsAndEveryOtherValueStayWithTheImageWhenTheFileGoes)
{
    // 65536 samples of 2 bytes are 131072 bytes; the private value below is made more than twice
    // as long.
    const std::size_t count = 256 * 256;
    DicomTestWriter writer;
    writer.SetImage(256, 256).SetPixels16(Ramp(count, 3));
    // A value longer than the pixels is left in the file by the toolkit along with them; it must be
    // read all the same.
    std::vector<std::uint8_t> privateBytes(300000);
    // Steps of 13 modulo 256 run through all 256 byte values before repeating, so a block read
    // from the wrong place is noticed.
    for (std::size_t i = 0; i < privateBytes.size(); ++i)
        privateBytes[i] = static_cast<std::uint8_t>(i * 13);
    // The creator in (0029,0010) reserves the elements (0029,1000) to (0029,10FF), which is where
    // the private value goes.
    writer.Dataset().putAndInsertString(DcmTag(0x0029, 0x0010, EVR_LO), "KASTORIN");
    writer.Dataset().putAndInsertUint8Array(DcmTag(0x0029, 0x1010, EVR_OB), privateBytes.data(),
                                            static_cast<unsigned long>(privateBytes.size()));
    const std::string path = folder.File("apart.dcm");
    ASSERT_TRUE(writer.WriteFile(path));

    std::shared_ptr<QevDicomImage> image;
    ASSERT_TRUE(Load(path, image));
    // The file is overwritten and then removed: nothing of the image may be read from it later.
    WriteBytes(path, std::vector<unsigned char>(std::filesystem::file_size(path), 0));
    // Overwriting comes before removing because a stream still open on the file would survive the
    // removal; with zeros in place, a late read would give wrong values.
    std::filesystem::remove(path);

    const auto* pixels = reinterpret_cast<const std::uint16_t*>(image->GetPixelData());
    ASSERT_NE(pixels, nullptr);
    for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(pixels[i], static_cast<std::uint16_t>(i * 3)) << i;
    DcmElement* privateElement = nullptr;
    ASSERT_TRUE(image->GetDataset()->findAndGetElement(DcmTagKey(0x0029, 0x1010), privateElement).good());
    // The reader has to have loaded this value itself while the file was there; left to be loaded
    // on first use, it would find no file.
    EXPECT_TRUE(privateElement->valueLoaded());
    Uint8* privateValue = nullptr;
    ASSERT_TRUE(privateElement->getUint8Array(privateValue).good());
    EXPECT_TRUE(std::equal(privateBytes.begin(), privateBytes.end(), privateValue));
    // The dataset still describes the pixels as stored (the tag list shows their length), but the
    // toolkit never held them: they were read apart, into the image's own memory.
    DcmElement* pixelElement = nullptr;
    ASSERT_TRUE(image->GetDataset()->findAndGetElement(DCM_PixelData, pixelElement).good());
    // The element still gives the stored length, 65536 x 2 = 131072 bytes, though it holds no
    // value.
    EXPECT_EQ(pixelElement->getLengthField(), count * 2);
    EXPECT_FALSE(pixelElement->valueLoaded());
    // Asked for, the dataset's own value is the stored pixels too, without the file.
    Uint16* stored = nullptr;
    // This call makes the toolkit load the value now, after the file is gone, so what it reads has
    // to come from memory that lives on with the dataset.
    ASSERT_TRUE(pixelElement->getUint16Array(stored).good());
    ASSERT_NE(stored, nullptr);
    for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(stored[i], static_cast<std::uint16_t>(i * 3)) << i;
}

TEST_F(DicomFileReading, FramesOfALargeMultiFrameFileShareTheirPixelsReadApart)
{
    DicomTestWriter writer;
    // The last argument is the number of frames: 6 x 128 x 128 samples of 2 bytes are 196608
    // bytes. The ramp runs on across frames and does not start again in each.
    writer.SetImage(128, 128, 16, false, 1, 6).FillRamp(5);
    const std::string path = folder.File("frames.dcm");
    ASSERT_TRUE(writer.WriteFile(path));
    std::shared_ptr<QevDicomImage> image;
    ASSERT_TRUE(Load(path, image));
    std::filesystem::remove(path);
    int index = 0;
    for (auto frame = image; frame; frame = frame->GetNextFrame(), ++index)
    {
        const auto* pixels = reinterpret_cast<const std::uint16_t*>(frame->GetPixelData());
        ASSERT_NE(pixels, nullptr);
        // Frames point into one block, one after the other: frame 2 starts 2 x 16384 = 32768
        // samples after frame 0. A copy made per frame would fail here.
        EXPECT_EQ(pixels, reinterpret_cast<const std::uint16_t*>(image->GetPixelData()) + index * 128 * 128);
        // For frame 3 this is sample 49153 of the file: 49153 * 5 = 245765, which is 49157 after
        // wrapping to 16 bits.
        EXPECT_EQ(pixels[1], static_cast<std::uint16_t>((index * 128 * 128 + 1) * 5));
    }
    // Counts the links of the chain, so a chain that ends early cannot pass just because the loop
    // ran fewer times.
    EXPECT_EQ(index, 6);
}

// ---- pre-read ----

// A value longer than the pre-read takes at once is read later from its own place in the file.
TEST_F(DicomFileReading, PreReadGivesAValueLongerThanItReadsAtOnce)
{
    // 5001 characters is an odd length, so the stored value gets one blank of padding, which must
    // not appear in what is read. The running alphabet shows up a piece that is cut off or read
    // from the wrong place.
    std::string id(5001, ' ');
    for (std::size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<char>('A' + i % 26);
    DicomTestWriter writer;
    writer.SetImage(4, 4).SetPixels16(Ramp(16)).Set(DCM_PatientID, id);
    const std::string path = folder.File("long.dcm");
    ASSERT_TRUE(writer.WriteFile(path));
    std::shared_ptr<QevDicomPreINFO> header;
    DicomFileGroups groups;
    ASSERT_TRUE(PreLoadFile(path, header, groups));
    EXPECT_EQ(header->GetPatientID(), id);
}

// Follows one file through pre-read, load from the path and load from the pre-read header, and
// then changes the file to show that an outdated header is refused.
TEST_F(DicomFileReading, PreReadHeaderLeadsTheLoad)
{
    DicomTestWriter writer;
    writer.SetImage(4, 4).SetPixels16(Ramp(16)).Set(DCM_PatientID, "P-7").Set(DCM_SeriesDescription, "Axial");
    const std::string path = folder.File("a.dcm");
    ASSERT_TRUE(writer.WriteFile(path));

    std::shared_ptr<QevDicomPreINFO> header;
    DicomFileGroups groups;
    ASSERT_TRUE(PreLoadFile(path, header, groups));
    // For an ordinary image the groups stay untouched; they are filled for a DICOMDIR.
    EXPECT_TRUE(groups.empty());
    EXPECT_EQ(header->GetFilePath(), path);
    EXPECT_EQ(header->GetPatientID(), "P-7");
    OFString uid;
    // The UIDs are taken from the writer's dataset, as the test did not set them itself.
    writer.Dataset().findAndGetOFString(DCM_SeriesInstanceUID, uid);
    EXPECT_EQ(header->GetSeriesInstanceUID(), uid.c_str());
    writer.Dataset().findAndGetOFString(DCM_SOPInstanceUID, uid);
    EXPECT_EQ(header->GetSOPInstanceUID(), uid.c_str());
    EXPECT_EQ(header->GetTransferSyntax(), EXS_LittleEndianExplicit);
    EXPECT_EQ(header->GetFileSize(), static_cast<std::int32_t>(std::filesystem::file_size(path)));

    std::shared_ptr<QevDicomPreINFO> fromPath;
    std::shared_ptr<QevDicomImage> viaPath;
    ASSERT_TRUE(Load(path, viaPath, &fromPath));
    // Both routes have to find the same start of the dataset, since either header may be used for
    // a later load.
    EXPECT_EQ(fromPath->GetDatasetOffset(), header->GetDatasetOffset());

    // A second pointer to the same object, so the checks after each load can tell a replaced
    // header from one left in place.
    auto kept = header;
    std::shared_ptr<QevDicomImage> viaHeader;
    ASSERT_TRUE(LoadFile(header, viaHeader, groups));
    EXPECT_EQ(header, kept); // a full header is never replaced
    EXPECT_EQ(viaHeader->GetSeriesDescription(), "Axial");
    // 32 bytes are the 16 samples of the 4 x 4 image.
    EXPECT_EQ(std::memcmp(viaHeader->GetPixelData(), viaPath->GetPixelData(), 32), 0);

    // The file grows after its header was read: it is not loaded.
    {
        // The braces close the stream, and with that write out the 4 bytes, before the file is
        // loaded again. The file is then longer than the size noted in the header.
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << "tail";
    }
    std::shared_ptr<QevDicomImage> changed;
    // The header's offsets and size describe the file as it was, so the load refuses it, leaves
    // the image null and keeps the header.
    EXPECT_FALSE(LoadFile(header, changed, groups));
    EXPECT_EQ(changed, nullptr);
    EXPECT_EQ(header, kept);
}

TEST_F(DicomFileReading, ElementsStoredAsUnknownAreReadWithTheirDictionaryVR)
{
    // An explicit VR file from a system that knew none of these: every one of them is UN.
    DicomTestWriter writer;
    // Two frames of 4 x 4, so that the functional groups and the chain of frames matter too.
    writer.SetImage(4, 4, 16, false, 1, 2).SetPixels16(Ramp(32)).Set(DCM_PatientID, "P-9").Set(DCM_Modality, "MR");
    writer.Set(DCM_RescaleSlope, "2").Set(DCM_RescaleIntercept, "-5").Set(DCM_ImagePositionPatient, "1.5\\-2\\30");
    writer.Set(DCM_FrameOfReferenceUID, "1.2.3.4");
    DcmItem* shared = nullptr;
    // Item number -2 makes the toolkit append a new item to the sequence, creating the sequence if
    // needed.
    writer.Dataset().findOrCreateSequenceItem(DCM_SharedFunctionalGroupsSequence, shared, -2);
    DcmItem* measures = nullptr;
    shared->findOrCreateSequenceItem(DCM_PixelMeasuresSequence, measures, -2);
    measures->putAndInsertString(DCM_PixelSpacing, "0.5\\0.25");
    OFString series;
    writer.Dataset().findAndGetOFString(DCM_SeriesInstanceUID, series);
    // The list mixes UIDs, short texts, a binary number (Rows), decimal strings with one and with
    // three values, and a sequence, so each of these kinds has to be interpreted again from its
    // raw bytes.
    const DcmTagKey unknown[] = {DCM_SOPInstanceUID, DCM_StudyInstanceUID, DCM_SeriesInstanceUID, DCM_PatientID,
                                 DCM_Modality, DCM_Rows, DCM_RescaleSlope, DCM_RescaleIntercept,
                                 DCM_ImagePositionPatient, DCM_FrameOfReferenceUID,
                                 DCM_SharedFunctionalGroupsSequence};
    // Converted after the values have been set, as setting them again would put the elements back
    // under their own VR.
    for (const DcmTagKey& tag : unknown)
        writer.StoreAsUnknown(tag);
    const std::string path = folder.File("un.dcm");
    ASSERT_TRUE(writer.WriteFile(path));
    // Written as UN indeed: Modality's tag is followed by "UN".
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The bytes are (0008,0060) in little-endian order with the VR behind them. The explicit
    // length 6 is needed because of the zero bytes in the literal.
    EXPECT_NE(bytes.find(std::string("\x08\x00\x60\x00UN", 6)), std::string::npos);

    std::shared_ptr<QevDicomPreINFO> header;
    DicomFileGroups groups;
    ASSERT_TRUE(PreLoadFile(path, header, groups));
    EXPECT_EQ(header->GetSeriesInstanceUID(), series.c_str());
    EXPECT_EQ(header->GetPatientID(), "P-9");

    std::shared_ptr<QevDicomImage> image;
    ASSERT_TRUE(LoadFile(header, image, groups));
    EXPECT_EQ(image->GetSeriesInstanceUID(), series.c_str());
    EXPECT_EQ(image->GetModality(), "MR");
    EXPECT_EQ(image->GetFrameOfReferenceUID(), "1.2.3.4");
    // Rows is a binary 16-bit number, so reading it as text would not give 4.
    EXPECT_EQ(image->GetRows(), 4);
    EXPECT_DOUBLE_EQ(image->GetRescaleSlope(), 2.0);
    EXPECT_DOUBLE_EQ(image->GetRescaleIntercept(), -5.0);
    EXPECT_DOUBLE_EQ(image->GetImagePosition().x, 1.5);
    EXPECT_DOUBLE_EQ(image->GetImagePosition().z, 30.0);
    double row = 0.0, column = 0.0;
    // The spacing is found nowhere but inside the shared functional groups, so that sequence has
    // to be parsed although the file calls it UN.
    image->GetPixelSpacing(row, column);
    EXPECT_DOUBLE_EQ(row, 0.5);
    EXPECT_DOUBLE_EQ(column, 0.25);
    ASSERT_NE(image->GetNextFrame(), nullptr);
    // The second frame starts at sample 16 of the ramp, which holds the value 16. This also shows
    // that Rows was understood when the frame size was computed.
    EXPECT_EQ(reinterpret_cast<const std::uint16_t*>(image->GetNextFrame()->GetPixelData())[0], 16);
    std::string text;
    // The tag list's text goes through another getter, which has to see the dictionary VR as well.
    ASSERT_TRUE(image->GetTagValueAsString(0x0008, 0x0060, text));
    EXPECT_EQ(text, "MR");
    ASSERT_TRUE(image->GetTagValueAsString(0x0028, 0x0010, text));
    EXPECT_EQ(text, "4");
}

// A system that knew no patient module stored its texts as UN, padded with NUL as it pads UIDs:
// read back with their own VR, they lose the padding as any text of that VR does.
TEST_F(DicomFileReading, TextsStoredAsUnknownLoseTrailingNulsAndBlanks)
{
    DicomTestWriter writer;
    writer.SetImage(4, 4).SetPixels16(Ramp(16)).Set(DCM_Modality, "CT");
    // Replaces an element by one that holds the given bytes under the VR UN. They go in as a byte
    // array because the string setters could pad or cut them. After the insert the dataset owns
    // the element, so it is not deleted here.
    const auto unknown = [&writer](const DcmTagKey& tag, const std::string& value) {
        writer.Remove(tag);
        auto* element = new DcmOtherByteOtherWord(DcmTag(tag, EVR_UN));
        element->putUint8Array(reinterpret_cast<const Uint8*>(value.data()), static_cast<unsigned long>(value.size()));
        writer.Dataset().insert(element, OFTrue);
    };
    // The lengths are written out so that the zero bytes belong to the value: 15 letters and one
    // NUL make 16. The next ones end in a blank and a NUL, in two NULs, and in no padding at all,
    // the last being the value that must come back unchanged.
    unknown(DCM_PatientName, std::string("ASSURANCETOURIX\0", 16));
    unknown(DCM_PatientID, std::string("ID-7 \0", 6));
    unknown(DCM_StudyDescription, std::string("Head\0\0", 6));
    unknown(DCM_PatientAge, std::string("045Y", 4));
    const std::string path = folder.File("un-nul.dcm");
    ASSERT_TRUE(writer.WriteFile(path));
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // If the writer had stored the name as PN, the rest would pass without testing anything, so
    // the VR in the file is checked first.
    ASSERT_NE(bytes.find(std::string("\x10\x00\x10\x00UN", 6)), std::string::npos) << "written as UN";

    std::shared_ptr<QevDicomPreINFO> header;
    DicomFileGroups groups;
    ASSERT_TRUE(PreLoadFile(path, header, groups));
    // The pre-read cleans the text on its own account, before any full load has happened.
    EXPECT_EQ(header->GetPatientID(), "ID-7");
    std::shared_ptr<QevDicomImage> image;
    ASSERT_TRUE(LoadFile(header, image, groups));
    EXPECT_EQ(image->GetPatientName(), "ASSURANCETOURIX");
    EXPECT_EQ(image->GetPatientID(), "ID-7");
    EXPECT_EQ(image->GetStudyDescription(), "Head");
    std::string text;
    // The text for the tag list has to lose its padding like the value of the image's own getter.
    ASSERT_TRUE(image->GetTagValueAsString(0x0010, 0x0010, text));
    EXPECT_EQ(text, "ASSURANCETOURIX");
    ASSERT_TRUE(image->GetTagValueAsString(0x0010, 0x1010, text));
    EXPECT_EQ(text, "045Y");
}

TEST_F(DicomFileReading, MetaHeaderWithoutTransferSyntaxIsDetected)
{
    DicomTestWriter writer;
    writer.SetImage(4, 4).SetPixels16(Ramp(16, 3));
    const std::string path = folder.File("nots.dcm");
    ASSERT_TRUE(writer.WriteFile(path, EXS_LittleEndianImplicit));
    // Blank the UID's value in place: the tag stays, but no syntax is recognised.
    std::vector<unsigned char> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The UID of implicit VR little endian, the syntax the file was written with. Its first
    // occurrence is the transfer syntax element in the meta header.
    const std::string uid = "1.2.840.10008.1.2";
    auto it = std::search(bytes.begin(), bytes.end(), uid.begin(), uid.end());
    ASSERT_NE(it, bytes.end());
    // Filled over the same 17 characters, so the element's length and the group length stay right
    // and the meta header still parses.
    std::fill(it, it + static_cast<long>(uid.size()), '9');
    WriteBytes(path, bytes);

    std::shared_ptr<QevDicomImage> image;
    std::shared_ptr<QevDicomPreINFO> header;
    ASSERT_TRUE(Load(path, image, &header));
    // -1 means that the meta header named no known syntax; the header keeps this value even though
    // the dataset could be read.
    EXPECT_EQ(header->GetTransferSyntax(), -1);
    ASSERT_NE(image->GetPixelData(), nullptr);
    // Sample 5 of a ramp with step 3 is 15. Getting it shows that the encoding was worked out from
    // the dataset, as the UID no longer tells it.
    EXPECT_EQ(reinterpret_cast<const std::uint16_t*>(image->GetPixelData())[5], 15);
}

TEST_F(DicomFileReading, PresentationStateRefusedWithOneLogLine)
{
    DicomTestWriter writer;
    // Both the modality and the SOP class say presentation state, and the dataset is otherwise a
    // complete one from the writer.
    writer.Set(DCM_Modality, "PR").Set(DCM_SOPClassUID, UID_GrayscaleSoftcopyPresentationStateStorage);
    const std::string path = folder.File("pr.dcm");
    ASSERT_TRUE(writer.WriteFile(path));
    KastorinTest::LogCapture log;
    std::shared_ptr<QevDicomPreINFO> header;
    DicomFileGroups groups;
    EXPECT_FALSE(PreLoadFile(path, header, groups));
    EXPECT_EQ(log.Matching(" is PR Modality File").size(), 1u);
    std::shared_ptr<QevDicomImage> image;
    EXPECT_FALSE(Load(path, image));
    // The capture keeps the earlier lines, so the second reading brings the count to two, one per
    // reading.
    const auto lines = log.Matching(" is PR Modality File");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], path + " is PR Modality File");
    EXPECT_EQ(image, nullptr);
}

TEST_F(DicomFileReading, MultiFrameFileGivesChainOfFrames)
{
    DicomTestWriter writer;
    // 3 x 2 samples and 10 frames: the ramp goes from 0 to 59, and frame 4 starts at 24.
    writer.SetImage(3, 2, 16, false, 1, 10).FillRamp();
    const std::string path = folder.File("mf.dcm");
    ASSERT_TRUE(writer.WriteFile(path));
    std::shared_ptr<QevDicomImage> image;
    ASSERT_TRUE(Load(path, image));
    int index = 0;
    for (auto frame = image; frame; frame = frame->GetNextFrame(), ++index)
    {
        EXPECT_EQ(frame->GetFrameIndex(), index);
        // Frames are numbered from 1 for the viewer while their index starts at 0.
        EXPECT_EQ(frame->GetInstanceNumber(), index + 1);
        ASSERT_NE(frame->GetPixelData(), nullptr);
        EXPECT_EQ(reinterpret_cast<const std::uint16_t*>(frame->GetPixelData())[0], index * 6);
        // The frames share the dataset of the first one; none of them has a copy.
        EXPECT_EQ(frame->GetDataset(), image->GetDataset());
    }
    EXPECT_EQ(index, 10);
}

// An enhanced object of 2 x 3 frames: spacing and orientation shared, frame k at z = 2.5 k with
// window centre 100 + k; pixels a ramp, frame k starting at 6 k.
DicomTestWriter EnhancedFrames(int frames)
{
    DicomTestWriter writer;
    writer.SetImage(2, 3, 16, false, 1, frames).FillRamp();
    DcmDataset& ds = writer.Dataset();
    // One item holds what is common to all frames. Spacing and orientation go here and are not
    // repeated in the per-frame items.
    DcmItem* shared = AppendItem(ds, DCM_SharedFunctionalGroupsSequence);
    AppendItem(*shared, DCM_PixelMeasuresSequence)->putAndInsertString(DCM_PixelSpacing, "0.5\\0.25");
    AppendItem(*shared, DCM_PlaneOrientationSequence)
        ->putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
    for (int k = 0; k < frames; ++k)
    {
        // Items are matched to frames by position, so exactly one is appended per frame, in frame
        // order.
        DcmItem* perFrame = AppendItem(ds, DCM_PerFrameFunctionalGroupsSequence);
        AppendItem(*perFrame, DCM_PlanePositionSequence)
            ->putAndInsertString(DCM_ImagePositionPatient, ("0\\0\\" + std::to_string(2.5 * k)).c_str());
        DcmItem* voi = AppendItem(*perFrame, DCM_FrameVOILUTSequence);
        voi->putAndInsertString(DCM_WindowCenter, std::to_string(100 + k).c_str());
        voi->putAndInsertString(DCM_WindowWidth, "500");
    }
    return writer;
}

// Bytes currently allocated, signed so that a difference may be negative. With the address
// sanitizer, malloc is replaced and its own counter has to be asked. Otherwise both fields are
// needed, because glibc counts large blocks taken straight from the system in hblkhd and not in
// uordblks.
std::int64_t HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
#endif
}

TEST_F(DicomFileReading, FramesMadeOnDemandTakeTheirOwnPixelsAndFunctionalGroups)
{
    const int frames = 40;
    const std::string path = folder.File("enhanced.dcm");
    ASSERT_TRUE(EnhancedFrames(frames).WriteFile(path, EXS_DeflatedLittleEndianExplicit));
    auto series = std::make_shared<QevDicomSeries>();
    {
        // The image pointer goes at the end of the braces, so from there on the series alone keeps
        // the file's data alive.
        std::shared_ptr<QevDicomImage> image;
        ASSERT_TRUE(Load(path, image));
        series->AddImage(image);
    }
    // One AddImage of one file makes the series count 40 images, one per frame.
    ASSERT_EQ(series->GetImageCount(), frames);
    // Last frame first: no record is made by walking from the one before.
    for (int k = frames - 1; k >= 0; --k)
    {
        const auto frame = series->GetImage(k);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->GetFrameIndex(), k);
        EXPECT_EQ(frame->GetInstanceNumber(), k + 1);
        // A frame made on demand has to be linked to the series like an image that was added to
        // it.
        EXPECT_EQ(frame->GetSeries(), series);
        ASSERT_NE(frame->GetPixelData(), nullptr);
        // Index 5 is the last sample of a 2 x 3 frame, so for k = 39 the value is 239. Checking
        // the end of the frame catches a wrong frame size as well as a wrong start.
        EXPECT_EQ(reinterpret_cast<const std::uint16_t*>(frame->GetPixelData())[5], 6 * k + 5);
        // Position and window come from the frame's own item, while spacing and orientation come
        // from the shared one: frame 39 lies at z = 97.5 with window centre 139.
        EXPECT_DOUBLE_EQ(frame->GetImagePosition().z, 2.5 * k);
        double row = 0.0;
        double column = 0.0;
        frame->GetPixelSpacing(row, column);
        EXPECT_DOUBLE_EQ(row, 0.5);
        EXPECT_DOUBLE_EQ(column, 0.25);
        EXPECT_TRUE(frame->HasImageOrientation());
        double width = 0.0;
        double center = 0.0;
        frame->GetDefaultWindow(width, center);
        EXPECT_DOUBLE_EQ(center, 100.0 + k);
        EXPECT_DOUBLE_EQ(width, 500.0);
        std::string text;
        // The tag's text follows the frame too: a value taken from another frame's item would give
        // that frame's window centre.
        EXPECT_TRUE(frame->GetTagValueAsString(0x0028, 0x1050, text));
        EXPECT_EQ(text, std::to_string(100 + k));
        // The reverse lookup has to work for a frame object that was made just now and is not kept
        // in a list of images.
        EXPECT_EQ(series->IndexOfImage(frame), k);
    }
}

TEST_F(DicomFileReading, AFrameOfALargeFileCostsAFewBytesUntilShown)
{
    // Frames of a single byte make the pixel data negligible, so what is measured is the cost per
    // frame of the reader's and the series' own records.
    const int frames = 100000;
    DicomTestWriter writer;
    writer.SetImage(1, 1, 8, false, 1, frames).FillRamp(); // frame k holds k mod 256
    const std::string path = folder.File("frames.dcm");
    ASSERT_TRUE(writer.WriteFile(path, EXS_DeflatedLittleEndianExplicit));

    // Taken after writing, but the writer is still alive at both measurements, so its memory
    // cancels out of the difference.
    const std::int64_t before = HeapInUse();
    auto series = std::make_shared<QevDicomSeries>();
    {
        std::shared_ptr<QevDicomImage> image;
        ASSERT_TRUE(Load(path, image));
        series->AddImage(image);
    }
    ASSERT_EQ(series->GetImageCount(), frames);
    // Taken when the local image pointer is gone, so this is what the series alone holds.
    const std::int64_t loaded = HeapInUse();
    // The file's dataset (its pixels included) and a few words per frame of the list; a record of
    // its own per frame, attributes and all, would take more than a kilobyte each.
    EXPECT_LT(loaded - before, std::int64_t(frames) * 64 + 256 * 1024)
        << (loaded - before) / frames << " bytes a frame";

    // Frames shown one after the other and let go leave nothing behind.
    for (int k = 0; k < 20000; ++k)
    {
        const auto frame = series->GetImage(k * 5);
        ASSERT_NE(frame, nullptr);
        // The ramp is stored in 8 bits, so frame 300 holds 300 - 256 = 44.
        ASSERT_EQ(frame->GetPixelData()[0], (k * 5) % 256);
    }
    EXPECT_LT(HeapInUse() - loaded, 64 * 1024);
}

TEST_F(DicomFileReading, ReadingTheFramesOfAFileEndsWhenStopIsRequested)
{
    // Enough frames for the reader to ask about stopping many times on its way.
    const int frames = 3000;
    const std::string path = folder.File("enhanced.dcm");
    ASSERT_TRUE(EnhancedFrames(frames).WriteFile(path));

    int asked = 0;
    auto header = std::make_shared<QevDicomPreINFO>(path);
    std::shared_ptr<QevDicomImage> image;
    DicomFileGroups groups;
    // Answers yes at the third question. A question after that would raise the count to 4, so the
    // count shows that reading ended at once, and the image shows that no half-read result is
    // handed out.
    EXPECT_FALSE(LoadFile(header, image, groups, true, [&asked] { return ++asked == 3; }));
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(asked, 3) << "asked between frames, not once more after stop";

    asked = 0;
    header = std::make_shared<QevDicomPreINFO>(path);
    // The counter goes up from 0, so the answer is never yes and the file is read to its end.
    ASSERT_TRUE(LoadFile(header, image, groups, true, [&asked] { return ++asked < 0; }));
    // 3000 / 256 is 11 in whole numbers, so asking once per 256 frames is enough. Asking more
    // rarely would delay a stop.
    EXPECT_GE(asked, frames / 256) << "asked all along the frames";
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetFrameCount(), frames);
}

TEST_F(DicomFileReading, FilesOfTwoGigabytesAreRefused)
{
    DicomTestWriter writer;
    writer.FillRamp();
    const std::string path = folder.File("big.dcm");
    ASSERT_TRUE(writer.WriteFile(path));
    std::error_code error;
    // 0x80000000 is 2147483648, one more than a signed 32-bit number can hold, and the header
    // gives file sizes in that type. Lengthening leaves the valid image at the start in place, so
    // the size is what makes the difference.
    std::filesystem::resize_file(path, 0x80000000ULL, error); // sparse
    // Not every file system can make such a file; the test then counts as skipped, not failed.
    if (error)
        GTEST_SKIP() << "cannot make a sparse file here";
    std::shared_ptr<QevDicomImage> image;
    EXPECT_FALSE(Load(path, image));
    std::shared_ptr<QevDicomPreINFO> header;
    DicomFileGroups groups;
    EXPECT_FALSE(PreLoadFile(path, header, groups));
}

// ---- DICOMDIR ----

class DicomDirReading : public DicomFileReading
{
protected:
    // Writes a complete small image at a path below the folder, so a record that refers to it is
    // not dropped for lack of a readable file.
    void MakeImageFile(const std::string& relative)
    {
        DicomTestWriter writer;
        writer.FillRamp();
        ASSERT_TRUE(writer.WriteFile(folder.File(relative)));
    }
};

// Traces which directory records are taken, how they are grouped by folder, and how the two
// reading functions report the result.
TEST_F(DicomDirReading, ImageRecordsBecomeFolderGroups)
{
    MakeImageFile("X/1");
    MakeImageFile("X/2");
    MakeImageFile("Y/1");
    MakeImageFile("X/3");
    MakeImageFile("Y/img4"); // written in lower case, referenced in upper case
    const std::string dicomDir = folder.File("DICOMDIR");
    // Backslashes separate the components of a file ID. Mixed in with the good records are one
    // whose file does not exist, one that names the DICOMDIR itself and one that is not an IMAGE
    // record; none of these may show up in the groups.
    ASSERT_TRUE(KastorinTest::WriteDicomDir(dicomDir, {{"PATIENT", ""},
                                                       {"STUDY", ""},
                                                       {"SERIES", ""},
                                                       {"IMAGE", "X\\1"},
                                                       {"IMAGE", "X\\2"},
                                                       {"SERIES", ""},
                                                       {"IMAGE", "Y\\1"},
                                                       {"IMAGE", "MISSING\\9"},
                                                       {"IMAGE", "DICOMDIR"},
                                                       {"PRIVATE", "X\\2"},
                                                       {"IMAGE", "X\\3"},
                                                       {"IMAGE", "Y\\IMG4"}}));
    // Consecutive images of one folder form a group. X/1 and X/2 stay together, Y/1 starts the
    // second, X/3 the third although folder X was seen before, and Y/img4 the fourth, under the
    // spelling it has on disk and not the one in the record.
    const std::string root = folder.Path();
    const DicomFileGroups expected = {{root + "X/1", root + "X/2"}, {root + "Y/1"}, {root + "X/3"}, {root + "Y/img4"}};

    std::shared_ptr<QevDicomPreINFO> header;
    // Holds an entry from before, so the test can tell appending from replacing.
    DicomFileGroups groups = {{"earlier"}};
    ASSERT_TRUE(PreLoadFile(dicomDir, header, groups));
    // A DICOMDIR gives groups and no header; a caller tells the two results of a successful
    // pre-read apart by that.
    EXPECT_EQ(header, nullptr);
    ASSERT_EQ(groups.size(), 5u); // appended, never cleared
    EXPECT_EQ(DicomFileGroups(groups.begin() + 1, groups.end()), expected);

    auto pathOnly = std::make_shared<QevDicomPreINFO>(dicomDir);
    auto kept = pathOnly;
    std::shared_ptr<QevDicomImage> image;
    DicomFileGroups loaded;
    // Success without an image: for a DICOMDIR the return value means that groups were found, so
    // the image pointer has to be checked separately.
    ASSERT_TRUE(LoadFile(pathOnly, image, loaded));
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(pathOnly, kept);
    EXPECT_EQ(loaded, expected);

    DicomFileGroups none;
    // The last argument switches the expansion off, so files named by one DICOMDIR cannot lead on
    // to another one and into an endless chain.
    EXPECT_FALSE(PreLoadFile(dicomDir, header, none, false)); // a DICOMDIR inside a DICOMDIR group
    EXPECT_TRUE(none.empty());
}

TEST_F(DicomDirReading, NothingResolvableGivesNoGroup)
{
    const std::string dicomDir = folder.File("DICOMDIR");
    // Neither image record can be used: one file does not exist and the other is the DICOMDIR
    // itself, which would otherwise send the reader back to where it started.
    ASSERT_TRUE(KastorinTest::WriteDicomDir(dicomDir, {{"PATIENT", ""}, {"IMAGE", "NOWHERE\\1"}, {"IMAGE", "DICOMDIR"}}));
    std::shared_ptr<QevDicomPreINFO> header;
    DicomFileGroups groups;
    EXPECT_FALSE(PreLoadFile(dicomDir, header, groups));
    EXPECT_TRUE(groups.empty());
    // Written over the first one with no records at all; this too counts as a failure, not as an
    // empty success.
    ASSERT_TRUE(KastorinTest::WriteDicomDir(dicomDir, {}));
    EXPECT_FALSE(PreLoadFile(dicomDir, header, groups));
}

// A DICOMDIR is held only while its paths are read: one larger than a file may take is read while
// what is left of the share of all holds it, and gives its count back.
TEST_F(DicomDirReading, ADicomDirLargerThanAFileMayTakeIsRead)
{
    MakeImageFile("X/1");
    std::vector<std::pair<std::string, std::string>> records = {{"PATIENT", ""}, {"STUDY", ""}, {"SERIES", ""}};
    // 300 records naming the same file make the dataset large without needing 300 files.
    records.insert(records.end(), 300, {"IMAGE", "X\\1"});
    const std::string dicomDir = folder.File("DICOMDIR");
    ASSERT_TRUE(KastorinTest::WriteDicomDir(dicomDir, records));
    PixelBudget& budget = PixelBudget::Instance();
    // What other images already count in the shared budget. It goes into the memory set below, and
    // the budget has to come back to it at the end.
    const std::uint64_t before = budget.HeldBytes();
    std::uint64_t held = 0; // what its dataset counts, as its refusal says
    {
        const KastorinTest::LogCapture log;
        // Its bytes may be read, its dataset not held.
        const KastorinTest::ProcessMemoryForTest little(4 * std::filesystem::file_size(dicomDir));
        auto pathOnly = std::make_shared<QevDicomPreINFO>(dicomDir);
        std::shared_ptr<QevDicomImage> image;
        DicomFileGroups groups;
        // The refused load is how the dataset's size is measured: the message it logs contains the
        // number needed to set up the real test.
        EXPECT_FALSE(LoadFile(pathOnly, image, groups));
        const std::vector<std::string> lines = log.Matching("Its dataset of ");
        ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(log.Messages());
        // 15 is the length of the searched words with their final blank, so the number starts
        // right there; stoull stops at the first character that is not a digit.
        held = std::stoull(lines[0].substr(lines[0].find("Its dataset of ") + 15));
    }
    const KastorinTest::ProcessMemoryForTest memory(2 * (before + held + held / 4));
    // Makes sure the test means something: the dataset really is larger than what a single file
    // may take under this setting.
    ASSERT_LT(budget.MostFileBytes(), held);
    auto pathOnly = std::make_shared<QevDicomPreINFO>(dicomDir);
    std::shared_ptr<QevDicomImage> image;
    DicomFileGroups groups;
    EXPECT_TRUE(LoadFile(pathOnly, image, groups));
    ASSERT_FALSE(groups.empty());
    EXPECT_EQ(groups[0].front(), folder.Path() + "X/1");
    // The groups hold nothing but paths, so once the load returns the dataset's share must have
    // been given back.
    EXPECT_EQ(budget.HeldBytes(), before);
}

// Shortening such a value as it reads, the toolkit throws from the middle of its reader and leaks
// what it had built (found by fuzzing): the file is refused before the toolkit reads it.
TEST_F(DicomDirReading, OverlongRecordTypeIsRefusedBeforeTheToolkitReads)
{
    MakeImageFile("IMG/IM1");
    const std::string dicomDir = folder.File("DICOMDIR");
    // The second type has 33 characters, 23 of them in the part after its last backslash, so
    // either way of counting exceeds 16. The first record is sound, which shows that the file is
    // refused as a whole and not just the one record.
    ASSERT_TRUE(KastorinTest::WriteDicomDir(
        dicomDir, {{"IMAGE", "IMG\\IM1"}, {"IMAGE\\\\B\\\\" + std::string(23, 'C'), "IMG\\IM1"}}));
    KastorinTest::LogCapture log;
    std::shared_ptr<QevDicomPreINFO> header;
    DicomFileGroups groups;
    EXPECT_FALSE(PreLoadFile(dicomDir, header, groups));
    auto pathOnly = std::make_shared<QevDicomPreINFO>(dicomDir);
    std::shared_ptr<QevDicomImage> image;
    EXPECT_FALSE(LoadFile(pathOnly, image, groups));
    EXPECT_TRUE(groups.empty());
    // One line per reading: the pre-read and the load each check for themselves.
    EXPECT_EQ(log.Matching("a directory record type longer than 16 characters; file not read").size(), 2u);
}

// A file ID is taken only as a path below the DICOMDIR's own folder. The layout: media/ holds the
// DICOMDIR and IMG/IM1 (patient ON-MEDIA), a link leading outside and one staying inside;
// BESIDE.dcm lies beside the media; the working folder cwd/ holds IMG/IM1 of another patient
// and IMG/ONLYCWD.
struct FileIdCase
{
    const char* name;
    const char* dicomDirFolder; // "media" or a link to it
    const char* fileId;         // {root} stands for the test's folder
    const char* taken;          // path below the DICOMDIR's folder; null when the record is refused
    const char* refusal;        // what the one log line says then
};

// Googletest finds this by argument lookup when it prints a parameter; without it, failures would
// show the raw bytes of the struct.
void PrintTo(const FileIdCase& c, std::ostream* out)
{
    *out << c.name;
}

// Builds a fresh copy of the layout for each file ID, with the working folder set to one that
// holds tempting names.
class DicomDirFileIds : public DicomDirReading, public ::testing::WithParamInterface<FileIdCase>
{
protected:
    void SetUp() override
    {
        // The base has to run first, since the patients' files below are written by the same
        // codec-aware writer.
        DicomDirReading::SetUp();
        // The patient IDs tell the files apart: any ID but ON-MEDIA means that a file outside the
        // media was read, even where the relative path is the same.
        WritePatient("media/IMG/IM1", "ON-MEDIA");
        WritePatient("BESIDE.dcm", "BESIDE");
        WritePatient("outside/IM1", "BESIDE");
        WritePatient("cwd/IMG/IM1", "IN-CWD");
        WritePatient("cwd/IMG/ONLYCWD", "IN-CWD");
        const std::string root = folder.Path();
        fs::create_directory_symlink(root + "outside", root + "media/OUT");
        fs::create_symlink(root + "BESIDE.dcm", root + "media/ESC");
        fs::create_directory_symlink(root + "media/IMG", root + "media/ALIAS");
        // A second name for the media folder. The link made next leads back into the media, but
        // through this second name, so comparing plain path text would not be enough in every
        // case.
        fs::create_directory_symlink(root + "media", root + "medialink");
        fs::create_directory_symlink(root + "medialink/IMG", root + "media/VIA");
        // Relative folders are tried from here no more: the working folder is never consulted.
        m_workingFolder = fs::current_path();
        // The working folder belongs to the whole process, so it is saved first and put back in
        // TearDown.
        fs::current_path(root + "cwd");
    }
    // Runs after a failed assertion as well, and before the fixture's folder member is destroyed,
    // so later tests do not start inside a folder that is gone.
    void TearDown() override { fs::current_path(m_workingFolder); }

    void WritePatient(const std::string& relative, const std::string& patientId)
    {
        DicomTestWriter writer;
        writer.Set(DCM_PatientID, patientId).FillRamp();
        ASSERT_TRUE(writer.WriteFile(folder.File(relative)));
    }

private:
    fs::path m_workingFolder;
};

TEST_P(DicomDirFileIds, ResolveOnlyBelowTheDicomDirsFolder)
{
    const FileIdCase& c = GetParam();
    const std::string dicomDirFolder = folder.Path() + c.dicomDirFolder + "/";
    const std::string dicomDir = dicomDirFolder + "DICOMDIR";
    std::string fileId = c.fileId;
    // The test's folder is not known when the table is built, so the mark is replaced here; 6 is
    // its length.
    if (fileId.rfind("{root}", 0) == 0)
        fileId.replace(0, 6, folder.Path());
    ASSERT_TRUE(KastorinTest::WriteDicomDir(dicomDir, {{"PATIENT", ""}, {"IMAGE", fileId}}));

    // Nothing outside is read, nor listed to look for a name.
    const std::string root = fs::path(folder.Path()).parent_path().string();
    // Started when the DICOMDIR is already written. The media folder itself is not among the
    // watched ones, so reading inside it is not reported, while opening it shows up as an entry of
    // the folder above.
    KastorinTest::OpenWatch watch;
    // These are the places a wrong resolution could reach: beside the media, the target of the
    // outward link, and the working folder with its IMG.
    for (const char* outside : {"", "/outside", "/cwd", "/cwd/IMG"})
        ASSERT_TRUE(watch.Watch(root + outside));
    KastorinTest::LogCapture log;
    std::shared_ptr<QevDicomPreINFO> header;
    DicomFileGroups groups;
    const bool expanded = PreLoadFile(dicomDir, header, groups);
    auto pathOnly = std::make_shared<QevDicomPreINFO>(dicomDir);
    std::shared_ptr<QevDicomImage> image;
    DicomFileGroups loaded;
    // Both ways of reading must agree on success as well as on the groups, refused records
    // included.
    EXPECT_EQ(LoadFile(pathOnly, image, loaded), expanded);
    EXPECT_EQ(loaded, groups);
    const std::vector<std::string> skipped = log.Matching("record skipped");
    // The only open allowed in the watched folders is that of the media folder itself, for
    // instance to list it when case is ignored.
    for (const std::string& opened : watch.Opened())
        EXPECT_EQ(opened, root + "/media") << "opened outside the media";

    if (!c.taken)
    {
        EXPECT_FALSE(expanded);
        EXPECT_TRUE(groups.empty());
        ASSERT_EQ(skipped.size(), 2u); // one line for each of the two readings
        // The reason is checked along with the count, so a record refused for another cause than
        // the intended one fails the test.
        EXPECT_NE(skipped[0].find(c.refusal), std::string::npos) << skipped[0];
        return;
    }
    EXPECT_TRUE(skipped.empty());
    ASSERT_TRUE(expanded);
    // The path is built on the DICOMDIR folder as the caller named it: through medialink it stays
    // medialink and is not replaced by the folder behind the link.
    ASSERT_EQ(groups, DicomFileGroups{{dicomDirFolder + c.taken}});
    std::shared_ptr<QevDicomPreINFO> takenHeader;
    DicomFileGroups none;
    // Reading the file that was found and checking its patient shows that the path leads to the
    // right file, not just to one with the right name.
    ASSERT_TRUE(PreLoadFile(groups[0][0], takenHeader, none));
    EXPECT_EQ(takenHeader->GetPatientID(), "ON-MEDIA");
}

// Parts of the three refusal messages: the file ID's text is unacceptable, no such file exists, or
// the file found lies elsewhere once links are followed.
constexpr const char* kNotBelow = "is not a path below the DICOMDIR's folder";
constexpr const char* kNotFound = "not found";
constexpr const char* kOutside = "leads outside the DICOMDIR's folder";

// The cases marked kNotBelow fail on their text alone: the one starting with a dot would lead to a
// file that exists on the media and is still refused. Those marked kOutside have a proper text and
// an existing target, so following the link is what reveals them.
INSTANTIATE_TEST_SUITE_P(Cases, DicomDirFileIds,
                         ::testing::Values(
                             // The working folder's IMG/IM1 is another patient's.
                             FileIdCase{"OnTheMedia", "media", "IMG\\IM1", "IMG/IM1", nullptr},
                             FileIdCase{"CaseIgnored", "media", "img\\Im1", "IMG/IM1", nullptr},
                             FileIdCase{"LinkStayingOnTheMedia", "media", "ALIAS\\IM1", "ALIAS/IM1", nullptr},
                             FileIdCase{"DicomDirFolderIsALink", "medialink", "IMG\\IM1", "IMG/IM1", nullptr},
                             // Read from its text alone: the path that names the DICOMDIR's folder.
                             FileIdCase{"AbsoluteLinkThroughTheFoldersLink", "medialink", "VIA\\IM1", "VIA/IM1",
                                        nullptr},
                             FileIdCase{"OnlyInTheWorkingFolder", "media", "IMG\\ONLYCWD", nullptr, kNotFound},
                             FileIdCase{"Parent", "media", "..\\BESIDE.dcm", nullptr, kNotBelow},
                             FileIdCase{"ParentInside", "media", "IMG\\..\\..\\BESIDE.dcm", nullptr, kNotBelow},
                             FileIdCase{"Dot", "media", ".\\IMG\\IM1", nullptr, kNotBelow},
                             FileIdCase{"EmptyComponent", "media", "IMG\\\\IM1", nullptr, kNotBelow},
                             FileIdCase{"LeadingBackslash", "media", "\\IMG\\IM1", nullptr, kNotBelow},
                             FileIdCase{"TrailingBackslash", "media", "IMG\\IM1\\", nullptr, kNotBelow},
                             FileIdCase{"AbsolutePath", "media", "{root}BESIDE.dcm", nullptr, kNotBelow},
                             FileIdCase{"Drive", "media", "C:\\IMG\\IM1", nullptr, kNotBelow},
                             FileIdCase{"DriveRelative", "media", "C:IMG\\IM1", nullptr, kNotBelow},
                             FileIdCase{"ControlCharacter", "media", "IMG\nIM1", nullptr, kNotBelow},
                             FileIdCase{"FolderLinkLeadingOutside", "media", "OUT\\IM1", nullptr, kOutside},
                             FileIdCase{"FolderLinkLeadingOutsideCaseIgnored", "media", "out\\im1", nullptr, kOutside},
                             FileIdCase{"FileLinkLeadingOutside", "media", "ESC", nullptr, kOutside}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- sequences nested beyond what the reader can follow ----

struct NestingCase
{
    const char* name;
    DcmTagKey placeholder; // where the nesting goes
    // Puts the nesting inside a directory record and names the file DICOMDIR, not into the dataset
    // of an image.
    bool dicomDir;
    int depth;
    // Depends on where the nesting lies: a pre-read looks no further than the series, so nesting
    // behind it is met by the load alone.
    bool preReadRefused;
    bool loadRefused;
};

class DeepNesting : public DicomFileReading, public ::testing::WithParamInterface<NestingCase>
{
};

TEST_P(DeepNesting, RefusedWithALogLineBeforeTheToolkitRecurses)
{
    const NestingCase& c = GetParam();
    DicomTestWriter writer;
    writer.SetImage(4, 4).SetPixels16(Ramp(16));
    DcmItem* host = &writer.Dataset();
    if (c.dicomDir)
    {
        // The item appended here becomes the host, so the deep sequence ends up within the record.
        writer.Dataset().findOrCreateSequenceItem(DCM_DirectoryRecordSequence, host, -2);
        host->putAndInsertString(DCM_DirectoryRecordType, "IMAGE");
        host->putAndInsertString(DCM_ReferencedFileID, "a.dcm");
        // Gives the record a file that exists, so the nesting is the reason for a refusal and not
        // a dead reference.
        ASSERT_TRUE(writer.WriteFile(folder.File("a.dcm")));
    }
    // An empty element marks the place; the nested sequences are put there in the written bytes,
    // without building them as toolkit objects.
    host->insertEmptyElement(c.placeholder);
    const std::vector<unsigned char> bytes = KastorinTest::WithNestedSequences(writer, c.placeholder, c.depth);
    ASSERT_FALSE(bytes.empty());
    const std::string path = folder.File(c.dicomDir ? "DICOMDIR" : "deep.dcm");
    WriteBytes(path, bytes);

    KastorinTest::LogCapture log;
    std::shared_ptr<QevDicomPreINFO> header;
    DicomFileGroups groups;
    // Not equal means that exactly one of the two holds: the reading succeeded or a refusal was
    // expected.
    EXPECT_NE(PreLoadFile(path, header, groups), c.preReadRefused);
    std::shared_ptr<QevDicomImage> image;
    DicomFileGroups loadedGroups;
    EXPECT_NE(Load(path, image), c.loadRefused);
    // A header exists where the pre-read accepted the file. Loading through it must check the
    // nesting again, because the pre-read did not look at the whole file.
    if (header)
    {
        std::shared_ptr<QevDicomImage> viaHeader;
        EXPECT_NE(LoadFile(header, viaHeader, loadedGroups), c.loadRefused);
    }
    std::shared_ptr<QevDicomImage> fromMemory;
    // A DICOMDIR gives no image from memory whatever its nesting, hence the second condition.
    EXPECT_NE(LoadFromMemory(bytes.data(), bytes.size(), fromMemory), c.loadRefused || c.dicomDir);
    // One line per refusing read: pre-read, load from the path, from the header, from memory.
    const std::size_t refusals = (c.preReadRefused ? 1 : 0) + (c.loadRefused ? (header ? 3 : 2) : 0);
    // For InBody the pre-read passes and three loads refuse, so 3 lines; for InHeader the pre-read
    // refuses and no header exists, so 1 + 2 = 3; at the limit there are none.
    EXPECT_EQ(log.Matching("nest deeper than").size(), refusals);
}

// Referenced Image Sequence, group 0008, comes before the series UID in group 0020, and Request
// Attributes Sequence, group 0040, after it. The last two cases mark the limit from both sides:
// kMaxDepth is still read and one level more is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeepNesting,
    ::testing::Values(NestingCase{"InHeader", DCM_ReferencedImageSequence, false, 100000, true, true},
                      NestingCase{"InBody", DCM_RequestAttributesSequence, false, 100000, false, true},
                      NestingCase{"InDicomDirRecord", DCM_ReferencedImageSequence, true, 100000, true, true},
                      NestingCase{"JustPastTheLimit", DCM_RequestAttributesSequence, false,
                                  SequenceNesting::kMaxDepth + 1, false, true},
                      NestingCase{"AtTheLimitRead", DCM_ReferencedImageSequence, false, SequenceNesting::kMaxDepth,
                                  false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DicomFileReading, AValueDeclaringMoreBytesThanTheFileHoldsIsRefusedBeforeAnythingIsReserved)
{
    // 800 MB declared by an element in the middle of a file of a few hundred bytes: the toolkit
    // would reserve that much before finding the bytes missing.
    DicomTestWriter writer;
    writer.SetImage(4, 4).SetPixels16(Ramp(16));
    // Four bytes that make the element easy to find in the written file, so its length field can
    // be patched in place.
    const Uint8 marker[4] = {0xCA, 0xFE, 0xBA, 0xBE};
    writer.Dataset().putAndInsertUint8Array(DcmTag(0x0009, 0x1010, EVR_OB), marker, 4);
    std::vector<unsigned char> bytes = writer.WriteMemory();
    // The element as written in explicit VR little endian: tag (0009,1010), OB, two reserved
    // bytes, the length 4 and the four marker bytes.
    const std::vector<unsigned char> header{0x09, 0x00, 0x10, 0x10, 'O',  'B',  0x00, 0x00,
                                            0x04, 0x00, 0x00, 0x00, 0xCA, 0xFE, 0xBA, 0xBE};
    const auto at = std::search(bytes.begin(), bytes.end(), header.begin(), header.end());
    ASSERT_NE(at, bytes.end());
    const std::uint32_t declared = 800u * 1000u * 1000u;
    // The length field starts 8 bytes into the element, after tag, VR and reserved bytes. Only
    // these 4 bytes change, so the file keeps its real size.
    std::memcpy(&*(at + 8), &declared, 4);
    const std::string path = folder.File("liar.dcm");
    WriteBytes(path, bytes);

    // The same deflated: the walks learn where its data ends only as they inflate it.
    const auto metaEnd = [](const std::vector<unsigned char>& file) {
        // The dataset starts at 144 plus the group length: 128 bytes of preamble, 4 of DICM and 12
        // for the group length element, whose little-endian value lies at bytes 140 to 143 and
        // counts what follows it.
        return std::size_t(144) + (file[140] | file[141] << 8 | file[142] << 16 | std::size_t(file[143]) << 24);
    };
    // Keeps just the meta header of this file, which names the deflated syntax; its dataset is cut
    // off and replaced by the patched one, compressed here.
    std::vector<unsigned char> deflated = writer.WriteMemory(EXS_DeflatedLittleEndianExplicit);
    deflated.resize(metaEnd(deflated));
    const std::vector<unsigned char> compressed =
        KastorinTest::RawDeflate(std::vector<unsigned char>(bytes.begin() + long(metaEnd(bytes)), bytes.end()));
    deflated.insert(deflated.end(), compressed.begin(), compressed.end());
    const std::string deflatedPath = folder.File("deflated_liar.dcm");
    WriteBytes(deflatedPath, deflated);

    KastorinTest::LogCapture log;
    for (const std::string& file : {path, deflatedPath})
    {
        std::shared_ptr<QevDicomPreINFO> header0;
        DicomFileGroups groups;
        EXPECT_FALSE(PreLoadFile(file, header0, groups)) << file; // the element lies before the series
        std::shared_ptr<QevDicomImage> image;
        EXPECT_FALSE(Load(file, image)) << file;
    }
    std::shared_ptr<QevDicomImage> image;
    // From memory there is no file size to compare with, so the size of the buffer has to serve as
    // the limit.
    EXPECT_FALSE(LoadFromMemory(bytes.data(), bytes.size(), image));
    EXPECT_FALSE(LoadFromMemory(deflated.data(), deflated.size(), image));
    // Two files read in two ways make four lines, and the two loads from memory make six.
    EXPECT_EQ(log.Matching("declares more bytes than the file holds").size(), 6u);
}

TEST_F(DicomFileReading, ElementsOutOfTagOrderByTheThousandAreRefusedAFewAreRead)
{
    // Copies of Modality after Pixel Data: each one the toolkit would parse, warn about as a
    // repeat and drop. A few come from careless writers; a file deflated from a few kilobytes
    // can hold a million, costing seconds and as many log lines.
    const auto withRepeats = [](int copies) {
        DicomTestWriter writer;
        writer.SetImage(4, 4).SetPixels16(Ramp(16));
        std::vector<unsigned char> bytes = writer.WriteMemory();
        // A complete element of 10 bytes: tag (0008,0060), VR CS, length 2 and the text OT.
        // Appended after the pixels, its tag is lower than the one before and thus out of order.
        const unsigned char modality[10] = {0x08, 0x00, 0x60, 0x00, 'C', 'S', 0x02, 0x00, 'O', 'T'};
        for (int i = 0; i < copies; ++i)
            bytes.insert(bytes.end(), modality, modality + sizeof(modality));
        return bytes;
    };
    struct Case
    {
        int copies;
        bool refused;
    };
    // The limit is tested on both sides: kMaxOutOfOrder copies are still read, one more is
    // refused.
    for (const Case c : {Case{100, false}, Case{SequenceNesting::kMaxOutOfOrder, false},
                         Case{SequenceNesting::kMaxOutOfOrder + 1, true}})
    {
        const std::vector<unsigned char> bytes = withRepeats(c.copies);
        const std::string path = folder.File("repeats" + std::to_string(c.copies) + ".dcm");
        WriteBytes(path, bytes);
        KastorinTest::LogCapture log;
        std::shared_ptr<QevDicomPreINFO> header;
        DicomFileGroups groups;
        EXPECT_TRUE(PreLoadFile(path, header, groups)) << c.copies; // the repeats lie past the series
        std::shared_ptr<QevDicomImage> image;
        EXPECT_NE(Load(path, image), c.refused) << c.copies;
        EXPECT_NE(LoadFromMemory(bytes.data(), bytes.size(), image), c.refused) << c.copies;
        // Two lines in the refused case, for the load from the path and the one from memory; the
        // pre-read ends before it meets the repeats.
        EXPECT_EQ(log.Matching("elements out of tag order; file not read").size(), c.refused ? 2u : 0u) << c.copies;
    }
}

// ---- bad input ----

enum class Outcome
{
    // The load returns false and gives no image.
    Skipped,
    // The load succeeds, but the image has no pixels and no further frames.
    NoPixels,
    Pixels
};

struct BadInput
{
    const char* name;
    // Changes the intact 16 x 16 image before it is written. A plain function pointer is enough
    // because the lambdas in the table capture nothing.
    void (*prepare)(DicomTestWriter&);
    // A positive value is the number of bytes kept from the start of the file.
    long truncateTo; // < 0: bytes to cut from the end; 0: none
    Outcome expected;
};

class BadInputTable : public DicomFileReading, public ::testing::WithParamInterface<BadInput>
{
};

TEST_P(BadInputTable, NeverCrashesNorReadsOutOfBounds)
{
    DicomTestWriter writer;
    // The starting point for every case: one frame of 256 samples in 16 bits, 512 bytes of pixels.
    // The table's expectations follow from comparing declared sizes with these 512 bytes.
    writer.SetImage(16, 16).FillRamp(3).Set(DCM_PixelSpacing, "0.5\\0.5");
    GetParam().prepare(writer);
    std::vector<unsigned char> bytes = writer.WriteMemory();
    ASSERT_FALSE(bytes.empty());
    const long cut = GetParam().truncateTo;
    if (cut < 0)
        bytes.resize(bytes.size() - static_cast<std::size_t>(-cut));
    else if (cut > 0)
        bytes.resize(static_cast<std::size_t>(cut));
    const std::string path = folder.File("bad.dcm");
    WriteBytes(path, bytes);

    std::shared_ptr<QevDicomImage> image;
    const bool loaded = Load(path, image);
    std::shared_ptr<QevDicomPreINFO> header;
    DicomFileGroups groups;
    // The result is not checked, since a file with damaged pixels may still have a readable
    // header.
    PreLoadFile(path, header, groups); // must not crash either
    switch (GetParam().expected)
    {
    case Outcome::Skipped:
        EXPECT_FALSE(loaded);
        // There is no image to examine, so the checks below are left out.
        return;
    case Outcome::NoPixels:
        ASSERT_TRUE(loaded);
        EXPECT_EQ(image->GetPixelData(), nullptr);
        EXPECT_EQ(image->GetNextFrame(), nullptr);
        break;
    case Outcome::Pixels:
        ASSERT_TRUE(loaded);
        ASSERT_NE(image->GetPixelData(), nullptr);
        break;
    }
    // Spacings of zero or 1e308 and an orientation of zeros could bring infinities or NaN into the
    // matrices; the reader must end up with finite numbers in every case.
    for (double v : image->GetImageMatrix().m)
        EXPECT_TRUE(std::isfinite(v));
    for (double v : image->GetPixelToPatientMatrix().m)
        EXPECT_TRUE(std::isfinite(v));
    // The whole frame the readers use is inside the parsed value (ASan checks the read).
    if (const unsigned char* pixels = image->GetPixelData())
    {
        // Computed from the image's own getters, as a reader would do it: 16 x 16 x 1 x 16 / 8 =
        // 512 for the intact file. The multiplication comes before the division by 8 so that
        // nothing is rounded away early.
        const std::size_t bytesOfFrame = static_cast<std::size_t>(image->GetRows()) * image->GetColumns() *
                                         image->GetSamplesPerPixel() * image->GetBitsAllocated() / 8;
        // Volatile keeps the compiler from dropping a loop whose sum is not used, and with it the
        // reads that are to be checked.
        volatile unsigned sum = 0;
        for (std::size_t i = 0; i < bytesOfFrame; ++i)
            sum = sum + pixels[i];
    }
}

// The size decides: 255 samples are 510 bytes, short of 512; 3 frames or 3 samples per pixel need
// 1536; 8 bits need 256 and fit. A frame count of 0 or -3 still leaves the one stored frame
// readable. Odd geometry or a short overlay does not cost the image its pixels.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputTable,
    ::testing::Values(
        BadInput{"Intact", [](DicomTestWriter&) {}, 0, Outcome::Pixels},
        BadInput{"TruncatedInPixelData", [](DicomTestWriter&) {}, -100, Outcome::NoPixels},
        BadInput{"TruncatedInMetaHeader", [](DicomTestWriter&) {}, 150, Outcome::Skipped},
        BadInput{"TruncatedBeforeDicm", [](DicomTestWriter&) {}, 131, Outcome::Skipped},
        BadInput{"PixelDataShort", [](DicomTestWriter& w) { w.SetPixels16(std::vector<std::uint16_t>(255)); }, 0,
                 Outcome::NoPixels},
        BadInput{"PixelDataMissing", [](DicomTestWriter& w) { w.Remove(DCM_PixelData); }, 0, Outcome::NoPixels},
        BadInput{"FramesZero", [](DicomTestWriter& w) { w.Set(DCM_NumberOfFrames, "0"); }, 0, Outcome::Pixels},
        BadInput{"FramesZeroEmptyPixelData",
                 [](DicomTestWriter& w) { w.Set(DCM_NumberOfFrames, "0").SetPixels16({}); }, 0, Outcome::NoPixels},
        BadInput{"FramesNegative", [](DicomTestWriter& w) { w.Set(DCM_NumberOfFrames, "-3"); }, 0, Outcome::Pixels},
        BadInput{"FramesAbsurd", [](DicomTestWriter& w) { w.Set(DCM_NumberOfFrames, "2147483647"); }, 0,
                 Outcome::NoPixels},
        // 2^23 frames of 512 bytes: exactly 2^32 bytes, which a 32-bit size reads as 0.
        BadInput{"FramesSizeWrapsThirtyTwoBits", [](DicomTestWriter& w) { w.Set(DCM_NumberOfFrames, "8388608"); }, 0,
                 Outcome::NoPixels},
        BadInput{"FramesMoreThanData", [](DicomTestWriter& w) { w.Set(DCM_NumberOfFrames, "3"); }, 0,
                 Outcome::NoPixels},
        BadInput{"RowsZero", [](DicomTestWriter& w) { w.SetUint16(DCM_Rows, 0); }, 0, Outcome::NoPixels},
        BadInput{"ColumnsZero", [](DicomTestWriter& w) { w.SetUint16(DCM_Columns, 0); }, 0, Outcome::NoPixels},
        BadInput{"Rows65535TinyData", [](DicomTestWriter& w) { w.SetUint16(DCM_Rows, 65535).SetUint16(DCM_Columns, 65535); },
                 0, Outcome::NoPixels},
        BadInput{"RowsColumnsMissing", [](DicomTestWriter& w) { w.Remove(DCM_Rows).Remove(DCM_Columns); }, 0,
                 Outcome::NoPixels},
        BadInput{"BitsAllocatedZero", [](DicomTestWriter& w) { w.SetUint16(DCM_BitsAllocated, 0); }, 0,
                 Outcome::NoPixels},
        BadInput{"BitsAllocated12", [](DicomTestWriter& w) { w.SetUint16(DCM_BitsAllocated, 12); }, 0,
                 Outcome::NoPixels},
        BadInput{"BitsAllocated32", [](DicomTestWriter& w) { w.SetUint16(DCM_BitsAllocated, 32); }, 0,
                 Outcome::NoPixels},
        BadInput{"BitsAllocated8", [](DicomTestWriter& w) { w.SetUint16(DCM_BitsAllocated, 8); }, 0, Outcome::Pixels},
        BadInput{"SamplesZero", [](DicomTestWriter& w) { w.SetUint16(DCM_SamplesPerPixel, 0); }, 0,
                 Outcome::NoPixels},
        BadInput{"SamplesThreeShortData", [](DicomTestWriter& w) { w.SetUint16(DCM_SamplesPerPixel, 3); }, 0,
                 Outcome::NoPixels},
        BadInput{"SpacingZero", [](DicomTestWriter& w) { w.Set(DCM_PixelSpacing, "0\\0"); }, 0, Outcome::Pixels},
        BadInput{"SpacingOneZero", [](DicomTestWriter& w) { w.Set(DCM_PixelSpacing, "0\\1"); }, 0, Outcome::Pixels},
        BadInput{"SpacingNegative", [](DicomTestWriter& w) { w.Set(DCM_PixelSpacing, "-0.5\\-0.5"); }, 0,
                 Outcome::Pixels},
        BadInput{"SpacingAbsurd", [](DicomTestWriter& w) { w.Set(DCM_PixelSpacing, "1e308\\1e308"); }, 0,
                 Outcome::Pixels},
        BadInput{"OrientationDegenerate", [](DicomTestWriter& w) { w.Set(DCM_ImageOrientationPatient, "0\\0\\0\\0\\0\\0"); },
                 0, Outcome::Pixels},
        BadInput{"AttributesMissing",
                 [](DicomTestWriter& w) {
                     // Without samples per pixel, bits allocated and the rest, the reader has to
                     // fall back on values of its own, and these must not describe more than the
                     // 512 bytes present, as the walk over the frame shows.
                     for (const DcmTagKey& tag : {DCM_SOPInstanceUID, DCM_SeriesInstanceUID, DCM_StudyInstanceUID,
                                                  DCM_PatientID, DCM_Modality, DCM_PhotometricInterpretation,
                                                  DCM_SamplesPerPixel, DCM_BitsAllocated, DCM_PixelRepresentation})
                         w.Remove(tag);
                 },
                 0, Outcome::Pixels},
        BadInput{"OverlayShorterThanPlane",
                 [](DicomTestWriter& w) {
                     // An overlay of 512 x 512 points at one bit each would need 32768 bytes; the
                     // data set below has 2 words, 4 bytes.
                     w.SetUint16(DcmTagKey(0x6000, 0x0010), 512).SetUint16(DcmTagKey(0x6000, 0x0011), 512);
                     const Uint16 bits[2] = {1, 0};
                     w.Dataset().putAndInsertUint16Array(DcmTagKey(0x6000, 0x3000), bits, 2);
                 },
                 0, Outcome::Pixels}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DicomFileReading, NonDicomAndEmptyFilesAreSkipped)
{
    WriteBytes(folder.File("empty"), {});
    // Long enough to have a byte 128, so this file fails on the letters found there and not on its
    // length.
    std::vector<unsigned char> text(4000, 'a');
    WriteBytes(folder.File("text.txt"), text);
    std::shared_ptr<QevDicomImage> image;
    EXPECT_FALSE(Load(folder.File("empty"), image));
    EXPECT_FALSE(Load(folder.File("text.txt"), image));
    EXPECT_FALSE(Load(folder.File("does-not-exist"), image));
    EXPECT_FALSE(Load(folder.Path(), image)); // a folder
    std::shared_ptr<QevDicomPreINFO> header;
    DicomFileGroups groups;
    EXPECT_FALSE(PreLoadFile(folder.File("does-not-exist"), header, groups));
    EXPECT_FALSE(PreLoadFile(folder.Path(), header, groups));
    EXPECT_FALSE(LoadFromMemory(text.data(), text.size(), image));
    // A null pointer with size zero has to be refused as an empty input before anything is read.
    EXPECT_FALSE(LoadFromMemory(nullptr, 0, image));
}

TEST_F(DicomFileReading, ScanAndLoadingThreadsReadAtTheSameTime)
{
    // The scan thread and the loading thread read files at once; each call has its own stream,
    // block and dataset, and the decoders are only read.
    const std::string compressed = KASTORIN_TESTDATA "/compressed/ct_small_jpegls_lossless.dcm";
    // The test data folder comes in as a string literal, which the compiler joins with the one
    // next to it.
    const std::string plain = KASTORIN_TESTDATA "/ct/ct_small.dcm";
    // Counts the rounds in which pre-read, load and pixels all succeeded. The header, groups and
    // image are local to each round, so the threads share nothing through the test itself.
    auto work = [](const std::string& path, int& loaded) {
        for (int i = 0; i < 20; ++i)
        {
            std::shared_ptr<QevDicomPreINFO> header;
            DicomFileGroups groups;
            std::shared_ptr<QevDicomImage> image;
            if (PreLoadFile(path, header, groups) && LoadFile(header, image, groups) && image->GetPixelData())
                ++loaded;
        }
    };
    int loadedA = 0;
    int loadedB = 0;
    // std::ref is needed because a thread copies its arguments; each thread gets a counter of its
    // own, so no lock is required.
    std::thread a(work, compressed, std::ref(loadedA));
    std::thread b(work, plain, std::ref(loadedB));
    // The counters may be read only after both joins, which make the threads' writes visible here.
    a.join();
    b.join();
    EXPECT_EQ(loadedA, 20);
    EXPECT_EQ(loadedB, 20);
}

TEST_F(DicomFileReading, AJpegMarkerTheDecoderCannotStepOverLeavesTheImageWithoutPixelsNotHanging)
{
    // The toolkit's decoder looks for the sample precision marker by marker and never steps over
    // a TEM marker (FF01): it would spin for ever on this real JPEG whose second marker is one.
    std::ifstream in(KASTORIN_TESTDATA "/compressed/mr_small_jpeg_extended.dcm", std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Start of image followed by the FF of the next marker. The byte after these three is that
    // marker's code, the one changed below.
    const unsigned char startOfImage[3] = {0xFF, 0xD8, 0xFF};
    const auto at = std::search(bytes.begin(), bytes.end(), startOfImage, startOfImage + 3);
    ASSERT_NE(at, bytes.end());
    std::shared_ptr<QevDicomImage> image;
    ASSERT_TRUE(LoadFromMemory(bytes.data(), bytes.size(), image));
    // Shows that the file decodes before the change, so the later failure comes from the one
    // altered byte.
    ASSERT_NE(image->GetPixelData(), nullptr) << "the file as it is decodes";

    *(at + 3) = 0x01;
    KastorinTest::LogCapture log;
    // The load itself returns and succeeds; the marker is found before the decoder is started, and
    // the image tells the reason.
    ASSERT_TRUE(LoadFromMemory(bytes.data(), bytes.size(), image));
    EXPECT_EQ(image->GetPixelData(), nullptr);
    EXPECT_EQ(image->GetPixelDataProblem(), "JPEG data holds a marker the decoder cannot step over");
    EXPECT_EQ(log.Matching("a marker the decoder cannot step over").size(), 1u);
}

TEST_F(DicomFileReading, ReasonsForMissingPixelsAreLogged)
{
    DicomTestWriter writer;
    // 10 samples are 20 bytes, while 16 x 16 samples of 2 bytes need 512: the two numbers in the
    // message.
    writer.SetImage(16, 16).SetPixels16(std::vector<std::uint16_t>(10));
    const std::string path = folder.File("short.dcm");
    ASSERT_TRUE(writer.WriteFile(path));
    KastorinTest::LogCapture log;
    std::shared_ptr<QevDicomImage> image;
    ASSERT_TRUE(Load(path, image));
    // The line names the file, the cause and the consequence, and appears once, so the reason is
    // not logged again further up.
    EXPECT_EQ(log.Matching(path + ": Pixel data truncated: 20 of 512 bytes; image has no pixels").size(), 1u);
}

} // namespace
