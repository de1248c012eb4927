/*
 * Checks how a stored value is taken out of its element by its bits stored and high bit, with the
 * sign extended when it is signed. Each table case goes three ways: ValueOf on one element, Holds
 * on the range a frame was read with, and Apply on raw bytes. The tests at the end follow the same
 * rule through whole images, where padding and repeated frame access depend on it.
 */
#include "dcmtk/config/osconfig.h"

#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/StoredValueLayout.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/TestImages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using KastorinTest::DicomTestWriter;
using QevDatapackage::StoredValueLayout;

namespace
{

struct LayoutCase
{
    const char* name;
    int bitsAllocated;
    int bitsStored;
    int highBit;
    bool isSigned;
    std::uint32_t element;
    std::int64_t value;
    bool holdsElementAlone; // whether a frame of only this element needs nothing done
};

class StoredValueLayoutValue : public ::testing::TestWithParam<LayoutCase>
{
};

std::int64_t ValueOf(const StoredValueLayout& layout, const LayoutCase& c)
{
    // The sign of the key carries the signedness, so signed 16 bits becomes -16. The casts matter,
    // since the argument's type is all that tells the calls apart. Whatever is not listed, signed
    // 32 bits included, is read as int32.
    switch (c.bitsAllocated * (c.isSigned ? -1 : 1))
    {
    case 8:
        return layout.ValueOf(static_cast<std::uint8_t>(c.element));
    case -8:
        return layout.ValueOf(static_cast<std::int8_t>(c.element));
    case 16:
        return layout.ValueOf(static_cast<std::uint16_t>(c.element));
    case -16:
        return layout.ValueOf(static_cast<std::int16_t>(c.element));
    case 32:
        return layout.ValueOf(c.element);
    default:
        return layout.ValueOf(static_cast<std::int32_t>(c.element));
    }
}

TEST_P(StoredValueLayoutValue, IsTheNumberInBitsStoredEndingAtHighBit)
{
    const LayoutCase& c = GetParam();
    const StoredValueLayout layout(c.bitsAllocated, c.bitsStored, c.highBit, c.isSigned);
    EXPECT_EQ(ValueOf(layout, c), c.value);
    // The element as its type reads it, which is what the range of a frame is made of.
    std::int64_t asRead = c.element;
    // Two's complement by hand: 0xF7E7 is 63463, and less 65536 it is -2073. 0x77E7 has bit 15
    // clear and stays 30695, more than 15 signed bits can hold.
    if (c.isSigned && (c.element >> (c.bitsAllocated - 1)) & 1u)
        asRead -= std::int64_t(1) << c.bitsAllocated;
    // The range alone does not decide this: 0xFFF5 reads as -11, which fits 12 signed bits, but
    // with the high bit at 15 the value still has to be shifted down.
    EXPECT_EQ(layout.Holds(static_cast<double>(asRead), static_cast<double>(asRead)), c.holdsElementAlone);

    std::vector<unsigned char> bytes(static_cast<std::size_t>(c.bitsAllocated / 8));
    std::memcpy(bytes.data(), &c.element, bytes.size()); // little endian machine
    layout.Apply(bytes.data(), 1);
    std::uint32_t applied = 0;
    std::memcpy(&applied, bytes.data(), bytes.size());
    // After Apply the value must fill the element, so it is read back with every bit stored:
    // 0x77E7 has to come back as 0xF7E7. The zeros and the true in the case built below are
    // fillers that ValueOf does not read.
    const StoredValueLayout wholeElement(c.bitsAllocated, c.bitsAllocated, c.bitsAllocated - 1, c.isSigned);
    EXPECT_EQ(ValueOf(wholeElement, LayoutCase{c.name, c.bitsAllocated, 0, 0, c.isSigned, applied, 0, true}), c.value)
        << "Apply writes the stored value";
}

// For a layout DICOM allows, the last column is true when the value starts at bit 0 and the bits
// above it repeat the sign, or are zero if unsigned. In Unsigned12EndingAtBit13 the value sits in
// bits 2 to 13: 0xC00B shifted by 2 is 0x3002, whose low 12 bits are 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredValueLayoutValue,
    ::testing::Values(
        // A JPEG-LS CT's 15-bit code of -2073, and the same value sign-extended as most files hold it.
        LayoutCase{"Signed15Code", 16, 15, 14, true, 0x77E7, -2073, false},
        LayoutCase{"Signed15SignExtended", 16, 15, 14, true, 0xF7E7, -2073, true},
        LayoutCase{"Signed15PositiveWithBitAbove", 16, 15, 14, true, 0x8064, 100, false},
        LayoutCase{"Signed12AllOnes", 16, 12, 11, true, 0x0FFF, -1, false},
        LayoutCase{"Signed12Lowest", 16, 12, 11, true, 0xF800, -2048, true},
        LayoutCase{"Unsigned12OverlayBitsAbove", 16, 12, 11, false, 0xA123, 0x123, false},
        LayoutCase{"Unsigned12Highest", 16, 12, 11, false, 0x0FFF, 4095, true},
        LayoutCase{"Signed12EndingAtBit15", 16, 12, 15, true, 0xFFF5, -1, false},
        LayoutCase{"Unsigned12EndingAtBit13", 16, 12, 13, false, 0xC00B, 0x002, false},
        LayoutCase{"Signed6Of8", 8, 6, 5, true, 0x20, -32, false},
        LayoutCase{"Unsigned7Of8", 8, 7, 6, false, 0xFF, 127, false},
        LayoutCase{"Signed20Of32", 32, 20, 19, true, 0x000FFFFE, -2, false},
        LayoutCase{"Unsigned20Of32", 32, 20, 19, false, 0xFFF00001, 1, false},
        LayoutCase{"Signed16Of16", 16, 16, 15, true, 0x8000, -32768, true},
        // Layouts DICOM does not allow keep every bit, as before.
        LayoutCase{"HighBitBeyondAllocated", 16, 12, 16, true, 0xFFFF, -1, true},
        LayoutCase{"MoreStoredThanHighBitAllows", 16, 12, 10, false, 0xF123, 0xF123, true},
        LayoutCase{"NoBitsStored", 16, 0, 15, false, 0xF123, 0xF123, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoredValueLayout, UnreadableAllocationsKeepEveryBit)
{
    for (int bitsAllocated : {1, 12, 24, 64})
    {
        // In an element of 8, 16 or 32 bits these settings would limit values to -128..127, so
        // holding -1e9 to 1e9 shows that they are not applied.
        const StoredValueLayout layout(bitsAllocated, 8, 7, true);
        EXPECT_TRUE(layout.KeepsEveryBit()) << bitsAllocated;
        EXPECT_TRUE(layout.Holds(-1e9, 1e9)) << bitsAllocated;
    }
}

// Padding is found among the stored values: a 15-bit JPEG-LS CT's codes of -2000 and -1500 are
// padding between -2000 and -1024, and everything else is its value.
TEST(StoredValues, PaddingIsReplacedAmongTheStoredValues)
{
    DicomTestWriter writer;
    writer.SetImage(1, 6, 16, true).SetUint16(DCM_BitsStored, 15).SetUint16(DCM_HighBit, 14);
    const std::vector<int> values = {-2000, -1500, -1024, -1023, 40, -32};
    std::vector<std::uint16_t> codes;
    // Masking clears bit 15, so -2000 is written as 30768 and -32 as 32736, both positive when
    // read as plain int16.
    for (int v : values)
        codes.push_back(static_cast<std::uint16_t>(v & 0x7FFF));
    // Both ends of the range are padding: -1024 is replaced and -1023 is kept. The limits are
    // values, not codes, so a comparison with the code 30768 would miss.
    writer.SetPixels16(codes).SetSint16(DCM_PixelPaddingValue, -2000).SetSint16(DCM_PixelPaddingRangeLimit, -1024);
    const auto image = KastorinTest::MakeImage(writer);
    ASSERT_TRUE(image);
    ASSERT_NE(image->GetPixelData(), nullptr);
    std::vector<std::int16_t> read(values.size());
    std::memcpy(read.data(), image->GetPixelData(), read.size() * 2);
    EXPECT_EQ(read, (std::vector<std::int16_t>{-2000, -2000, -2000, -1023, 40, -32}));
    // Replaced pixels count towards the range; without them the minimum would be -1023.
    EXPECT_EQ(image->GetMinValue(), -2000.0);
    EXPECT_EQ(image->GetMaxValue(), 40.0);
}

// A value that ends at bit 15 is shifted down once per frame, however often its record is made.
TEST(StoredValues, EachFrameIsShiftedDownOnce)
{
    DicomTestWriter writer;
    writer.SetImage(1, 2, 16, true, 1, 3).SetUint16(DCM_BitsStored, 12).SetUint16(DCM_HighBit, 15);
    // Frame f holds -1 - f and 100 + f in bits 4..15, with bits 0..3 set.
    std::vector<std::uint16_t> words;
    // -1 becomes 0xFFFF and 100 becomes 0x064F. The cast to unsigned keeps the shift off a
    // negative number.
    for (int f = 0; f < 3; ++f)
        for (int v : {-1 - f, 100 + f})
            words.push_back(static_cast<std::uint16_t>((static_cast<unsigned>(v) << 4) | 0xFu));
    writer.SetPixels16(words);
    const auto first = KastorinTest::MakeImage(writer);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->GetFrameCount(), 3);
    const auto read = [](const QevDatapackage::QevDicomImage& image) {
        std::vector<std::int16_t> values(2);
        std::memcpy(values.data(), image.GetPixelData(), 4);
        return values;
    };
    // A second shift would turn 100 into 6 but leave -1 at -1, so the positive value is the one
    // that gives it away.
    for (int round = 0; round < 2; ++round)
        for (int f = 0; f < 3; ++f)
        {
            // Each round makes the records of frames 1 and 2 anew: the last round let them go.
            const auto frame = first->GetFrame(f);
            ASSERT_TRUE(frame && frame->GetPixelData());
            EXPECT_EQ(read(*frame), (std::vector<std::int16_t>{static_cast<std::int16_t>(-1 - f),
                                                               static_cast<std::int16_t>(100 + f)}))
                << "round " << round << ", frame " << f;
            EXPECT_EQ(frame->GetMinValue(), -1 - f);
            EXPECT_EQ(frame->GetMaxValue(), 100 + f);
        }
}

} // namespace
