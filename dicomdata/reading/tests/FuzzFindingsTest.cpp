// Inputs the fuzzer of DICOM reading found (testdata/fuzz), each kept as it made the reader fail:
// none may crash, reserve what its declared lengths claim, or nest deeper than the walk that
// guards the toolkit's recursive reader measured.
#include "dcmtk/config/osconfig.h"

#include "dcmjp2k/testsupport/LogCapture.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/reading/SequenceNesting.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/testsupport/DicomTestWriter.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcistrmb.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace QevDatapackage;

namespace
{

struct Finding
{
    const char* file;
    const char* refusal; // what the log says when the file is refused before the toolkit reads it
};

constexpr const char* kRead = nullptr;
constexpr const char* kTooLong = "declares more bytes than the file holds";
constexpr const char* kOutOfOrder = "elements out of tag order";

class FuzzFindings : public ::testing::TestWithParam<Finding>
{
};

TEST_P(FuzzFindings, NeitherCrashNorReserveNorNestBeyondTheWalk)
{
    KastorinTest::RegisterDicomCodecs();
    const std::string path = std::string(KASTORIN_TESTDATA) + "/fuzz/" + GetParam().file;
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 132u);

    KastorinTest::LogCapture log;
    std::shared_ptr<QevDicomImage> image;
    const bool loaded = LoadFromMemory(bytes.data(), bytes.size(), image);
    std::shared_ptr<QevDicomPreINFO> header = std::make_shared<QevDicomPreINFO>(path);
    std::shared_ptr<QevDicomImage> fromFile;
    DicomFileGroups groups;
    EXPECT_EQ(LoadFile(header, fromFile, groups), loaded);
    if (GetParam().refusal)
    {
        EXPECT_FALSE(loaded);
        EXPECT_EQ(log.Matching(GetParam().refusal).size(), 2u);
        return;
    }
    if (!loaded)
        return;
    // What the toolkit built nests no deeper than the walk measured before it read.
    const std::int32_t offset = image->GetPreInfo()->GetDatasetOffset();
    ASSERT_GT(offset, 0);
    const int walked = SequenceNesting::Measure(
        [&]() -> std::unique_ptr<DcmInputStream> {
            auto stream = std::make_unique<DcmInputBufferStream>();
            stream->setBuffer(bytes.data() + offset, static_cast<offile_off_t>(bytes.size() - offset));
            stream->setEos();
            return stream;
        },
        image->GetPreInfo()->GetTransferSyntax(), SequenceNesting::Stop::AtEnd);
    EXPECT_LE(SequenceNesting::Measure(*image->GetDataset()), walked);
}

INSTANTIATE_TEST_SUITE_P(Files, FuzzFindings,
                         ::testing::Values(Finding{"item_longer_than_its_sequence.dcm", kRead},
                                           Finding{"empty_sequence_of_defined_length.dcm", kRead},
                                           Finding{"jpeg_with_10241_samples.dcm", kRead},
                                           Finding{"guessed_values_in_items_walked_once.dcm",
                                                   kRead}, // took minutes before
                                           Finding{"pixel_data_as_sequence_big_endian.dcm", kRead},
                                           Finding{"pixel_data_of_unknown_vr_as_sequence.dcm", kTooLong},
                                           Finding{"meta_header_first_element_too_long.dcm", kTooLong},
                                           Finding{"meta_header_group_in_other_byte_order.dcm", kTooLong},
                                           Finding{"item_group_element_too_long.dcm", kTooLong},
                                           Finding{"deflated_value_too_long.dcm", kTooLong},
                                           // 63 KB inflating to 11 MB of one repeated empty element: seconds of
                                           // parsing and two million warnings before
                                           Finding{"deflated_element_repeated_a_million_times.dcm", kOutOfOrder},
                                           // the toolkit's JPEG decoder spun for ever on its TEM marker
                                           Finding{"jpeg_with_a_tem_marker.dcm", kRead},
                                           // the RLE decoder reserved Rows x Columns bytes with new[] (4 GB) for 92
                                           // encoded bytes: the fuzzer's sanitizer aborted there
                                           Finding{"rle_declaring_40_gigabytes.dcm", kRead},
                                           Finding{"rle_segment_offset_past_its_frame.dcm", kRead}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.'));
                             std::string camel;
                             bool upper = true;
                             for (char c : name)
                             {
                                 if (c == '_')
                                     upper = true;
                                 else
                                 {
                                     camel +=
                                         upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
                                     upper = false;
                                 }
                             }
                             return camel;
                         });

} // namespace
