// Large files are judged from their structure on disk: what they would cost is counted before a byte
// of it is read, and values the viewer does not show stay in the file.
#include "dcmtk/config/osconfig.h"

#include "dcmjp2k/testsupport/LogCapture.h"
#include "dicomdata/memory/MemoryRefusals.h"
#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/reading/FileBytes.h"
#include "dicomdata/reading/ValuesOnDisk.h"
#include "dicomdata/records/DicomTagList.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/testsupport/BytesRead.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/LongInflatingFile.h"
#include "dicomdata/testsupport/ProcessMemoryForTest.h"
#include "dicomdata/testsupport/TemporaryFolder.h"

#include "dcmtk/dcmdata/dcelem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace QevDatapackage;
using KastorinTest::AppendItem;
using KastorinTest::DicomTestWriter;

namespace
{

std::shared_ptr<QevDicomImage> LoadPath(const std::string& path)
{
    auto header = std::make_shared<QevDicomPreINFO>(path);
    std::shared_ptr<QevDicomImage> image;
    DicomFileGroups groups;
    return LoadFile(header, image, groups) ? image : nullptr;
}

// What loading `path` did: its image, the bytes it read from disk and what the budget holds for it
// while the image lives.
struct Loaded
{
    std::shared_ptr<QevDicomImage> image;
    std::uint64_t bytesRead = 0;
    std::uint64_t held = 0;
};

Loaded LoadCounted(const std::string& path)
{
    PixelBudget& budget = PixelBudget::Instance();
    const std::uint64_t heldBefore = budget.HeldBytes();
    const std::uint64_t readBefore = KastorinTest::BytesReadSoFar();
    Loaded loaded;
    loaded.image = LoadPath(path);
    loaded.bytesRead = KastorinTest::BytesReadSoFar() - readBefore;
    loaded.held = budget.HeldBytes() - heldBefore;
    return loaded;
}

DcmElement* Find(DcmItem& item, const DcmTagKey& tag)
{
    DcmElement* element = nullptr;
    return item.findAndGetElement(tag, element, OFTrue).good() ? element : nullptr;
}

constexpr std::uint32_t kLargeValue = 24 * 1024 * 1024;

// A CT slice of 256 x 256 whose samples count up, beside a large value placed by `add`.
struct OnDiskCase
{
    const char* name;
    void (*add)(DcmDataset&);
    DcmTagKey tag; // of the large value, found at any level
};

void PrintTo(const OnDiskCase& c, std::ostream* out)
{
    *out << c.name;
}

void PutBytes(DcmItem& item, const DcmTag& tag)
{
    const std::vector<Uint8> bytes(kLargeValue, 0x5A);
    ASSERT_TRUE(item.putAndInsertUint8Array(tag, bytes.data(), kLargeValue).good());
}

const OnDiskCase kOnDiskCases[] = {
    {"PrivateValue",
     [](DcmDataset& dataset) {
         dataset.putAndInsertString(DcmTag(0x0009, 0x0010, EVR_LO), "KASTORIN TEST");
         PutBytes(dataset, DcmTag(0x0009, 0x1001, EVR_OB));
     },
     DcmTagKey(0x0009, 0x1001)},
    {"UnknownValue", [](DcmDataset& dataset) { PutBytes(dataset, DcmTag(0x0008, 0xF00D, EVR_OB)); },
     DcmTagKey(0x0008, 0xF00D)},
    {"ValueInASequence",
     [](DcmDataset& dataset) { PutBytes(*AppendItem(dataset, DCM_ContentSequence), DcmTag(DCM_EncapsulatedDocument)); },
     DCM_EncapsulatedDocument},
};

class ValuesOnDisk : public ::testing::TestWithParam<OnDiskCase>
{
protected:
    void SetUp() override { KastorinTest::RegisterDicomCodecs(); }
    KastorinTest::TemporaryFolder folder;
};

// The file is read with its pixels where the value alone is more than one file may take: the
// value is never read, not counted, and nothing reads it later (the tag list shows its length and
// that it was not read).
TEST_P(ValuesOnDisk, StayInTheFileUnreadAndUncounted)
{
    DicomTestWriter writer;
    writer.SetImage(256, 256).FillRamp();
    GetParam().add(writer.Dataset());
    const std::string path = folder.File("large.dcm");
    ASSERT_TRUE(writer.WriteFile(path));

    const KastorinTest::ProcessMemoryForTest memory(4 * (kLargeValue / 2));
    ASSERT_LT(PixelBudget::Instance().MostFileBytes(), kLargeValue);
    const Loaded loaded = LoadCounted(path);
    ASSERT_NE(loaded.image, nullptr);
    ASSERT_NE(loaded.image->GetPixelData(), nullptr) << loaded.image->GetPixelDataProblem();
    const auto* samples = reinterpret_cast<const std::uint16_t*>(loaded.image->GetPixelData());
    EXPECT_EQ(samples[0], 0);
    EXPECT_EQ(samples[256 * 256 - 1], static_cast<std::uint16_t>(256 * 256 - 1));
    EXPECT_LT(loaded.bytesRead, kLargeValue / 8);
    EXPECT_GE(loaded.held, 256u * 256 * 2);
    EXPECT_LT(loaded.held, kLargeValue / 8);

    DcmElement* value = Find(*loaded.image->GetDataset(), GetParam().tag);
    ASSERT_NE(value, nullptr);
    EXPECT_FALSE(value->valueLoaded());
    EXPECT_EQ(value->getLengthField(), kLargeValue);
    const std::uint64_t readBeforeList = KastorinTest::BytesReadSoFar();
    const DicomTagList list(*loaded.image);
    int shown = 0;
    const auto isValue = [this](const DicomTagRow& row) {
        return row.group == GetParam().tag.getGroup() && row.element == GetParam().tag.getElement();
    };
    for (const DicomTagRow& row : list.ListRows())
    {
        if (isValue(row))
        {
            EXPECT_EQ(row.value.substr(0, 64), "(25,165,824 bytes, not read)");
            ++shown;
        }
        for (const DicomTagRow& inner : row.sequence.IsEmpty() ? std::vector<DicomTagRow>() : row.sequence.ListRows())
        {
            EXPECT_LT(inner.value.size(), 100u);
            if (isValue(inner))
            {
                EXPECT_EQ(inner.value.substr(0, 64), "(25,165,824 bytes, not read)");
                ++shown;
            }
        }
    }
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(value->valueLoaded());
    EXPECT_LT(KastorinTest::BytesReadSoFar() - readBeforeList, kLargeValue / 8);
}

INSTANTIATE_TEST_SUITE_P(Large, ValuesOnDisk, ::testing::ValuesIn(kOnDiskCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A deflated dataset cannot be stepped over unread: it is inflated whole, and counted as it is, but
// the values that stay in a file read from disk go with the inflated bytes here too. The tag list
// shows them as it shows a large file's, and the image holds no more.
TEST_P(ValuesOnDisk, GoWithTheInflatedBytesOfADeflatedFile)
{
    // Pixels small enough to be read with the dataset, and large enough to be kept apart.
    for (const int side : {64, 256})
    {
        SCOPED_TRACE(std::to_string(side) + " x " + std::to_string(side));
        DicomTestWriter writer;
        writer.SetImage(side, side).FillRamp();
        GetParam().add(writer.Dataset());
        const std::string path = folder.File("deflated.dcm");
        ASSERT_TRUE(writer.WriteFile(path, EXS_DeflatedLittleEndianExplicit));
        ASSERT_LT(std::filesystem::file_size(path), kLargeValue / 8);

        const Loaded loaded = LoadCounted(path);
        ASSERT_NE(loaded.image, nullptr);
        ASSERT_NE(loaded.image->GetPixelData(), nullptr) << loaded.image->GetPixelDataProblem();
        const auto* samples = reinterpret_cast<const std::uint16_t*>(loaded.image->GetPixelData());
        EXPECT_EQ(samples[side * side - 1], static_cast<std::uint16_t>(side * side - 1));
        EXPECT_GE(loaded.held, std::uint64_t(side) * side * 2);
        EXPECT_LT(loaded.held, kLargeValue / 8);
        DcmElement* value = Find(*loaded.image->GetDataset(), GetParam().tag);
        ASSERT_NE(value, nullptr);
        EXPECT_FALSE(value->valueLoaded());
        EXPECT_EQ(value->getLengthField(), kLargeValue);
        EXPECT_TRUE(value->loadAllDataIntoMemory().bad()) << "nothing keeps the inflated bytes";
        const DicomTagRows rows = DicomTagList(*loaded.image).ListElements();
        const DcmTagKey& tag = GetParam().tag;
        if (const std::size_t row = rows.Find(tag.getGroup(), tag.getElement()); row < rows.Size())
        {
            EXPECT_EQ(rows.Value(row).substr(0, 64), "(25,165,824 bytes, not read)");
        }
    }
}

// Pixel Data keeps the VR the file wrote, whichever way it is read: 8-bit samples stored as OW
// (as some scanners write them) are listed as OW, small file or large.
struct StoredVRCase
{
    const char* name;
    int bits;
    bool asWords; // written as OW
    int side;     // 1100 x 1100 8-bit samples are a file of 1 MB or more
    const char* vr;
};

void PrintTo(const StoredVRCase& c, std::ostream* out)
{
    *out << c.name;
}

class PixelDataVR : public ::testing::TestWithParam<StoredVRCase>
{
};

TEST_P(PixelDataVR, IsTheOneTheFileWrote)
{
    const StoredVRCase& c = GetParam();
    KastorinTest::TemporaryFolder folder;
    DicomTestWriter writer;
    writer.SetImage(c.side, c.side, c.bits);
    const std::size_t samples = std::size_t(c.side) * c.side;
    std::vector<std::uint8_t> bytes(samples * std::size_t(c.bits / 8));
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<std::uint8_t>(k % 251);
    if (c.asWords)
    {
        std::vector<std::uint16_t> words(bytes.size() / 2);
        for (std::size_t w = 0; w < words.size(); ++w)
            words[w] = static_cast<std::uint16_t>(bytes[2 * w] | bytes[2 * w + 1] << 8);
        writer.SetPixels16(words);
    }
    else
    {
        writer.SetPixels8(bytes);
    }
    const std::string path = folder.File("pixels.dcm");
    ASSERT_TRUE(writer.WriteFile(path));
    const std::shared_ptr<QevDicomImage> image = LoadPath(path);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->GetPixelData(), nullptr) << image->GetPixelDataProblem();
    EXPECT_EQ(std::memcmp(image->GetPixelData(), bytes.data(), bytes.size()), 0);
    const DicomTagRows rows = DicomTagList(*image).ListElements();
    const std::size_t row = rows.Find(0x7FE0, 0x0010);
    ASSERT_LT(row, rows.Size());
    EXPECT_STREQ(rows.VRName(row), c.vr);
}

INSTANTIATE_TEST_SUITE_P(SmallAndLarge, PixelDataVR,
                         ::testing::Values(StoredVRCase{"Small8AsOB", 8, false, 64, "OB"},
                                           StoredVRCase{"Small8AsOW", 8, true, 64, "OW"},
                                           StoredVRCase{"Large8AsOB", 8, false, 1100, "OB"},
                                           StoredVRCase{"Large8AsOW", 8, true, 1100, "OW"},
                                           StoredVRCase{"Large16AsOW", 16, true, 1100, "OW"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A value of the same size the viewer may show is read, and counted: where one file may not take
// it, the file is not read at all, in one line that says what it would need.
TEST(CountedBeforeReading, AShownValueOfAFileIsCountedAndRefusedUnread)
{
    KastorinTest::TemporaryFolder folder;
    DicomTestWriter writer;
    writer.SetImage(256, 256).FillRamp();
    PutBytes(writer.Dataset(), DcmTag(DCM_EncapsulatedDocument));
    const std::string path = folder.File("document.dcm");
    ASSERT_TRUE(writer.WriteFile(path));
    {
        const Loaded loaded = LoadCounted(path);
        ASSERT_NE(loaded.image, nullptr);
        EXPECT_GE(loaded.held, kLargeValue);
        DcmElement* value = Find(*loaded.image->GetDataset(), DCM_EncapsulatedDocument);
        ASSERT_NE(value, nullptr);
        EXPECT_TRUE(value->valueLoaded());
    }
    const KastorinTest::LogCapture log;
    const KastorinTest::ProcessMemoryForTest memory(4 * (kLargeValue / 2));
    MemoryRefusals::Take();
    const Loaded refused = LoadCounted(path);
    EXPECT_EQ(refused.image, nullptr);
    EXPECT_LT(refused.bytesRead, kLargeValue / 8);
    EXPECT_EQ(refused.held, 0u);
    const std::vector<std::string> lines = log.Matching("Its dataset of ");
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(log.Messages());
    const std::uint64_t needed = std::stoull(lines[0].substr(lines[0].find("Its dataset of ") + 15));
    EXPECT_GT(needed, kLargeValue);
    // The status line says it was memory that was short, and how much the file needs.
    const MemoryRefusals::Tally tally = MemoryRefusals::Take();
    EXPECT_EQ(tally.Files(), 1u);
    const MemoryRefusals::OfRule& ofFile = tally.Of(MemoryRefusals::Rule::FileShare);
    EXPECT_EQ(ofFile.files, 1u);
    EXPECT_EQ(ofFile.most.bytes, needed);
    EXPECT_EQ(ofFile.most.share, PixelBudget::Instance().MostFileBytes());
}

// Pixels in any stored form are counted as stored before they are read: where they fit they are
// read from disk as they lie (swapped when big endian), where they do not the file keeps its
// attributes and says, in its image, what its pixels would take; not a byte of them is read.
struct PixelFormCase
{
    const char* name;
    E_TransferSyntax xfer;
};

void PrintTo(const PixelFormCase& c, std::ostream* out)
{
    *out << c.name;
}

class PixelsCountedFirst : public ::testing::TestWithParam<PixelFormCase>
{
protected:
    void SetUp() override { KastorinTest::RegisterDicomCodecs(); }
    KastorinTest::TemporaryFolder folder;
};

constexpr int kSide = 1024;
constexpr int kFrames = 3;
constexpr std::uint64_t kPixelBytes = std::uint64_t(kSide) * kSide * 2 * kFrames;

TEST_P(PixelsCountedFirst, AreReadWhereTheyFitAndLeftUnreadWhereTheyDoNot)
{
    DicomTestWriter writer;
    writer.SetImage(kSide, kSide, 16, false, 1, kFrames).FillRamp(7);
    const std::string path = folder.File("pixels.dcm");
    ASSERT_TRUE(writer.WriteFile(path, GetParam().xfer));
    {
        const Loaded loaded = LoadCounted(path);
        ASSERT_NE(loaded.image, nullptr);
        ASSERT_NE(loaded.image->GetPixelData(), nullptr) << loaded.image->GetPixelDataProblem();
        const auto* samples = reinterpret_cast<const std::uint16_t*>(loaded.image->GetPixelData());
        for (const std::size_t at : {std::size_t(0), std::size_t(1), std::size_t(kSide) * kSide - 1})
            EXPECT_EQ(samples[at], static_cast<std::uint16_t>(at * 7)) << at;
        EXPECT_GE(loaded.held, kPixelBytes);
        EXPECT_EQ(loaded.image->GetRefusedPixelBytes(), 0u);
    }
    const KastorinTest::LogCapture log;
    const KastorinTest::ProcessMemoryForTest memory(4 * (kPixelBytes / 2));
    MemoryRefusals::Take();
    const Loaded refused = LoadCounted(path);
    ASSERT_NE(refused.image, nullptr) << "a file whose pixels are refused keeps its attributes";
    EXPECT_EQ(refused.image->GetPixelData(), nullptr);
    // Its cell and the status line say that memory was short, and how much the pixels need.
    EXPECT_EQ(refused.image->GetRefusedPixelBytes(), kPixelBytes);
    const MemoryRefusals::Tally tally = MemoryRefusals::Take();
    EXPECT_EQ(tally.Files(), 1u);
    EXPECT_EQ(tally.Of(MemoryRefusals::Rule::FileShare).most.bytes, kPixelBytes);
    EXPECT_EQ(Find(*refused.image->GetDataset(), DCM_PixelData), nullptr);
    EXPECT_EQ(refused.image->GetPixelDataProblem().rfind(
                  "Pixel data of " + std::to_string(kPixelBytes) + " bytes cannot be held: one file may take ", 0),
              0u)
        << refused.image->GetPixelDataProblem();
    EXPECT_LT(refused.bytesRead, kPixelBytes / 8);
    EXPECT_LT(refused.held, kPixelBytes / 8);
}

INSTANTIATE_TEST_SUITE_P(Forms, PixelsCountedFirst,
                         ::testing::Values(PixelFormCase{"ExplicitLittleEndian", EXS_LittleEndianExplicit},
                                           PixelFormCase{"ImplicitLittleEndian", EXS_LittleEndianImplicit},
                                           PixelFormCase{"ExplicitBigEndian", EXS_BigEndianExplicit}),
                         [](const auto& info) { return std::string(info.param.name); });

// A compressed file past the size judged from its structure is read and decoded whole: its
// fragments are its pixel data's value, counted once.
TEST(CountedBeforeReading, ALargeCompressedFileIsReadAndDecoded)
{
    KastorinTest::RegisterDicomCodecs();
    KastorinTest::TemporaryFolder folder;
    // Noise, which neither codec makes small.
    std::vector<std::uint16_t> noise(std::size_t(kSide) * kSide * kFrames);
    std::uint32_t state = 12345;
    for (std::uint16_t& sample : noise)
        sample = static_cast<std::uint16_t>((state = state * 1664525u + 1013904223u) >> 16);
    for (const E_TransferSyntax xfer : {EXS_RLELossless, EXS_JPEGLSLossless})
    {
        DicomTestWriter writer;
        writer.SetImage(kSide, kSide, 16, false, 1, kFrames).SetPixels16(noise);
        const std::string path = folder.File("compressed" + std::to_string(int(xfer)) + ".dcm");
        ASSERT_TRUE(writer.WriteFile(path, xfer));
        ASSERT_GE(std::filesystem::file_size(path), kValueOnDiskBytes) << "read whole, not judged from its structure";
        const Loaded loaded = LoadCounted(path);
        ASSERT_NE(loaded.image, nullptr) << xfer;
        ASSERT_NE(loaded.image->GetPixelData(), nullptr) << loaded.image->GetPixelDataProblem();
        const auto* samples = reinterpret_cast<const std::uint16_t*>(loaded.image->GetPixelData());
        EXPECT_EQ(std::memcmp(samples, noise.data(), noise.size() * 2), 0) << xfer;
    }
}

// Samples of floating point are not drawn: however large, they are neither read nor counted, and
// the image says why it shows nothing.
TEST(CountedBeforeReading, FloatPixelsAreNotReadAndTheImageSaysWhy)
{
    KastorinTest::TemporaryFolder folder;
    DicomTestWriter writer;
    writer.SetImage(kSide, kSide, 32, false, 1, kFrames);
    const std::vector<Float32> samples(std::size_t(kSide) * kSide * kFrames, 1.5f);
    ASSERT_TRUE(
        writer.Dataset()
            .putAndInsertFloat32Array(DCM_FloatPixelData, samples.data(), static_cast<unsigned long>(samples.size()))
            .good());
    const std::string path = folder.File("float.dcm");
    ASSERT_TRUE(writer.WriteFile(path));
    const std::uint64_t floatBytes = samples.size() * 4;
    const KastorinTest::ProcessMemoryForTest memory(4 * (floatBytes / 2));
    const Loaded loaded = LoadCounted(path);
    ASSERT_NE(loaded.image, nullptr);
    EXPECT_EQ(loaded.image->GetPixelData(), nullptr);
    EXPECT_EQ(loaded.image->GetPixelDataProblem(),
              "Float Pixel Data of " + std::to_string(floatBytes) + " bytes: samples of floating point are not drawn");
    EXPECT_LT(loaded.bytesRead, floatBytes / 8);
    EXPECT_LT(loaded.held, floatBytes / 8);
    EXPECT_EQ(loaded.image->GetRefusedPixelBytes(), 0u) << "no memory was short";
}

// A deflated dataset is counted as it inflates: refused when it passes what a file may take, it says
// it needs that much or more, for its whole size is not known.
TEST(CountedBeforeReading, ADeflatedFileRefusedAsItInflatesNeedsWhatItReachedOrMore)
{
    KastorinTest::TemporaryFolder folder;
    DicomTestWriter writer;
    writer.SetImage(kSide, kSide, 16, false, 1, kFrames);
    const std::string path = folder.File("deflated.dcm");
    ASSERT_TRUE(KastorinTest::WriteDeflatedZeroPixels(writer, path, std::uint32_t(kPixelBytes), kPixelBytes));
    const KastorinTest::ProcessMemoryForTest memory(4 * (kPixelBytes / 2));
    MemoryRefusals::Take();
    EXPECT_EQ(LoadPath(path), nullptr);
    const MemoryRefusals::Tally tally = MemoryRefusals::Take();
    EXPECT_EQ(tally.Files(), 1u);
    const MemoryRefusals::OfRule& ofFile = tally.Of(MemoryRefusals::Rule::FileShare);
    EXPECT_TRUE(ofFile.atLeast);
    EXPECT_GT(ofFile.most.bytes, PixelBudget::Instance().MostFileBytes());
    EXPECT_LT(ofFile.most.bytes, kPixelBytes);
}

// A large file cut inside its pixel data keeps the frames that are whole, as a small one does, and
// reads no more of its pixels than they take; where they cannot be held, they stay in the file.
TEST(CountedBeforeReading, ALargeFileCutInsideItsPixelsReadsItsWholeFramesOnly)
{
    KastorinTest::TemporaryFolder folder;
    DicomTestWriter writer;
    writer.SetImage(kSide, kSide, 16, false, 1, kFrames).FillRamp();
    const std::string path = folder.File("cut.dcm");
    ASSERT_TRUE(writer.WriteFile(path));
    const std::uint64_t size = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, size - kPixelBytes / 2);
    constexpr std::uint64_t kFrameBytes = kPixelBytes / kFrames;
    {
        const Loaded loaded = LoadCounted(path);
        ASSERT_NE(loaded.image, nullptr);
        ASSERT_NE(loaded.image->GetPixelData(), nullptr) << loaded.image->GetPixelDataProblem();
        EXPECT_EQ(loaded.image->GetFrameCount(), 2);
        EXPECT_EQ(loaded.image->GetFrame(1)->GetPixelDataProblem(), "File ends in frame 2 of 3");
        EXPECT_LT(loaded.bytesRead, kFrameBytes + kFrameBytes / 8);
        EXPECT_GE(loaded.held, kFrameBytes);
        EXPECT_LT(loaded.held, kFrameBytes + kFrameBytes / 8);
    }
    const KastorinTest::ProcessMemoryForTest memory(4 * (kFrameBytes / 2));
    MemoryRefusals::Take();
    const Loaded refused = LoadCounted(path);
    ASSERT_NE(refused.image, nullptr);
    EXPECT_EQ(refused.image->GetPixelData(), nullptr);
    EXPECT_EQ(refused.image->GetRefusedPixelBytes(), kFrameBytes);
    EXPECT_LT(refused.bytesRead, kFrameBytes / 8);
    EXPECT_EQ(MemoryRefusals::Take().Files(), 1u);
}

// Noise of `count` 16-bit samples, which neither RLE nor deflate makes small.
std::vector<std::uint16_t> Noise(std::size_t count)
{
    std::vector<std::uint16_t> noise(count);
    std::uint32_t state = 12345;
    for (std::uint16_t& sample : noise)
        sample = static_cast<std::uint16_t>((state = state * 1664525u + 1013904223u) >> 16);
    return noise;
}

// The walk of a large file gives its blocks back as it passes them: an RLE object of many frames,
// each in a fragment smaller than a block, is walked and read holding no more than the blocks read
// last, where its pixels fit and where they are refused (the file keeps its attributes and says
// why), not the file.
TEST(CountedBeforeReading, TheWalkOfALargeFileGivesItsBlocksBackAsItPassesThem)
{
    KastorinTest::RegisterDicomCodecs();
    KastorinTest::TemporaryFolder folder;
    constexpr int kSmallSide = 128;
    constexpr int kManyFrames = 200;
    const std::vector<std::uint16_t> noise = Noise(std::size_t(kSmallSide) * kSmallSide * kManyFrames / 2);
    std::vector<std::uint8_t> samples(noise.size() * 2);
    std::memcpy(samples.data(), noise.data(), samples.size());
    DicomTestWriter writer;
    writer.SetImage(kSmallSide, kSmallSide, 8, false, 1, kManyFrames).SetPixels8(samples);
    const std::string path = folder.File("frames.dcm");
    ASSERT_TRUE(writer.WriteFile(path, EXS_RLELossless));
    const std::uint64_t fileBytes = std::filesystem::file_size(path);
    ASSERT_GT(fileBytes, 3 * FileBlocks::kMostHeldBytes);

    FileBlocks::TakePeakOfAll();
    {
        const Loaded loaded = LoadCounted(path);
        ASSERT_NE(loaded.image, nullptr);
        ASSERT_NE(loaded.image->GetPixelData(), nullptr) << loaded.image->GetPixelDataProblem();
        EXPECT_EQ(std::memcmp(loaded.image->GetPixelData(), samples.data(), std::size_t(kSmallSide) * kSmallSide), 0);
    }
    EXPECT_LE(FileBlocks::TakePeakOfAll(), FileBlocks::kMostHeldBytes) << "of a file of " << fileBytes << " bytes";

    const KastorinTest::ProcessMemoryForTest memory(4 * (samples.size() / 2));
    const Loaded refused = LoadCounted(path);
    ASSERT_NE(refused.image, nullptr);
    EXPECT_EQ(refused.image->GetPixelData(), nullptr);
    EXPECT_EQ(refused.image->GetPixelDataProblem().rfind("Pixel data of ", 0), 0u)
        << refused.image->GetPixelDataProblem();
    EXPECT_LE(FileBlocks::TakePeakOfAll(), FileBlocks::kMostHeldBytes) << "of a file of " << fileBytes << " bytes";
}

// The first file read is counted like any other: a deflated file, read whole, whose bytes are more
// than one file may take is refused before a byte of it is read, in one line and on the status
// line with its size and that share; alone in a budget where its bytes fit that share, it is read,
// though its bytes and the toolkit's copy of them are more.
TEST(CountedBeforeReading, TheFirstFileReadIsCountedLikeAnyOther)
{
    KastorinTest::TemporaryFolder folder;
    const std::vector<std::uint16_t> noise = Noise(std::size_t(kSide) * kSide);
    DicomTestWriter writer;
    writer.SetImage(kSide, kSide, 16, false, 1, 1).SetPixels16(noise);
    const std::string path = folder.File("deflated.dcm");
    ASSERT_TRUE(writer.WriteFile(path, EXS_DeflatedLittleEndianExplicit));
    const std::uint64_t fileBytes = std::filesystem::file_size(path);
    ASSERT_GE(fileBytes, kValueOnDiskBytes);
    const std::uint64_t before = PixelBudget::Instance().HeldBytes();
    {
        const KastorinTest::ProcessMemoryForTest memory(4 * (fileBytes / 2));
        const KastorinTest::LogCapture log;
        MemoryRefusals::Take();
        const std::uint64_t readBefore = KastorinTest::BytesReadSoFar();
        EXPECT_EQ(LoadPath(path), nullptr);
        EXPECT_LT(KastorinTest::BytesReadSoFar() - readBefore, fileBytes / 8);
        const MemoryRefusals::Tally tally = MemoryRefusals::Take();
        const MemoryRefusals::OfRule& refused = tally.Of(PixelBudget::Refusal::Rule::FileShare);
        EXPECT_EQ(tally.Files(), 1u);
        EXPECT_EQ(refused.files, 1u);
        EXPECT_EQ(refused.most.bytes, fileBytes);
        EXPECT_EQ(refused.most.share, fileBytes / 2);
        EXPECT_FALSE(refused.atLeast);
        EXPECT_EQ(log.Matching(path), std::vector<std::string>({path + ": its " + std::to_string(fileBytes) +
                                                                " bytes cannot be read: one file may take " +
                                                                std::to_string(fileBytes / 2) +
                                                                " bytes of the memory this process may use; file not "
                                                                "read"}));
    }
    const KastorinTest::ProcessMemoryForTest memory(4 * (before + fileBytes + fileBytes / 4));
    ASSERT_LT(PixelBudget::Instance().MostFileBytes(), 2 * fileBytes);
    const Loaded loaded = LoadCounted(path);
    ASSERT_NE(loaded.image, nullptr);
    ASSERT_NE(loaded.image->GetPixelData(), nullptr) << loaded.image->GetPixelDataProblem();
    EXPECT_EQ(std::memcmp(loaded.image->GetPixelData(), noise.data(), noise.size() * 2), 0);
}

} // namespace
