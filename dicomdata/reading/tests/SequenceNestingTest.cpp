#include "dcmtk/config/osconfig.h"

#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/reading/SequenceNesting.h"
#include "dicomdata/testsupport/DicomTestWriter.h"

#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcistrmb.h"
#include "dcmtk/dcmdata/dcmetinf.h"

#include <gtest/gtest.h>

using QevDatapackage::SequenceNesting;
using KastorinTest::DicomTestWriter;

namespace
{

// `levels` sequences nested in one another under `parent`, each item with a text beside the next level.
void Nest(DcmItem& parent, const DcmTagKey& tag, int levels)
{
    DcmItem* item = &parent;
    for (int level = 0; level < levels; ++level)
    {
        DcmItem* next = nullptr;
        item->findOrCreateSequenceItem(tag, next, -2);
        next->putAndInsertString(DCM_CodeMeaning, "level");
        item = next;
    }
}

struct NestingSyntax
{
    const char* name;
    E_TransferSyntax xfer;
    bool unknownVR; // the outer sequence stored as UN
};

class NestingWalk : public ::testing::TestWithParam<NestingSyntax>
{
};

TEST_P(NestingWalk, FindsWhatTheToolkitBuilds)
{
    KastorinTest::RegisterDicomCodecs();
    QevDatapackage::PrepareDicomReading(); // the toolkit reads UN sequences as the viewer has it
    DicomTestWriter writer;
    writer.SetImage(8, 8).FillRamp();
    Nest(writer.Dataset(), DCM_ReferencedImageSequence, 3);
    Nest(writer.Dataset(), DCM_ContentSequence, 6);
    if (GetParam().unknownVR)
        writer.StoreAsUnknown(DCM_ContentSequence);
    const std::vector<unsigned char> bytes = writer.WriteMemory(GetParam().xfer);
    ASSERT_GT(bytes.size(), 132u);

    // Where the toolkit says the dataset starts, and what it builds from there.
    DcmInputBufferStream whole;
    whole.setBuffer(bytes.data(), static_cast<offile_off_t>(bytes.size()));
    whole.setEos();
    DcmFileFormat file;
    file.transferInit();
    ASSERT_TRUE(file.read(whole).good());
    file.transferEnd();
    const offile_off_t datasetStart = static_cast<offile_off_t>(132 + file.getMetaInfo()->getLength(EXS_LittleEndianExplicit));
    const int built = SequenceNesting::Measure(*file.getDataset());
    EXPECT_EQ(built, 6);

    const auto source = [&]() -> std::unique_ptr<DcmInputStream> {
        auto stream = std::make_unique<DcmInputBufferStream>();
        stream->setBuffer(bytes.data() + datasetStart, static_cast<offile_off_t>(bytes.size()) - datasetStart);
        stream->setEos();
        return stream;
    };
    EXPECT_EQ(SequenceNesting::Measure(source, GetParam().xfer, SequenceNesting::Stop::AtEnd), built);
    // The encoding guessed: never less than the toolkit builds.
    EXPECT_GE(SequenceNesting::Measure(source, -1, SequenceNesting::Stop::AtEnd), GetParam().xfer == EXS_DeflatedLittleEndianExplicit ? 0 : built);
    // A header read that stops before the content sequence sees only the referenced images.
    EXPECT_EQ(SequenceNesting::Measure(source, GetParam().xfer, SequenceNesting::Stop::AtTag, 0x0020000Fu), 3);

    // The same walk locates the pixel values when their place is certain: a known encoding that is
    // not deflated, a value of defined length.
    SequenceNesting::ValueLocation pixels;
    SequenceNesting::Measure(source, GetParam().xfer, SequenceNesting::Stop::AtEnd, 0xFFFFFFFFu, nullptr, &pixels);
    const bool certain = GetParam().xfer != EXS_DeflatedLittleEndianExplicit && GetParam().xfer != EXS_JPEGLSLossless;
    ASSERT_EQ(pixels.found, certain);
    if (certain)
    {
        ASSERT_EQ(pixels.length, 128u);
        ASSERT_LE(datasetStart + pixels.offset + pixels.length, bytes.size());
        const bool big = GetParam().xfer == EXS_BigEndianExplicit;
        for (std::size_t k = 0; k < 64; ++k)
        {
            const unsigned char* word = bytes.data() + datasetStart + pixels.offset + 2 * k;
            EXPECT_EQ(big ? (word[0] << 8 | word[1]) : (word[1] << 8 | word[0]), static_cast<int>(k));
        }
    }
    SequenceNesting::Measure(source, -1, SequenceNesting::Stop::AtEnd, 0xFFFFFFFFu, nullptr, &pixels);
    EXPECT_FALSE(pixels.found); // guessed encodings may disagree on where it lies
}

INSTANTIATE_TEST_SUITE_P(Syntaxes, NestingWalk,
                         ::testing::Values(NestingSyntax{"ExplicitLittle", EXS_LittleEndianExplicit, false},
                                           NestingSyntax{"ImplicitLittle", EXS_LittleEndianImplicit, false},
                                           NestingSyntax{"ExplicitBig", EXS_BigEndianExplicit, false},
                                           NestingSyntax{"Deflated", EXS_DeflatedLittleEndianExplicit, false},
                                           NestingSyntax{"EncapsulatedPixels", EXS_JPEGLSLossless, false},
                                           NestingSyntax{"StoredAsUnknown", EXS_LittleEndianExplicit, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SequenceNesting, StopsCountingPastTheLimit)
{
    std::string bytes;
    const auto word = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) bytes.push_back(char(v >> (8 * i) & 0xFF)); };
    for (int level = 0; level < 100000; ++level)
    {
        word(0x00400275u); // implicit VR: a sequence by the dictionary, of undefined length
        word(0xFFFFFFFFu);
        word(0xE000FFFEu);
        word(0xFFFFFFFFu);
    }
    const auto source = [&]() -> std::unique_ptr<DcmInputStream> {
        auto stream = std::make_unique<DcmInputBufferStream>();
        stream->setBuffer(bytes.data(), static_cast<offile_off_t>(bytes.size()));
        stream->setEos();
        return stream;
    };
    EXPECT_EQ(SequenceNesting::Measure(source, EXS_LittleEndianImplicit, SequenceNesting::Stop::AtEnd),
              SequenceNesting::kMaxDepth + 1);
}

} // namespace
