// A file whose bytes end before its last element does keeps what is whole: every frame whose bytes,
// or fragments, are all there, with the same samples as in the whole file, and the frame it ends in
// says so; a file that ends in an element after its pixels keeps its whole image.
#include "dcmtk/config/osconfig.h"

#include "dcmjp2k/testsupport/LogCapture.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/TemporaryFolder.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

using namespace QevDatapackage;
using KastorinTest::DicomTestWriter;

namespace
{

using Bytes = std::vector<unsigned char>;

constexpr int kFrames = 12;

struct CutCase
{
    const char* name;
    E_TransferSyntax xfer;
    int bits;
    int side;
    int pieces; // fragments a frame, encapsulated
    bool large; // 1 MB or more: read from disk after a walk of its structure
};

void PrintTo(const CutCase& c, std::ostream* out)
{
    *out << c.name;
}

// A multi-frame image whose frames differ, as a file of `c`'s syntax and size.
Bytes WholeFile(const CutCase& c)
{
    DicomTestWriter writer;
    writer.SetImage(c.side, c.side, c.bits, false, 1, kFrames).FillRamp(7);
    if (c.large)
    {
        // A private value that stays on disk makes the file large without making it slow to write.
        writer.Set(DcmTagKey(0x0029, 0x0010), "KASTORIN TEST");
        const Bytes blob(1536 * 1024, 0x5A);
        writer.Dataset().putAndInsertUint8Array(DcmTag(0x0029, 0x1010, EVR_OB), blob.data(), blob.size());
    }
    if (DcmXfer(c.xfer).isEncapsulated())
        writer.SetFrameFragments(c.xfer, writer.EncodeFragments(c.xfer), c.pieces);
    return writer.WriteMemory(c.xfer);
}

// Where the top-level Pixel Data starts in `bytes` (its tag), and its value.
struct PixelLayout
{
    std::size_t element = 0;
    std::size_t value = 0;
    /// Encapsulated: where each fragment's value starts and how long it is, the offset table aside.
    std::vector<std::pair<std::size_t, std::size_t>> fragments;
};

std::uint32_t Little32(const unsigned char* at)
{
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}

PixelLayout LayoutOf(const Bytes& bytes, E_TransferSyntax xfer)
{
    const DcmXfer syntax(xfer);
    const unsigned char tag[4] = {0xE0, 0x7F, 0x10, 0x00};
    const unsigned char bigTag[4] = {0x7F, 0xE0, 0x00, 0x10};
    const unsigned char* wanted = syntax.isBigEndian() ? bigTag : tag;
    PixelLayout layout;
    layout.element = std::size_t(std::search(bytes.begin() + 132, bytes.end(), wanted, wanted + 4) - bytes.begin());
    layout.value = layout.element + (syntax.isExplicitVR() ? 12 : 8);
    if (!syntax.isEncapsulated())
        return layout;
    for (std::size_t at = layout.value; at + 8 <= bytes.size() && Little32(&bytes[at]) == 0xE000FFFEu;)
    {
        const std::size_t length = Little32(&bytes[at + 4]);
        if (at != layout.value)
            layout.fragments.emplace_back(at + 8, length);
        at += 8 + length;
    }
    return layout;
}

std::shared_ptr<QevDicomImage> LoadBytes(const KastorinTest::TemporaryFolder& folder, const std::string& name,
                                         const Bytes& bytes)
{
    const std::string path = folder.File(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    auto header = std::make_shared<QevDicomPreINFO>(path);
    std::shared_ptr<QevDicomImage> image;
    DicomFileGroups groups;
    return LoadFile(header, image, groups) ? image : nullptr;
}

std::size_t FrameBytes(const QevDicomImage& image)
{
    return std::size_t(image.GetRows()) * image.GetColumns() * image.GetSamplesPerPixel() *
           (image.GetBitsAllocated() / 8);
}

// Every frame of `cut` before `whole` holds the samples of the same frame of `full`; frame `whole`
// has none and says where the file ends, and there are no records after it.
void ExpectWholeFramesKept(const std::shared_ptr<QevDicomImage>& full, const std::shared_ptr<QevDicomImage>& cut,
                           int whole)
{
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->GetNumberOfFrames(), kFrames) << "Number of Frames is the file's";
    Sint32 declared = 0;
    EXPECT_TRUE(cut->GetDataset()->findAndGetSint32(DCM_NumberOfFrames, declared).good());
    EXPECT_EQ(declared, kFrames) << "the tag list shows what the file holds";
    EXPECT_EQ(cut->GetFrameCount(), whole < kFrames ? whole + 1 : kFrames);
    for (int k = 0; k < whole; ++k)
    {
        const std::shared_ptr<QevDicomImage> kept = cut->GetFrame(k);
        const std::shared_ptr<QevDicomImage> expected = full->GetFrame(k);
        ASSERT_NE(kept, nullptr) << "frame " << k + 1;
        ASSERT_NE(kept->GetPixelData(), nullptr) << "frame " << k + 1 << ": " << kept->GetPixelDataProblem();
        EXPECT_EQ(kept->GetPixelDataProblem(), "");
        EXPECT_EQ(std::memcmp(kept->GetPixelData(), expected->GetPixelData(), FrameBytes(*expected)), 0)
            << "frame " << k + 1 << " differs from the whole file's";
    }
    if (whole >= kFrames)
        return;
    const std::shared_ptr<QevDicomImage> end = cut->GetFrame(whole);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->GetPixelData(), nullptr);
    EXPECT_EQ(end->GetPixelDataProblem(),
              "File ends in frame " + std::to_string(whole + 1) + " of " + std::to_string(kFrames));
    EXPECT_EQ(cut->GetFrame(whole + 1), nullptr);
}

class CutFile : public ::testing::TestWithParam<CutCase>
{
protected:
    void SetUp() override { KastorinTest::RegisterDicomCodecs(); }
};

// Cut inside frame k (its bytes, or any of its fragments), a file keeps the k frames before it.
TEST_P(CutFile, KeepsEveryFrameWhoseBytesAreAllThere)
{
    const CutCase& c = GetParam();
    KastorinTest::TemporaryFolder folder;
    const Bytes bytes = WholeFile(c);
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(bytes.size() >= 1024 * 1024, c.large);
    const std::shared_ptr<QevDicomImage> full = LoadBytes(folder, "whole.dcm", bytes);
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(full->GetFrameCount(), kFrames);
    const PixelLayout layout = LayoutOf(bytes, c.xfer);
    const bool encapsulated = DcmXfer(c.xfer).isEncapsulated();
    ASSERT_EQ(layout.fragments.size(), encapsulated ? std::size_t(kFrames * c.pieces) : 0u);
    const std::size_t frameBytes = FrameBytes(*full);

    // Where frame k starts, and a byte into each of its fragments.
    std::vector<std::pair<std::size_t, int>> cuts; // (file length, whole frames)
    for (const int k : {0, 1, kFrames / 2, kFrames - 1})
    {
        if (!encapsulated)
        {
            cuts.emplace_back(layout.value + k * frameBytes + frameBytes / 2, k);
            continue;
        }
        for (int piece = 0; piece < c.pieces; ++piece)
        {
            const auto& fragment = layout.fragments[std::size_t(k * c.pieces + piece)];
            cuts.emplace_back(fragment.first + fragment.second / 2, k);
        }
    }
    // One byte short of the last frame; inside the element's header.
    cuts.emplace_back(encapsulated ? layout.fragments.back().first + layout.fragments.back().second - 1
                                   : layout.value + kFrames * frameBytes - 1,
                      kFrames - 1);
    cuts.emplace_back(layout.element + 6, 0);
    for (const auto& [length, whole] : cuts)
    {
        SCOPED_TRACE("cut to " + std::to_string(length) + " bytes, " + std::to_string(whole) + " frames whole");
        const Bytes cutBytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(length));
        const std::shared_ptr<QevDicomImage> cut = LoadBytes(folder, "cut.dcm", cutBytes);
        ExpectWholeFramesKept(full, cut, whole);
    }
}

// The bytes of a trailing padding element in `xfer`'s encoding, `length` bytes of value.
Bytes PaddingElement(E_TransferSyntax xfer, std::uint8_t length)
{
    const DcmXfer syntax(xfer);
    Bytes element = syntax.isBigEndian() ? Bytes{0xFF, 0xFC, 0xFF, 0xFC} : Bytes{0xFC, 0xFF, 0xFC, 0xFF};
    if (syntax.isExplicitVR())
    {
        const Bytes vr =
            syntax.isBigEndian() ? Bytes{'O', 'B', 0, 0, 0, 0, 0, length} : Bytes{'O', 'B', 0, 0, length, 0, 0, 0};
        element.insert(element.end(), vr.begin(), vr.end());
    }
    else
    {
        element.insert(element.end(), {length, 0, 0, 0});
    }
    element.insert(element.end(), length, 0);
    return element;
}

// A file that ends inside an element after its pixel data (trailing padding one byte short) is read
// with its whole image, and nothing in the log warns of it.
TEST_P(CutFile, EndingAfterItsPixelsKeepsTheWholeImage)
{
    const CutCase& c = GetParam();
    KastorinTest::TemporaryFolder folder;
    Bytes bytes = WholeFile(c);
    const std::shared_ptr<QevDicomImage> full = LoadBytes(folder, "whole.dcm", bytes);
    ASSERT_NE(full, nullptr);
    const Bytes padding = PaddingElement(c.xfer, 100);
    bytes.insert(bytes.end(), padding.begin(), padding.end() - 1);
    KastorinTest::LogCapture log;
    const std::shared_ptr<QevDicomImage> cut = LoadBytes(folder, "padded.dcm", bytes);
    ExpectWholeFramesKept(full, cut, kFrames);
    EXPECT_TRUE(log.Warnings().empty()) << ::testing::PrintToString(log.Warnings());
    EXPECT_EQ(log.Matching("the file ends inside the element (FFFC,FFFC) after its pixel data").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Syntaxes, CutFile,
                         ::testing::Values(CutCase{"ExplicitLittle16", EXS_LittleEndianExplicit, 16, 32, 1, false},
                                           CutCase{"ExplicitLittle16Large", EXS_LittleEndianExplicit, 16, 32, 1, true},
                                           CutCase{"ExplicitLittle8Large", EXS_LittleEndianExplicit, 8, 33, 1, true},
                                           CutCase{"ImplicitLittle8", EXS_LittleEndianImplicit, 8, 33, 1, false},
                                           CutCase{"ExplicitBig16", EXS_BigEndianExplicit, 16, 32, 1, false},
                                           CutCase{"ExplicitBig16Large", EXS_BigEndianExplicit, 16, 32, 1, true},
                                           CutCase{"Rle", EXS_RLELossless, 16, 32, 1, false},
                                           CutCase{"RleLarge", EXS_RLELossless, 16, 32, 1, true},
                                           CutCase{"JpegBaseline", EXS_JPEGProcess1, 8, 32, 1, false},
                                           CutCase{"JpegBaselineLarge", EXS_JPEGProcess1, 8, 32, 1, true},
                                           CutCase{"JpegBaselineInPieces", EXS_JPEGProcess1, 8, 32, 3, false},
                                           CutCase{"JpegBaselineInPiecesLarge", EXS_JPEGProcess1, 8, 32, 3, true},
                                           CutCase{"JpegLosslessInPieces", EXS_JPEGProcess14SV1, 16, 32, 2, false},
                                           CutCase{"JpegLsInPieces", EXS_JPEGLSLossless, 16, 32, 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
