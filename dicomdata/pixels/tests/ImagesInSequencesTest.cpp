#include "dcmtk/config/osconfig.h"

#include "dcmjp2k/testsupport/J2kTestPictures.h"
#include "dcmjp2k/testsupport/LogCapture.h"
#include "dicomdata/memory/DecoderWorkingMemory.h"
#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/pixels/Jpeg2000CodecRegistration.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/ProcessMemoryForTest.h"
#include "dicomdata/testsupport/TestImages.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace QevDatapackage;
using KastorinTest::DicomTestWriter;
using KastorinTest::RleFrame;
using KastorinTest::RleRuns;

namespace
{

using Fragment = std::vector<std::uint8_t>;

constexpr int kSide = 63;
constexpr int kIconSide = 16;
constexpr std::uint8_t kIconValue = 0x11;

struct IconCase
{
    const char* name;
    E_TransferSyntax xfer;
    /// Makes the icon's one fragment (in the test, not when the list is made).
    std::function<Fragment()> icon;
    /// Its side as the icon's item declares it.
    int iconSide;
    /// The image's own segments decode to one byte more than 63 x 63, a pad.
    bool imagePadded;
    /// The icon's line, after the file's path; empty for none.
    std::string iconLine;
    /// The icon keeps its pixels, decoded: all kIconValue.
    bool iconDecoded;
};

void PrintTo(const IconCase& c, std::ostream* out)
{
    *out << c.name;
}

// A new item of the dataset's Icon Image Sequence declaring an image of `side` x `side`, 8 bits grey.
DcmItem& AppendIcon(DcmDataset& dataset, int side)
{
    DcmItem* icon = KastorinTest::AppendItem(dataset, DCM_IconImageSequence);
    icon->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(side));
    icon->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(side));
    icon->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    icon->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    icon->putAndInsertUint16(DCM_BitsAllocated, 8);
    icon->putAndInsertUint16(DCM_BitsStored, 8);
    icon->putAndInsertUint16(DCM_HighBit, 7);
    icon->putAndInsertUint16(DCM_PixelRepresentation, 0);
    return *icon;
}

// An image of 63 x 63, 8 bits, each frame k all 0x20 + k, whose Icon Image Sequence holds the
// case's icon, encapsulated as the image.
std::vector<unsigned char> ImageWithIcon(const IconCase& c, int frames)
{
    DicomTestWriter writer;
    writer.SetImage(kSide, kSide, 8, false, 1, frames);
    std::vector<Fragment> fragments;
    for (int frame = 0; frame < frames; ++frame)
    {
        const auto value = static_cast<std::uint8_t>(0x20 + frame);
        if (c.xfer == EXS_RLELossless)
            fragments.push_back(RleFrame({RleRuns(kSide * kSide + (c.imagePadded ? 1 : 0), value)}));
        else
        {
            DicomTestWriter one;
            one.SetImage(kSide, kSide, 8).SetPixels8(std::vector<std::uint8_t>(kSide * kSide, value));
            fragments.push_back(one.EncodeFragments(c.xfer).at(0));
        }
    }
    writer.SetFragments(c.xfer, fragments);
    KastorinTest::InsertFragments(AppendIcon(writer.Dataset(), c.iconSide), c.xfer, {c.icon()});
    return writer.WriteMemory(c.xfer);
}

// A JPEG Lossless icon of 16 x 16, all kIconValue.
Fragment JpegIcon()
{
    DicomTestWriter icon;
    icon.SetImage(kIconSide, kIconSide, 8).SetPixels8(std::vector<std::uint8_t>(kIconSide * kIconSide, kIconValue));
    return icon.EncodeFragments(EXS_JPEGProcess14SV1).at(0);
}

class IconsOfAnImage : public ::testing::TestWithParam<std::tuple<IconCase, int>>
{
protected:
    void SetUp() override { KastorinTest::RegisterDicomCodecs(); }
};

// An icon never decides whether its image has pixels: it is decoded on its own, before the image
// and with its own size, whether the image is decoded whole (one frame) or a frame at a time (five
// frames). One that does not decode (a segment a byte short or four times its size, RLE data too
// short for the size it declares, a code stream no decoder reads) loses its pixels with one line
// that names it; its segments cut by their pad byte are told with its size, beside the image's own.
TEST_P(IconsOfAnImage, NeverDecideTheImagesPixels)
{
    const IconCase& c = std::get<0>(GetParam());
    const int frames = std::get<1>(GetParam());
    const std::vector<unsigned char> bytes = ImageWithIcon(c, frames);
    ASSERT_FALSE(bytes.empty());

    KastorinTest::LogCapture log;
    std::shared_ptr<QevDicomImage> image;
    ASSERT_TRUE(LoadFromMemory(bytes.data(), bytes.size(), image));
    ASSERT_NE(image->GetPixelData(), nullptr) << image->GetPixelDataProblem();
    ASSERT_EQ(image->GetFrameCount(), frames);
    for (int frame = 0; frame < frames; ++frame)
    {
        SCOPED_TRACE("frame " + std::to_string(frame + 1));
        const unsigned char* pixels = image->GetFrame(frame)->GetPixelData();
        ASSERT_NE(pixels, nullptr) << image->GetFrame(frame)->GetPixelDataProblem();
        EXPECT_EQ(std::vector<unsigned char>(pixels, pixels + kSide * kSide),
                  std::vector<unsigned char>(kSide * kSide, static_cast<unsigned char>(0x20 + frame)));
    }

    std::vector<std::string> lines;
    if (c.imagePadded)
        lines.push_back(std::string("(memory): RLE data decodes to ") +
                        (frames == 1 ? "a segment" : std::to_string(frames) + " segments") +
                        " of 3970 bytes where the header says 63 x 63, 3969 bytes; " +
                        (frames == 1 ? "its last byte" : "the last byte of each") + ", a pad, is left out");
    if (!c.iconLine.empty())
        lines.push_back("(memory): " + c.iconLine);
    std::vector<std::string> logged = log.Matching("(memory)");
    std::sort(logged.begin(), logged.end());
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(logged, lines);

    DcmItem* icon = nullptr;
    ASSERT_TRUE(image->GetDataset()->findAndGetSequenceItem(DCM_IconImageSequence, icon).good());
    const Uint8* iconPixels = nullptr;
    unsigned long count = 0;
    const bool hasPixels = icon->findAndGetUint8Array(DCM_PixelData, iconPixels, &count).good() && iconPixels;
    EXPECT_EQ(hasPixels, c.iconDecoded);
    if (hasPixels)
    {
        EXPECT_EQ(std::vector<std::uint8_t>(iconPixels, iconPixels + count),
                  std::vector<std::uint8_t>(kIconSide * kIconSide, kIconValue));
    }
}

// An RLE icon's one frame, whose segment decodes to `bytes` bytes of kIconValue.
Fragment RleIcon(std::size_t bytes)
{
    return RleFrame({RleRuns(bytes, kIconValue)});
}

std::vector<IconCase> IconCases()
{
    constexpr std::size_t kIconBytes = kIconSide * kIconSide;
    const std::string noPixels = "its image inside Icon Image Sequence has no pixels: ";
    const std::string padded = "its image inside Icon Image Sequence: RLE data decodes to a segment of 257 bytes where "
                               "the header says 16 x 16, 256 bytes; its last byte, a pad, is left out";
    std::vector<IconCase> cases;
    cases.push_back({"Decoding", EXS_RLELossless, [] { return RleIcon(kIconBytes); }, kIconSide, false, "", true});
    cases.push_back({"OneByteShort", EXS_RLELossless, [] { return RleIcon(kIconBytes - 1); }, kIconSide, false,
                     noPixels + "RLE data decodes to a segment of 255 bytes where the header says 16 x 16, 256 bytes",
                     false});
    cases.push_back({"FourTimesItsSize", EXS_RLELossless, [] { return RleIcon(4 * kIconBytes); }, kIconSide, false,
                     noPixels + "RLE data decodes to a segment of 1024 bytes where the header says 16 x 16, 256 bytes",
                     false});
    cases.push_back(
        {"Padded", EXS_RLELossless, [] { return RleIcon(kIconBytes + 1); }, kIconSide, false, padded, true});
    cases.push_back({"PaddedBesideAPaddedImage", EXS_RLELossless, [] { return RleIcon(kIconBytes + 1); }, kIconSide,
                     true, padded, true});
    cases.push_back({"DeclaringMoreThanItsDataHolds", EXS_RLELossless, [] { return RleIcon(kIconBytes); }, 512, false,
                     noPixels + "RLE data of 68 bytes cannot decode to the 262144 bytes the image size declares",
                     false});
    cases.push_back({"JpegDecoding", EXS_JPEGProcess14SV1, JpegIcon, kIconSide, false, "", true});
    cases.push_back({"JpegNoDecoderReads", EXS_JPEGProcess14SV1, [] { return Fragment(200, 0); }, kIconSide, false,
                     noPixels + "Decoding JPEG Lossless, Non-hierarchical, 1st Order Prediction failed", false});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Icons, IconsOfAnImage,
                         ::testing::Combine(::testing::ValuesIn(IconCases()), ::testing::Values(1, 5)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == 1 ? "OneFrame" : "FiveFrames");
                         });

// An icon's decoded pixels count with its image until the image goes, and an icon they would not
// fit beside is left without them, its image keeping its own.
TEST(IconsOfAnImage, CountInTheBudget)
{
    KastorinTest::RegisterDicomCodecs();
    constexpr int kLargeIcon = 512;
    constexpr std::uint64_t kIconBytes = std::uint64_t(kLargeIcon) * kLargeIcon;
    const IconCase large{"Large", EXS_RLELossless, [] { return RleIcon(kIconBytes); }, kLargeIcon, false, "", true};
    const std::vector<unsigned char> bytes = ImageWithIcon(large, 1);
    PixelBudget& budget = PixelBudget::Instance();
    const std::uint64_t before = budget.HeldBytes();
    {
        std::shared_ptr<QevDicomImage> image;
        ASSERT_TRUE(LoadFromMemory(bytes.data(), bytes.size(), image));
        ASSERT_NE(image->GetPixelData(), nullptr) << image->GetPixelDataProblem();
        EXPECT_GE(budget.HeldBytes() - before, kIconBytes + kSide * kSide);
    }
    EXPECT_EQ(budget.HeldBytes(), before);

    // A file may take a quarter: the image and its dataset fit, its icon does not.
    const KastorinTest::ProcessMemoryForTest small(4 * (before + kIconBytes / 2));
    KastorinTest::LogCapture log;
    std::shared_ptr<QevDicomImage> image;
    ASSERT_TRUE(LoadFromMemory(bytes.data(), bytes.size(), image));
    ASSERT_NE(image->GetPixelData(), nullptr) << image->GetPixelDataProblem();
    const std::vector<std::string> lines = log.Matching("(memory)");
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    const std::string start = "(memory): its image inside Icon Image Sequence has no pixels: Decoded pixel data of " +
                              std::to_string(kIconBytes) + " bytes cannot be held: ";
    EXPECT_EQ(lines[0].rfind(start, 0), 0u) << lines[0];
}

// An image of 63 x 63 (with `ownPixels`, a JPEG 2000 ramp; else none) whose Icon Image Sequence
// holds a JPEG 2000 ramp of `iconSide` x `iconSide`, 8 bits; `iconStream` is its code stream.
std::vector<unsigned char> ImageWithJpeg2000Icon(int iconSide, bool ownPixels, Fragment& iconStream)
{
    DicomTestWriter writer;
    writer.SetImage(kSide, kSide, 8, false, 1, 1);
    if (ownPixels)
        writer.SetFragments(EXS_JPEG2000LosslessOnly, {D2Test::EncodeWithOpenJpeg(D2Test::Ramp(kSide, kSide, 1, 8))});
    else
        writer.Remove(DCM_PixelData);
    iconStream = D2Test::EncodeWithOpenJpeg(D2Test::Ramp(iconSide, iconSide, 1, 8));
    KastorinTest::InsertFragments(AppendIcon(writer.Dataset(), iconSide), EXS_JPEG2000LosslessOnly, {iconStream});
    return writer.WriteMemory(EXS_JPEG2000LosslessOnly);
}

// Whether the image's icon kept its pixels.
bool IconHasPixels(const QevDicomImage& image)
{
    DcmItem* icon = nullptr;
    const Uint8* pixels = nullptr;
    return image.GetDataset()->findAndGetSequenceItem(DCM_IconImageSequence, icon).good() &&
           icon->findAndGetUint8Array(DCM_PixelData, pixels).good() && pixels;
}

class IconDecoders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KastorinTest::RegisterDicomCodecs();
        ASSERT_TRUE(RegisterJpeg2000Codecs());
    }

    // The working memory the decoder of an icon of `side` x `side` coded as `stream` is counted for.
    static std::uint64_t IconDecoderWorking(int side, const Fragment& stream)
    {
        FrameGeometry frame;
        frame.rows = frame.columns = side;
        frame.compressedBytes = stream.size() + stream.size() % 2;
        return DecoderWorkingBytes(DecoderCodec::Jpeg2000, frame);
    }
};

// An icon's decoder takes its working memory beside the icon's pixels, as the image's does: where
// the pixels fit but not their decoder beside them, the icon is refused, both sizes and the rule
// that refused in its line, and its image keeps its own pixels (decoded by a decoder that fits).
TEST_F(IconDecoders, AreCountedBesideTheIconsPixelsAndRefusedWhereTheyDoNotFit)
{
    constexpr int kIcon = 512;
    Fragment stream;
    const std::vector<unsigned char> bytes = ImageWithJpeg2000Icon(kIcon, true, stream);
    ASSERT_FALSE(bytes.empty());
    const std::uint64_t working = IconDecoderWorking(kIcon, stream);
    constexpr std::uint64_t kIconBytes = std::uint64_t(kIcon) * kIcon;
    PixelBudget& budget = PixelBudget::Instance();
    const std::uint64_t before = budget.HeldBytes();
    // What is left of the images' share holds the image, its decoder and the icon, not the icon's
    // decoder beside it.
    const std::uint64_t left = kIconBytes + working / 2;
    ASSERT_LT(left, kIconBytes + working);
    const KastorinTest::ProcessMemoryForTest memory(2 * (before + left));
    ASSERT_LE(kIconBytes, budget.MostFileBytes());
    KastorinTest::LogCapture log;
    std::shared_ptr<QevDicomImage> image;
    ASSERT_TRUE(LoadFromMemory(bytes.data(), bytes.size(), image));
    ASSERT_NE(image->GetPixelData(), nullptr) << image->GetPixelDataProblem();
    EXPECT_FALSE(IconHasPixels(*image));
    const std::vector<std::string> lines = log.Matching("(memory)");
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    const std::string start = "(memory): its image inside Icon Image Sequence has no pixels: Decoded pixel data of " +
                              std::to_string(kIconBytes) +
                              " bytes cannot be held while they are decoded: their "
                              "decoder takes " +
                              std::to_string(working) +
                              " bytes beside them, and the images open "
                              "hold ";
    EXPECT_EQ(lines[0].rfind(start, 0), 0u) << lines[0];
}

// An icon's decoder waits, as the image's does, while the decoders running leave no room for it; it
// decodes once they end.
TEST_F(IconDecoders, WaitWhileOtherDecodersTakeTheRoom)
{
    Fragment stream;
    constexpr int kIcon = 64;
    const std::vector<unsigned char> bytes = ImageWithJpeg2000Icon(kIcon, false, stream);
    ASSERT_FALSE(bytes.empty());
    const std::uint64_t working = IconDecoderWorking(kIcon, stream);
    PixelBudget& budget = PixelBudget::Instance();
    std::string why;
    // Its working memory leaves room for the image and the icon, not for the icon's decoder beside.
    const std::uint64_t room = std::uint64_t(kIcon) * kIcon + working / 2;
    ASSERT_GT(budget.LeftBytes(), room + 1);
    PixelBudget::Decoding other =
        budget.ReserveDecoding(1, budget.LeftBytes() - 1 - room, 1, "Decoded pixel data", why);
    ASSERT_TRUE(other.working) << why;

    std::atomic<bool> done{false};
    std::shared_ptr<QevDicomImage> image;
    bool loaded = false;
    std::thread reader([&] {
        loaded = LoadFromMemory(bytes.data(), bytes.size(), image);
        done = true;
    });
    while (budget.WaitingDecoders() == 0 && !done)
        std::this_thread::yield();
    const bool waited = !done;
    other = PixelBudget::Decoding();
    reader.join();
    EXPECT_TRUE(waited) << "decoded beside a decoder that took all decoders may";
    ASSERT_TRUE(loaded && image);
    EXPECT_TRUE(IconHasPixels(*image));
}

} // namespace
