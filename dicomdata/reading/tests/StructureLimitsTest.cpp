// Files whose structure costs the toolkit far more than the bytes they hold: the walk before the
// toolkit counts what it would build and step through, refuses a file beyond the limits in one log
// line, and a file read within them writes no line per element.
#include "dcmtk/config/osconfig.h"

#include "dcmjp2k/testsupport/LogCapture.h"
#include "dicomdata/log/ToolkitMessages.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/reading/SequenceNesting.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/HostileStructures.h"
#include "dicomdata/testsupport/LongInflatingFile.h"
#include "dicomdata/testsupport/TemporaryFolder.h"

#include "dcmtk/dcmdata/dcistrmb.h"
#include "dcmtk/dcmdata/dcsequen.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <string>
#include <vector>

using namespace QevDatapackage;
using KastorinTest::HostileStructure;
using KastorinTest::HostileStructureFile;
using Limits = SequenceNesting::Limits;

namespace
{

constexpr int kCount = 3000;

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Our lines that say something of `path`: they start with it.
std::vector<std::string> LinesOf(const KastorinTest::LogCapture& log, const std::string& path)
{
    std::vector<std::string> lines;
    for (const std::string& message : log.Messages())
        if (message.rfind(path, 0) == 0)
            lines.push_back(message);
    return lines;
}

SequenceNesting::StreamSource DatasetOf(const std::vector<unsigned char>& file)
{
    return KastorinTest::DatasetStreams(file);
}

// Limits of which only the floors count, as they alone count for the hostile shapes at full size
// (a million objects in a few kilobytes); at the few thousand of a test, the bytes they store would
// raise them.
Limits With(std::uint64_t Limits::*limit, std::uint64_t value)
{
    Limits limits;
    limits.*limit = value;
    limits.storedBytesPerObject = std::numeric_limits<std::uint64_t>::max();
    return limits;
}

struct ShapeCase
{
    const char* name;
    HostileStructure shape;
    bool deflated;
    Limits smallLimits;   // below what the shape holds
    const char* reason;   // of the one line that refuses it
    bool beforeTheSeries; // where a header read meets it
    bool toolkitWarnsPerElement;
};

void PrintTo(const ShapeCase& c, std::ostream* out)
{
    *out << c.name;
}

class HostileShapes : public ::testing::TestWithParam<ShapeCase>
{
protected:
    void SetUp() override
    {
        KastorinTest::RegisterDicomCodecs();
        path = folder.File(std::string(GetParam().name) + ".dcm");
        WriteBytes(path, HostileStructureFile(GetParam().shape, kCount, GetParam().deflated));
    }

    KastorinTest::TemporaryFolder folder;
    std::string path;
};

TEST_P(HostileShapes, BeyondTheLimitsAreRefusedInOneLineUnreadByTheToolkit)
{
    const ShapeCase& c = GetParam();
    KastorinTest::LogCapture ours;
    KastorinTest::LogCapture toolkit("dcmtk", OFLogger::WARN_LOG_LEVEL);
    auto header = std::make_shared<QevDicomPreINFO>(path);
    std::shared_ptr<QevDicomImage> image;
    DicomFileGroups groups;
    EXPECT_FALSE(LoadFile(header, image, groups, true, StopRequest(), c.smallLimits));
    EXPECT_EQ(image, nullptr);
    const std::string line = path + ": " + c.reason + "; file not read";
    EXPECT_EQ(LinesOf(ours, path), std::vector<std::string>{line});
    EXPECT_EQ(toolkit.Messages(), std::vector<std::string>()) << "the toolkit read a refused file";

    // A header read judges what it reads as the load does (and reads the header of a file whose
    // shape lies beyond it).
    std::shared_ptr<QevDicomPreINFO> preRead;
    EXPECT_EQ(PreLoadFile(path, preRead, groups, true, StopRequest(), c.smallLimits), !c.beforeTheSeries);
    const std::vector<std::string> expected(c.beforeTheSeries ? 2 : 1, line);
    EXPECT_EQ(LinesOf(ours, path), expected);
    if (c.beforeTheSeries)
    {
        EXPECT_EQ(toolkit.Messages(), std::vector<std::string>()) << "the toolkit read a refused header";
    }
}

TEST_P(HostileShapes, WithinTheLimitsAreReadWithoutALinePerElement)
{
    KastorinTest::LogCapture ours;
    KastorinTest::LogCapture toolkit("dcmtk", OFLogger::WARN_LOG_LEVEL);
    auto header = std::make_shared<QevDicomPreINFO>(path);
    std::shared_ptr<QevDicomImage> image;
    DicomFileGroups groups;
    ASSERT_TRUE(LoadFile(header, image, groups));
    EXPECT_EQ(image->GetRows(), 8);
    std::shared_ptr<QevDicomPreINFO> preRead;
    EXPECT_TRUE(PreLoadFile(path, preRead, groups));

    // Each read lets the toolkit's first few messages through and says in one line how many more
    // there were.
    EXPECT_LE(toolkit.Messages().size(), 2 * ToolkitMessages::kLetThrough);
    const std::vector<std::string> leftOut = ours.Matching("more messages of the DICOM toolkit not logged");
    if (GetParam().toolkitWarnsPerElement)
    {
        ASSERT_EQ(leftOut.size(), 1u) << "the header read stops before the shape";
        EXPECT_EQ(leftOut[0].rfind(path + ": ", 0), 0u) << leftOut[0];
    }
    else
    {
        EXPECT_EQ(leftOut, std::vector<std::string>());
    }
    EXPECT_LE(LinesOf(ours, path).size(), 2u) << ::testing::PrintToString(ours.Messages());
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, HostileShapes,
    ::testing::Values(
        ShapeCase{"EmptyPixelFragments", HostileStructure::EmptyPixelFragments, false, With(&Limits::fragments, 1000),
                  "more than 1000 pixel data fragments", false, false},
        // The toolkit's RLE decoder steps from the first fragment to each.
        ShapeCase{"EmptyPixelFragmentsLookedUp", HostileStructure::EmptyPixelFragments, false,
                  With(&Limits::toolkitSteps, 1000000),
                  "sorting its elements and finding its fragments would take the DICOM toolkit more than 1000000 "
                  "steps",
                  false, false},
        // Each element of the lower run steps back over the whole higher one.
        ShapeCase{"ElementRunsOutOfOrder", HostileStructure::ElementRunsOutOfOrder, true,
                  With(&Limits::toolkitSteps, 1000000),
                  "sorting its elements and finding its fragments would take the DICOM toolkit more than 1000000 "
                  "steps",
                  false, true},
        ShapeCase{"OddLengthPrivateElements", HostileStructure::OddLengthPrivateElements, true,
                  With(&Limits::elements, 2000), "more than 2000 data elements", false, true},
        ShapeCase{"EmptyItems", HostileStructure::EmptyItems, true, With(&Limits::items, 2000),
                  "more than 2000 sequence items", false, false},
        ShapeCase{"EmptyItemsBeforeTheSeries", HostileStructure::EmptyItemsBeforeTheSeries, true,
                  With(&Limits::items, 2000), "more than 2000 sequence items", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the walk's counts ----

// A dataset in explicit VR little endian of empty private elements with these element numbers
// (group 0009); -n opens the sequence (0009,2800) of n items, each holding the numbers that follow
// up to a 0.
std::vector<unsigned char> Elements(const std::vector<int>& numbers)
{
    std::vector<unsigned char> bytes;
    const auto word16 = [&](unsigned value) {
        bytes.push_back(static_cast<unsigned char>(value & 0xFF));
        bytes.push_back(static_cast<unsigned char>(value >> 8 & 0xFF));
    };
    const auto tagAndLength = [&](unsigned group, unsigned element, std::uint32_t length) {
        word16(group);
        word16(element);
        word16(length & 0xFFFF);
        word16(length >> 16);
    };
    int itemsLeft = 0;
    for (const int number : numbers)
    {
        if (number < 0)
        {
            word16(0x0009);
            word16(0x2800);
            bytes.insert(bytes.end(), {'S', 'Q', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
            itemsLeft = -number;
            tagAndLength(0xFFFE, 0xE000, 0xFFFFFFFFu);
        }
        else if (number == 0)
        {
            tagAndLength(0xFFFE, 0xE00D, 0);
            if (--itemsLeft > 0)
                tagAndLength(0xFFFE, 0xE000, 0xFFFFFFFFu);
            else
                tagAndLength(0xFFFE, 0xE0DD, 0);
        }
        else
        {
            word16(0x0009);
            word16(static_cast<unsigned>(number));
            bytes.insert(bytes.end(), {'S', 'H', 0, 0});
        }
    }
    return bytes;
}

SequenceNesting::Structure Walked(const std::vector<unsigned char>& dataset, const Limits& limits = Limits(),
                                  const StopRequest& stopRequested = StopRequest())
{
    return SequenceNesting::Examine(
        [&dataset]() -> std::unique_ptr<DcmInputStream> {
            auto stream = std::make_unique<DcmInputBufferStream>();
            stream->setBuffer(dataset.data(), static_cast<offile_off_t>(dataset.size()));
            stream->setEos();
            return stream;
        },
        EXS_LittleEndianExplicit, SequenceNesting::Stop::AtEnd, 0xFFFFFFFFu, limits, stopRequested);
}

struct InsertionCase
{
    const char* name;
    std::vector<int> numbers;
    std::uint64_t steps; // elements the toolkit steps back over to insert each where it sorts
};

class ToolkitInsertion : public ::testing::TestWithParam<InsertionCase>
{
};

TEST_P(ToolkitInsertion, CountsTheElementsEachInsertionStepsOver)
{
    EXPECT_EQ(Walked(Elements(GetParam().numbers)).toolkitSteps, GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolkitInsertion,
    ::testing::Values(InsertionCase{"Ascending", {1, 2, 3, 4}, 0}, InsertionCase{"Descending", {4, 3, 2, 1}, 6},
                      InsertionCase{"HighRunThenLowRun", {10, 11, 12, 1, 2}, 6},
                      // The toolkit meets the repeat and drops it.
                      InsertionCase{"RepeatOfTheLast", {1, 2, 2}, 0},
                      InsertionCase{"RepeatBeforeOthers", {1, 2, 3, 1, 4}, 2},
                      // Every item keeps a list of its own.
                      InsertionCase{"ItemsApart", {0x1000, 0x2000, -2, 5, 6, 0, 1, 2, 0, 0x3000}, 0},
                      InsertionCase{"WithinAnItem", {-1, 5, 6, 1, 0}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StructureWalk, StepsOncePerFragmentAndCountsTheDecodersLookUps)
{
    for (const int fragments : {2000, 4000})
    {
        SCOPED_TRACE(fragments);
        const std::vector<unsigned char> file = HostileStructureFile(HostileStructure::EmptyPixelFragments, fragments);
        const SequenceNesting::Structure walked =
            SequenceNesting::Examine(DatasetOf(file), EXS_RLELossless, SequenceNesting::Stop::AtEnd);
        const std::uint64_t items = static_cast<std::uint64_t>(fragments) + 1; // with the offset table
        EXPECT_EQ(walked.fragments, items);
        // The elements of the image, the fragments and the delimitation: nothing more per fragment.
        const SequenceNesting::Structure none =
            SequenceNesting::Examine(DatasetOf(HostileStructureFile(HostileStructure::EmptyPixelFragments, 0)),
                                     EXS_RLELossless, SequenceNesting::Stop::AtEnd);
        EXPECT_EQ(walked.steps - none.steps, static_cast<std::uint64_t>(fragments));
        // The decoders step to the first fragment, to the second, and so on.
        EXPECT_EQ(walked.toolkitSteps - none.toolkitSteps, items * (items + 1) / 2 - 1);
    }
}

TEST(StructureWalk, AStopRequestEndsItWithinAFewThousandSteps)
{
    const std::vector<unsigned char> file = HostileStructureFile(HostileStructure::EmptyItems, 200000);
    int asked = 0;
    const SequenceNesting::Structure walked =
        SequenceNesting::Examine(DatasetOf(file), EXS_LittleEndianExplicit, SequenceNesting::Stop::AtEnd, 0xFFFFFFFFu,
                                 Limits(), [&asked] { return ++asked == 3; });
    EXPECT_TRUE(walked.stopped);
    EXPECT_EQ(asked, 3);
    EXPECT_LT(walked.steps, 20000u);
    EXPECT_FALSE(
        SequenceNesting::Examine(DatasetOf(file), EXS_LittleEndianExplicit, SequenceNesting::Stop::AtEnd).stopped);
}

// A stopped read makes nothing: no image, no header, the caller's header as it was, no line.
TEST(StructureWalk, AStoppedReadReportsNothing)
{
    KastorinTest::TemporaryFolder folder;
    for (const bool deflated : {false, true})
    {
        SCOPED_TRACE(deflated);
        const std::string path = folder.File(deflated ? "deflated.dcm" : "plain.dcm");
        WriteBytes(path, HostileStructureFile(HostileStructure::EmptyItemsBeforeTheSeries, 50000, deflated));
        KastorinTest::LogCapture log;
        const StopRequest stop = [] { return true; };
        const auto pathOnly = std::make_shared<QevDicomPreINFO>(path);
        std::shared_ptr<QevDicomPreINFO> header = pathOnly;
        std::shared_ptr<QevDicomImage> image;
        DicomFileGroups groups;
        EXPECT_FALSE(LoadFile(header, image, groups, true, stop));
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(header, pathOnly);
        std::shared_ptr<QevDicomPreINFO> preRead;
        EXPECT_FALSE(PreLoadFile(path, preRead, groups, true, stop));
        EXPECT_EQ(preRead, nullptr);
        EXPECT_TRUE(groups.empty());
        EXPECT_EQ(LinesOf(log, path), std::vector<std::string>());
        // Not stopped, the same file reads.
        EXPECT_TRUE(LoadFile(header, image, groups));
    }
}

// ---- what a file may hold, by the bytes it stores ----

// An enhanced multi-frame object of `frames` frames of `side` x `side` 16-bit samples (noise, which
// does not compress, or zeros) with functional groups for every frame: 12 elements and 5 items a
// frame.
KastorinTest::DicomTestWriter EnhancedRun(int frames, int side, bool noise)
{
    KastorinTest::DicomTestWriter writer;
    writer.SetImage(side, side, 16, false, 1, frames);
    std::vector<std::uint16_t> samples(std::size_t(side) * side * frames, 0);
    std::uint32_t state = 12345;
    for (std::uint16_t& sample : samples)
        sample = noise ? static_cast<std::uint16_t>((state = state * 1103515245u + 12345u) >> 16) : 0;
    writer.SetPixels16(samples);
    DcmItem* shared = KastorinTest::AppendItem(writer.Dataset(), DCM_SharedFunctionalGroupsSequence);
    KastorinTest::AppendItem(*shared, DCM_PixelMeasuresSequence)->putAndInsertString(DCM_PixelSpacing, "0.5\\0.5");
    auto* perFrame = new DcmSequenceOfItems(DCM_PerFrameFunctionalGroupsSequence);
    for (int frame = 0; frame < frames; ++frame)
    {
        auto* groups = new DcmItem();
        DcmItem* content = KastorinTest::AppendItem(*groups, DCM_FrameContentSequence);
        content->putAndInsertUint16(DCM_FrameAcquisitionNumber, static_cast<Uint16>(frame % 60000));
        content->putAndInsertString(DCM_DimensionIndexValues, ("1\\" + std::to_string(frame + 1)).c_str());
        KastorinTest::AppendItem(*groups, DCM_PlanePositionSequence)
            ->putAndInsertString(DCM_ImagePositionPatient, ("0\\0\\" + std::to_string(frame)).c_str());
        DcmItem* transform = KastorinTest::AppendItem(*groups, DCM_PixelValueTransformationSequence);
        transform->putAndInsertString(DCM_RescaleIntercept, std::to_string(-frame).c_str());
        transform->putAndInsertString(DCM_RescaleSlope, "1");
        transform->putAndInsertString(DCM_RescaleType, "US");
        DcmItem* window = KastorinTest::AppendItem(*groups, DCM_FrameVOILUTSequence);
        window->putAndInsertString(DCM_WindowCenter, "40");
        window->putAndInsertString(DCM_WindowWidth, "400");
        perFrame->append(groups);
    }
    writer.Dataset().insert(perFrame);
    return writer;
}

std::vector<unsigned char> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Above the floors, one element, item and fragment for every so many bytes stored, never more
// than the memory given to them holds; the toolkit's steps stay as they are.
TEST(StructureLimits, AreRaisedInProportionToTheBytesStoredAboveTheFloorsWithinTheMemory)
{
    Limits limits;
    limits.elements = limits.items = limits.fragments = 1000;
    limits.toolkitSteps = 100000;
    limits.storedBytesPerObject = 16;
    limits.objectMemory = 5000 * Limits::kObjectBytes;
    struct Case
    {
        std::uint64_t stored;
        std::uint64_t objects;
    };
    for (const Case c : {Case{0, 1000}, Case{16000, 1000}, Case{32000, 2000}, Case{1000000, 5000}})
    {
        SCOPED_TRACE(c.stored);
        const Limits raised = limits.ForStoredBytes(c.stored);
        EXPECT_EQ(raised.elements, c.objects);
        EXPECT_EQ(raised.items, c.objects);
        EXPECT_EQ(raised.fragments, c.objects);
        EXPECT_EQ(raised.toolkitSteps, limits.toolkitSteps);
        EXPECT_EQ(raised.depth, limits.depth);
        EXPECT_EQ(raised.outOfOrder, limits.outOfOrder);
    }
}

// A long run of frames with their functional groups is read when its file stores its frames, as a
// long enhanced run does; the same groups in a few kilobytes deflated are refused by the floors.
TEST(StructureLimits, ALongRunIsReadInProportionToTheBytesItsFileStores)
{
    KastorinTest::RegisterDicomCodecs();
    constexpr int kFrames = 400;
    Limits limits;
    limits.elements = limits.items = 1000; // below what the run holds
    KastorinTest::TemporaryFolder folder;
    const std::string stored = folder.File("stored.dcm");
    const std::string deflated = folder.File("deflated.dcm");
    ASSERT_TRUE(EnhancedRun(kFrames, 16, true).WriteFile(stored));
    ASSERT_TRUE(EnhancedRun(kFrames, 16, false).WriteFile(deflated, EXS_DeflatedLittleEndianExplicit));
    const std::vector<unsigned char> bytes = ReadBytes(stored);
    const SequenceNesting::Structure walked =
        SequenceNesting::Examine(DatasetOf(bytes), EXS_LittleEndianExplicit, SequenceNesting::Stop::AtEnd);
    ASSERT_GT(walked.elements, 4u * limits.elements);
    ASSERT_GT(walked.items, 2u * limits.items);
    ASSERT_LT(walked.elements * limits.storedBytesPerObject, bytes.size());
    ASSERT_GT(walked.elements * limits.storedBytesPerObject, ReadBytes(deflated).size());

    KastorinTest::LogCapture log;
    auto header = std::make_shared<QevDicomPreINFO>(stored);
    std::shared_ptr<QevDicomImage> image;
    DicomFileGroups groups;
    ASSERT_TRUE(LoadFile(header, image, groups, true, StopRequest(), limits))
        << ::testing::PrintToString(log.Messages());
    EXPECT_EQ(image->GetFrameCount(), kFrames);
    EXPECT_DOUBLE_EQ(image->GetFrame(kFrames - 1)->GetRescaleIntercept(), -(kFrames - 1.0));

    auto small = std::make_shared<QevDicomPreINFO>(deflated);
    std::shared_ptr<QevDicomImage> refused;
    EXPECT_FALSE(LoadFile(small, refused, groups, true, StopRequest(), limits));
    EXPECT_EQ(LinesOf(log, deflated),
              std::vector<std::string>{deflated + ": more than 1000 data elements; file not read"});
    EXPECT_EQ(LinesOf(log, stored), std::vector<std::string>());
}

// 10,000 small frames with their functional groups: over 120,000 elements in a few megabytes,
// which the floors alone let in.
TEST(StructureLimits, ALargeEnhancedMultiFrameObjectIsRead)
{
    KastorinTest::RegisterDicomCodecs();
    constexpr int kFrames = 10000;
    KastorinTest::TemporaryFolder folder;
    const std::string path = folder.File("enhanced.dcm");
    ASSERT_TRUE(EnhancedRun(kFrames, 1, false).WriteFile(path));
    const std::vector<unsigned char> bytes = ReadBytes(path);
    const SequenceNesting::Structure walked =
        SequenceNesting::Examine(DatasetOf(bytes), EXS_LittleEndianExplicit, SequenceNesting::Stop::AtEnd);
    EXPECT_GT(walked.elements, 12u * kFrames);
    EXPECT_GT(walked.items, 5u * kFrames);

    KastorinTest::LogCapture log;
    auto header = std::make_shared<QevDicomPreINFO>(path);
    std::shared_ptr<QevDicomImage> image;
    DicomFileGroups groups;
    ASSERT_TRUE(LoadFile(header, image, groups)) << ::testing::PrintToString(log.Messages());
    ASSERT_EQ(image->GetFrameCount(), kFrames);
    EXPECT_DOUBLE_EQ(image->GetFrame(kFrames - 1)->GetRescaleIntercept(), -(kFrames - 1.0));
    std::shared_ptr<QevDicomPreINFO> preRead;
    EXPECT_TRUE(PreLoadFile(path, preRead, groups));
    EXPECT_EQ(log.Matching("file not read"), std::vector<std::string>());
}

// ---- deflated data ----

// A deflated dataset is judged from the bytes inflated first: a Pixel Data declared to end beyond
// what a dataset may inflate to refuses the file before the rest is inflated, and a header read
// inflates no further than the series. The stop request, asked between the pieces inflated and
// every few thousand steps of a walk, counts them.
TEST(DeflatedDataset, IsJudgedFromItsFirstBytes)
{
    KastorinTest::TemporaryFolder folder;
    const std::string path = folder.File("declared.dcm");
    KastorinTest::DicomTestWriter writer;
    writer.SetImage(8, 8);
    ASSERT_TRUE(KastorinTest::WriteDeflatedZeroPixels(writer, path, 0xFFFFFFF0u, std::uint64_t(64) << 20));
    KastorinTest::LogCapture log;
    int asked = 0;
    const StopRequest counting = [&asked] {
        ++asked;
        return false;
    };
    std::shared_ptr<QevDicomPreINFO> preRead;
    DicomFileGroups groups;
    EXPECT_TRUE(PreLoadFile(path, preRead, groups, true, counting));
    EXPECT_LE(asked, 2) << "the header read inflated past the series";

    asked = 0;
    auto header = std::make_shared<QevDicomPreINFO>(path);
    std::shared_ptr<QevDicomImage> image;
    EXPECT_FALSE(LoadFile(header, image, groups, true, counting));
    EXPECT_LE(asked, 2) << "the load inflated past the Pixel Data's header";
    EXPECT_EQ(LinesOf(log, path),
              std::vector<std::string>{
                  path + ": its deflated dataset declares a value that ends beyond 2147483647 bytes; file not read"});
}

} // namespace
