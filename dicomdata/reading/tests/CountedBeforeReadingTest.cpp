// Large files are judged from their structure on disk: what they would cost is counted before a byte
// of it is read, and values the viewer does not show stay in the file.
#include "dcmtk/config/osconfig.h"

#include "dcmjp2k/testsupport/LogCapture.h"
#include "dicomdata/memory/MemoryRefusals.h"
#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/reading/DicomFileReading.h"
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
// value is never read, not counted, and nothing reads it later (the tag list shows it empty).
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
    for (const DicomTagRow& row : list.ListRows())
    {
        if (row.group == GetParam().tag.getGroup() && row.element == GetParam().tag.getElement())
        {
            EXPECT_EQ(row.value, "");
        }
        for (const DicomTagRow& inner : row.sequence.IsEmpty() ? std::vector<DicomTagRow>() : row.sequence.ListRows())
            EXPECT_LT(inner.value.size(), 100u);
    }
    EXPECT_FALSE(value->valueLoaded());
    EXPECT_LT(KastorinTest::BytesReadSoFar() - readBeforeList, kLargeValue / 8);
}

INSTANTIATE_TEST_SUITE_P(Large, ValuesOnDisk, ::testing::ValuesIn(kOnDiskCases),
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
    EXPECT_EQ(refused.image->GetPixelDataProblem().rfind("Pixel data of " + std::to_string(kPixelBytes) +
                                                             " bytes cannot be held: one file may take ",
                                                         0),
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
    ASSERT_TRUE(writer.Dataset()
                    .putAndInsertFloat32Array(DCM_FloatPixelData, samples.data(),
                                              static_cast<unsigned long>(samples.size()))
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

// A large file cut inside its pixel data keeps what lies before, as a small one does.
TEST(CountedBeforeReading, ALargeFileCutInsideItsPixelsKeepsItsAttributes)
{
    KastorinTest::TemporaryFolder folder;
    DicomTestWriter writer;
    writer.SetImage(kSide, kSide, 16, false, 1, kFrames).FillRamp();
    const std::string path = folder.File("cut.dcm");
    ASSERT_TRUE(writer.WriteFile(path));
    const std::uint64_t size = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, size - kPixelBytes / 2);
    const Loaded loaded = LoadCounted(path);
    ASSERT_NE(loaded.image, nullptr);
    EXPECT_EQ(loaded.image->GetPixelData(), nullptr);
    EXPECT_EQ(loaded.image->GetPixelDataProblem(), "Pixel data truncated: " + std::to_string(kPixelBytes / 2) +
                                                       " of " + std::to_string(kPixelBytes) + " bytes");
    EXPECT_LT(loaded.bytesRead, kPixelBytes / 8);
}

} // namespace
