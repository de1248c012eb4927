/*
 * Builds synthetic DICOM images and reads them back through the loader. WriterFor turns an
 * ImageRecipe into a DicomTestWriter; its bytes go to a file, or through LoadFromMemory into an
 * image record, and MakeSeries gathers such records. Stacks of slices are copies of one recipe
 * with position, number and fill moved on. Other functions put RLE and JPEG fragments together by
 * hand, mostly for files that load without pixels, each paired with the reason text a test
 * expects.
 */
#include "dcmtk/config/osconfig.h"

#include "dicomdata/testsupport/TestImages.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>

#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/records/QevDicomSeries.h"

namespace KastorinTest
{

using VornDicomArithmetic::Vector3D;

namespace
{

std::string Triple(const Vector3D& v)
{
    return DicomNumber(v.x) + "\\" + DicomNumber(v.y) + "\\" + DicomNumber(v.z);
}

// Listed pixels win over pixelAt, and pixelAt over the ramp. The list is repeated for each frame,
// and pixelAt gives the same value for every sample and frame of a position. The ramp counts on
// through all frames: 2 x 2 pixels with fill 10 and rampStep 1 hold 10 to 13 in the first frame
// and 14 to 17 in the second. A frame count of 0 or less still makes one frame.
std::vector<std::int64_t> PixelValues(const ImageRecipe& recipe)
{
    std::vector<std::int64_t> values;
    const int frames = recipe.frames > 0 ? recipe.frames : 1;
    for (int frame = 0; frame < frames; ++frame)
    {
        if (!recipe.pixels.empty())
        {
            values.insert(values.end(), recipe.pixels.begin(), recipe.pixels.end());
            continue;
        }
        for (int row = 0; row < recipe.rows; ++row)
            for (int column = 0; column < recipe.columns; ++column)
                for (int sample = 0; sample < recipe.samplesPerPixel; ++sample)
                {
                    const auto k = static_cast<std::int64_t>(values.size());
                    values.push_back(recipe.pixelAt ? recipe.pixelAt(column, row) : recipe.fill + k * recipe.rampStep);
                }
    }
    return values;
}

void WritePixels(DicomTestWriter& writer, const ImageRecipe& recipe)
{
    const std::vector<std::int64_t> values = PixelValues(recipe);
    if (recipe.bitsAllocated == 16)
    {
        std::vector<std::uint16_t> words;
        // Keeps the low 16 bits, so a negative value is stored in two's complement: -1 becomes
        // 0xFFFF.
        for (std::int64_t value : values)
            words.push_back(static_cast<std::uint16_t>(value));
        writer.SetPixels16(words);
        return;
    }
    // 8 or 32 bits: the bytes of each value, little endian.
    const int bytesPerValue = recipe.bitsAllocated > 8 ? recipe.bitsAllocated / 8 : 1;
    std::vector<std::uint8_t> bytes;
    // The value is made unsigned before shifting, so negative ones come out in two's complement
    // too: -2 in 32 bits gives FE FF FF FF.
    for (std::int64_t value : values)
        for (int b = 0; b < bytesPerValue; ++b)
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * b)));
    writer.SetPixels8(bytes);
}

// Fills the first overlay group (6000) as a graphics overlay of one bit per pixel, held apart from
// the image's pixels. The bits are stored as the recipe packs them; their count is not checked
// against rows x columns.
void WriteOverlay(DcmDataset& dataset, const ImageRecipe::Overlay& overlay)
{
    dataset.putAndInsertUint16(DcmTagKey(0x6000, 0x0010), static_cast<Uint16>(overlay.rows));
    dataset.putAndInsertUint16(DcmTagKey(0x6000, 0x0011), static_cast<Uint16>(overlay.columns));
    dataset.putAndInsertString(DcmTagKey(0x6000, 0x0050), overlay.origin.c_str());
    dataset.putAndInsertString(DcmTagKey(0x6000, 0x0040), "G");
    dataset.putAndInsertUint16(DcmTagKey(0x6000, 0x0100), 1);
    dataset.putAndInsertUint16(DcmTagKey(0x6000, 0x0102), 0);
    // DICOM values have an even length, so an odd number of bytes gets a zero at the end; this is
    // done on a copy because the recipe is const.
    std::vector<unsigned char> bytes = overlay.bits;
    if (bytes.size() % 2)
        bytes.push_back(0);
    dataset.putAndInsertUint8Array(DcmTag(DcmTagKey(0x6000, 0x3000), EVR_OB), bytes.data(),
                                   static_cast<unsigned long>(bytes.size()));
}

} // namespace

// Starts from 17 digits, which identify a double exactly, and drops one at a time until the text
// fits. 0.1 needs 19 characters with 17 digits but is "0.1" with 16; a third fits only at 14
// digits, as 0.33333333333333. Sign, point and exponent take their share of the 16, so a negative
// third keeps 13 digits.
std::string DicomNumber(double value)
{
    // The most digits that fit the 16 characters of a decimal string.
    char text[64] = "0";
    for (int digits = 17; digits > 0; --digits)
    {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::char_traits<char>::length(text) <= 16)
            break;
    }
    return text;
}

std::string NewUID()
{
    char uid[100];
    return dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT);
}

// Units, decay correction and weight belong to the dataset itself; dose, half-life and start time
// go into the first item of the radiopharmaceutical sequence. That item is made if missing and
// reused otherwise, so a second call replaces the values. If there is no item to be had, the first
// three stay written.
void AddSuvAttributes(DcmDataset& dataset, const ImageRecipe::Suv& suv)
{
    dataset.putAndInsertString(DCM_Units, suv.units.c_str());
    dataset.putAndInsertString(DCM_DecayCorrection, suv.decayCorrection.c_str());
    dataset.putAndInsertString(DCM_PatientWeight, suv.patientWeight.c_str());
    DcmItem* drug = nullptr;
    if (dataset.findOrCreateSequenceItem(DCM_RadiopharmaceuticalInformationSequence, drug, 0).bad() || !drug)
        return;
    drug->putAndInsertString(DCM_RadionuclideTotalDose, suv.totalDose.c_str());
    drug->putAndInsertString(DCM_RadionuclideHalfLife, suv.halfLife.c_str());
    drug->putAndInsertString(DCM_RadiopharmaceuticalStartTime, suv.injectionTime.c_str());
}

// The order matters: the image format comes first, then the recipe's named attributes and pixels,
// then `extra`, then `edit`. Later steps override earlier ones, which lets a test contradict what
// the recipe itself has written.
DicomTestWriter WriterFor(const ImageRecipe& recipe)
{
    DicomTestWriter writer;
    writer.SetImage(recipe.rows, recipe.columns, recipe.bitsAllocated, recipe.isSigned, recipe.samplesPerPixel,
                    recipe.frames);
    // The high bit follows from the stored bits, counted from 0: 12 stored bits give high bit 11.
    // With 0, both stay as SetImage left them.
    if (recipe.bitsStored > 0)
    {
        writer.SetUint16(DCM_BitsStored, static_cast<std::uint16_t>(recipe.bitsStored));
        writer.SetUint16(DCM_HighBit, static_cast<std::uint16_t>(recipe.bitsStored - 1));
    }
    if (!recipe.photometric.empty())
        writer.Set(DCM_PhotometricInterpretation, recipe.photometric);

    const std::pair<DcmTagKey, const std::string*> texts[] = {
        {DCM_PatientID, &recipe.patientID},
        {DCM_PatientName, &recipe.patientName},
        {DCM_PatientBirthDate, &recipe.birthDate},
        {DCM_StudyInstanceUID, &recipe.studyUID},
        {DCM_StudyDate, &recipe.studyDate},
        {DCM_StudyTime, &recipe.studyTime},
        {DCM_SeriesInstanceUID, &recipe.seriesUID},
        {DCM_SeriesDescription, &recipe.seriesDescription},
        {DCM_SeriesDate, &recipe.seriesDate},
        {DCM_SeriesTime, &recipe.seriesTime},
        {DCM_AcquisitionDate, &recipe.acquisitionDate},
        {DCM_AcquisitionTime, &recipe.acquisitionTime},
        {DCM_Modality, &recipe.modality},
        {DCM_SOPClassUID, &recipe.sopClassUID},
        {DCM_FrameOfReferenceUID, &recipe.frameOfReferenceUID},
    };
    // An empty text leaves the attribute out, also where the writer starts with one.
    for (const auto& [tag, text] : texts)
    {
        if (text->empty())
            writer.Remove(tag);
        else
            writer.Set(tag, *text);
    }
    if (recipe.seriesNumber)
        writer.Set(DCM_SeriesNumber, std::to_string(*recipe.seriesNumber));
    // Unlike the texts above, an empty instance UID or an unset number removes nothing: whatever
    // the writer already holds stays.
    if (!recipe.sopInstanceUID.empty())
        writer.Set(DCM_SOPInstanceUID, recipe.sopInstanceUID);
    if (recipe.instanceNumber)
        writer.Set(DCM_InstanceNumber, std::to_string(*recipe.instanceNumber));

    if (recipe.position)
        writer.Set(DCM_ImagePositionPatient, Triple(*recipe.position));
    // Orientation is one attribute of six numbers, row direction first, so one direction alone is
    // not written. Pixel spacing likewise needs both of its values, the distance between rows
    // first.
    if (recipe.rowDirection && recipe.columnDirection)
        writer.Set(DCM_ImageOrientationPatient, Triple(*recipe.rowDirection) + "\\" + Triple(*recipe.columnDirection));
    if (recipe.rowSpacing && recipe.columnSpacing)
        writer.Set(DCM_PixelSpacing, DicomNumber(*recipe.rowSpacing) + "\\" + DicomNumber(*recipe.columnSpacing));

    if (recipe.slope)
        writer.Set(DCM_RescaleSlope, DicomNumber(*recipe.slope));
    if (recipe.intercept)
        writer.Set(DCM_RescaleIntercept, DicomNumber(*recipe.intercept));
    if (recipe.windowCenter && recipe.windowWidth)
    {
        writer.Set(DCM_WindowCenter, DicomNumber(*recipe.windowCenter));
        writer.Set(DCM_WindowWidth, DicomNumber(*recipe.windowWidth));
    }
    if (recipe.suv)
        AddSuvAttributes(writer.Dataset(), *recipe.suv);
    if (recipe.overlay)
        WriteOverlay(writer.Dataset(), *recipe.overlay);
    if (recipe.withPixelData)
        WritePixels(writer, recipe);
    // Runs after the pixels so that an extra attribute can also replace those that describe them.
    for (const auto& attribute : recipe.extra)
        writer.Set(DcmTagKey(static_cast<Uint16>(attribute.first.first), static_cast<Uint16>(attribute.first.second)),
                   attribute.second);
    if (recipe.edit)
        recipe.edit(writer.Dataset());
    return writer;
}

// Copies the dataset, because the writer is a temporary that is gone when this returns.
std::shared_ptr<DcmDataset> MakeDataset(const ImageRecipe& recipe)
{
    return std::make_shared<DcmDataset>(WriterFor(recipe).Dataset());
}

bool WriteImageFile(const ImageRecipe& recipe, const std::string& path)
{
    return WriterFor(recipe).WriteFile(path);
}

// Serialises the dataset and parses it again, so the record comes from the loader's own reading
// and not straight from the recipe.
ImagePtr MakeImage(const DicomTestWriter& writer)
{
    return MakeImage(writer.WriteMemory());
}

ImagePtr MakeImage(const std::vector<unsigned char>& fileBytes)
{
    ImagePtr image;
    if (!QevDatapackage::LoadFromMemory(fileBytes.data(), fileBytes.size(), image))
        return nullptr;
    return image;
}

// The header is 16 little-endian words of 32 bits: the segment count, then where each segment
// starts, counted from the frame's first byte. Segments of 10 and 20 bytes get the offsets 64 and
// 74 in a frame of 94 bytes. There is room for 15 offsets, so callers must not pass more segments;
// unused ones stay 0.
std::vector<std::uint8_t> RleFrame(const std::vector<std::vector<std::uint8_t>>& segments)
{
    std::vector<std::uint8_t> frame(64, 0);
    frame[0] = static_cast<std::uint8_t>(segments.size());
    std::uint32_t offset = 64;
    for (std::size_t k = 0; k < segments.size(); ++k)
    {
        for (int shift = 0; shift < 32; shift += 8)
            frame[4 * (k + 1) + std::size_t(shift / 8)] = static_cast<std::uint8_t>(offset >> shift);
        frame.insert(frame.end(), segments[k].begin(), segments[k].end());
        offset += static_cast<std::uint32_t>(segments[k].size());
    }
    return frame;
}

std::vector<std::uint8_t> RleRuns(std::size_t bytes, std::uint8_t value)
{
    std::vector<std::uint8_t> runs;
    // A header byte of 257 - n repeats the next byte n times, for at most 128. 300 bytes become
    // runs of 128, 128 and 44, with headers 129, 129 and 213. A last single byte gives 256, which
    // narrows to 0: a literal run of one byte, which decodes to the same.
    for (; bytes > 0; bytes -= std::min<std::size_t>(bytes, 128))
        runs.insert(runs.end(), {static_cast<std::uint8_t>(257 - std::min<std::size_t>(bytes, 128)), value});
    return runs;
}

// Two segments hold the two bytes of each 16-bit pixel. The writer is taken by value, so the
// caller's own keeps its image. The same seed gives the same file, as the sequence of mt19937 is
// fixed by the C++ standard.
std::vector<unsigned char> RleNoiseSlice(DicomTestWriter writer, int side, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::vector<std::uint8_t>> segments;
    for (int segment = 0; segment < 2; ++segment)
    {
        std::vector<std::uint8_t> runs;
        for (std::size_t left = std::size_t(side) * std::size_t(side); left > 0;)
        {
            const std::size_t count = std::min<std::size_t>(128, left);
            // A literal run starts with its length less one and then holds the bytes themselves,
            // so 128 bytes take 129. A side of 512 makes 2048 such runs per segment, 264192 bytes
            // for 262144.
            runs.push_back(static_cast<std::uint8_t>(count - 1));
            for (std::size_t k = 0; k < count; ++k)
                runs.push_back(static_cast<std::uint8_t>(random()));
            left -= count;
        }
        segments.push_back(std::move(runs));
    }
    writer.SetImage(side, side);
    return writer.SetFragments(EXS_RLELossless, {RleFrame(segments)}).WriteMemory(EXS_RLELossless);
}

FileWithABadFrame RleFramesWithABadOne()
{
    constexpr int kRows = 6, kColumns = 8;
    constexpr std::size_t kPixels = std::size_t(kRows) * kColumns;
    FileWithABadFrame file;
    file.frames = 6;
    file.bad = 2;
    // This text depends on the constants above: it counts frames from 1 where `bad` counts from 0,
    // gives columns before rows, and 192 is 4 x 48 bytes. Change them together.
    file.reason = "frame 3 of 6: RLE data decodes to a segment of 192 bytes where the header says 8 x 6, 48 bytes";
    std::vector<std::vector<std::uint8_t>> fragments;
    for (int frame = 0; frame < file.frames; ++frame)
    {
        std::vector<std::vector<std::uint8_t>> segments;
        // One segment per colour sample, each of 8 bits. In the bad frame all three are four times
        // too long.
        for (int sample = 0; sample < 3; ++sample)
            segments.push_back(
                RleRuns(frame == file.bad ? 4 * kPixels : kPixels, static_cast<std::uint8_t>(10 * frame + sample)));
        fragments.push_back(RleFrame(segments));
    }
    DicomTestWriter writer;
    writer.SetImage(kRows, kColumns, 8, false, 3, file.frames);
    file.bytes = writer.SetFragments(EXS_RLELossless, fragments).WriteMemory(EXS_RLELossless);
    return file;
}

// The builders capture the helper lambdas by value, since they run after this function has
// returned. Each reason is the full text expected, so its numbers have to follow any change to the
// sizes used here.
std::vector<PixellessFile> PixellessFiles()
{
    using Bytes = std::vector<unsigned char>;
    // A frame is 4 x 4 pixels of 16 bits, 32 bytes, which the reasons below count from: ten values
    // make 20 of 32 bytes, and five frames need 160. Without a further call the file has no Pixel
    // Data.
    const auto image = [](int frames = 1) {
        DicomTestWriter writer;
        writer.SetImage(4, 4, 16, false, 1, frames);
        return writer;
    };
    // A lossless JPEG file whose one fragment is `fragment`.
    const auto jpeg = [=](std::vector<std::uint8_t> fragment) {
        return image().SetFragments(EXS_JPEGProcess14SV1, {fragment}).WriteMemory(EXS_JPEGProcess14SV1);
    };
    // A 4 x 4 image whose one fragment is a JPEG code stream of `side` x `side` pixels.
    const auto jpegOfSize = [=](E_TransferSyntax xfer, int bits, int side) {
        // One writer encodes the stream and another supplies the header. Both have the same bits,
        // so that the size is all they disagree on.
        DicomTestWriter stream;
        stream.SetImage(side, side, bits).FillRamp(3);
        DicomTestWriter writer = image();
        writer.SetImage(4, 4, bits);
        return writer.SetFragments(xfer, stream.EncodeFragments(xfer)).WriteMemory(xfer);
    };
    // Takes bytes off the end of the file, where Pixel Data lies: 10 fewer leave 22 of the 32.
    // `count` must not exceed the file's size.
    const auto cut = [](Bytes bytes, std::size_t count) {
        bytes.resize(bytes.size() - count);
        return bytes;
    };
    return {
        {"NoPixelData", [=] { return image().WriteMemory(); }, "No pixel data in the file"},
        {"NoDecoder",
         [=] {
             return image()
                 .SetFragments(EXS_MPEG2MainProfileAtMainLevel, {{1, 2, 3, 4}})
                 .WriteMemory(EXS_MPEG2MainProfileAtMainLevel);
         },
         "No decoder for MPEG2 Main Profile @ Main Level"},
        {"UnknownTransferSyntax",
         [=] {
             // The fragments are written as for lossless JPEG while another UID is declared; the
             // reason quotes the declared one.
             return image()
                 .SetFragments(EXS_JPEGProcess14SV1, {{1, 2, 3, 4}})
                 .DeclareTransferSyntax("1.2.840.10008.1.2.4.201")
                 .WriteMemory(EXS_JPEGProcess14SV1);
         },
         "Unknown transfer syntax 1.2.840.10008.1.2.4.201"},
        // A TEM marker (FF01) where the decoder looks for the sample precision.
        {"JpegMarkerTheDecoderCannotStepOver",
         [=] {
             return jpeg({0xFF, 0xD8, 0xFF, 0x01, 0, 0, 0, 0});
         },
         "JPEG data holds a marker the decoder cannot step over"},
        {"DecodingFails",
         [=] {
             // A start of image, then the marker of a lossless frame header (FFC3) with nothing
             // but zeros for its length and contents: the marker is a proper one, but the header
             // cannot be used.
             return jpeg({0xFF, 0xD8, 0xFF, 0xC3, 0, 0, 0, 0});
         },
         "Decoding JPEG Lossless, Non-hierarchical, 1st Order Prediction failed"},
        {"PixelDataShort", [=] { return image().SetPixels16(std::vector<std::uint16_t>(10)).WriteMemory(); },
         "Pixel data truncated: 20 of 32 bytes"},
        {"FramesWithoutTheirPixels", [=] { return image(5).SetPixels16(std::vector<std::uint16_t>(32)).WriteMemory(); },
         "Pixel data truncated: 64 of 160 bytes"},
        {"CutInsidePixelData", [=] { return cut(image().FillRamp().WriteMemory(), 10); },
         "Pixel data truncated: 22 of 32 bytes"},
        {"CutInsideCompressedPixelData", [=] { return cut(image().FillRamp().WriteMemory(EXS_JPEGProcess14SV1), 12); },
         "Pixel data truncated: the file ends inside its fragments"},
        {"UnusableImageSize", [=] { return image().SetUint16(DCM_BitsAllocated, 12).FillRamp().WriteMemory(); },
         "Unusable image size (4 x 4, 12 bits, 1 samples)"},
        // Sample formats nothing draws, though the pixel data holds them whole.
        {"BitsAllocated24",
         [=] { return image().SetUint16(DCM_BitsAllocated, 24).SetPixels8(Bytes(48)).WriteMemory(); },
         "Unusable image size (4 x 4, 24 bits, 1 samples)"},
        {"BitsAllocated64",
         [=] { return image().SetUint16(DCM_BitsAllocated, 64).SetPixels8(Bytes(128)).WriteMemory(); },
         "Unusable image size (4 x 4, 64 bits, 1 samples)"},
        {"TwoSamples", [=] { return image().SetUint16(DCM_SamplesPerPixel, 2).SetPixels8(Bytes(64)).WriteMemory(); },
         "Unusable image size (4 x 4, 16 bits, 2 samples)"},
        {"ThreeSamplesOf32Bits",
         [=] {
             // 4 x 4 pixels of 3 samples of 4 bytes are 192 bytes, so the data is complete and the
             // sample format alone is the cause.
             DicomTestWriter writer;
             return writer.SetImage(4, 4, 32, false, 3).SetPixels8(Bytes(192)).WriteMemory();
         },
         "Unusable image size (4 x 4, 32 bits, 3 samples)"},
        // JPEG code streams of another size than the image's: the decoder would fill part of each
        // frame (or refuse, when larger) without a word.
        {"JpegBaselineSmallerThanItsImage", [=] { return jpegOfSize(EXS_JPEGProcess1, 8, 2); },
         "JPEG data holds an image of 2 x 2, 1 sample where the header says 4 x 4, 1 sample"},
        {"JpegLosslessSmallerThanItsImage", [=] { return jpegOfSize(EXS_JPEGProcess14SV1, 16, 3); },
         "JPEG data holds an image of 3 x 3, 1 sample where the header says 4 x 4, 1 sample"},
        {"JpegLosslessLargerThanItsImage", [=] { return jpegOfSize(EXS_JPEGProcess14SV1, 16, 8); },
         "JPEG data holds an image of 8 x 8, 1 sample where the header says 4 x 4, 1 sample"},
        // An RLE frame of 8 x 8 (one replicate run): the decoder would cut it at the image's end.
        {"RleLargerThanItsImage",
         [=] {
             std::vector<std::uint8_t> frame(64, 0);
             frame[0] = 1;  // segments
             frame[4] = 64; // where the first starts
             // 0xC1 is 193, and 257 - 193 repeats 0x2A 64 times, where the image of 4 x 4 pixels
             // at 8 bits has 16 bytes.
             frame.insert(frame.end(), {0xC1, 0x2A});
             DicomTestWriter writer = image();
             writer.SetImage(4, 4, 8);
             return writer.SetFragments(EXS_RLELossless, {frame}).WriteMemory(EXS_RLELossless);
         },
         "RLE data decodes to a segment of 64 bytes where the header says 4 x 4, 16 bytes"},
    };
}

ImagePtr MakeImage(const ImageRecipe& recipe)
{
    return MakeImage(WriterFor(recipe));
}

// LoadFile also wants somewhere to put file groups; they are dropped here, and only the image is
// handed on.
ImagePtr LoadImage(const std::string& path)
{
    auto header = std::make_shared<QevDatapackage::QevDicomPreINFO>(path);
    ImagePtr image;
    QevDatapackage::DicomFileGroups groups;
    if (!QevDatapackage::LoadFile(header, image, groups))
        return nullptr;
    return image;
}

// KASTORIN_TESTDATA has to be defined as a string when this is compiled; the path is joined
// without checking that the file exists.
std::string TestFile(const std::string& relative)
{
    return std::string(KASTORIN_TESTDATA) + "/" + relative;
}

ImagePtr LoadTestImage(const std::string& relative)
{
    return LoadImage(TestFile(relative));
}

SeriesPtr LoadTestSeries(const std::vector<std::string>& relativePaths)
{
    std::vector<ImagePtr> images;
    for (const std::string& relative : relativePaths)
    {
        ImagePtr image = LoadTestImage(relative);
        // One unreadable file gives up the whole series. MakeSeries would skip it silently and
        // leave a test with fewer slices than it named.
        if (!image)
            return nullptr;
        images.push_back(image);
    }
    return MakeSeries(images);
}

// Each slice is a copy of `first` in which only position, instance number and fill change; a set
// sopInstanceUID is therefore shared by them all. From z = 10 with a spacing of 2.5 along z, slice
// 3 lies at 17.5. A negative spacing stacks the other way, and a count of 0 gives an empty list.
std::vector<ImageRecipe> SliceRecipes(const ImageRecipe& first, int count, double spacing)
{
    // The z axis serves when a direction is missing or when the cross product cannot be
    // normalized, as with parallel directions. Row (1,0,0) and column (0,1,0) give the same axis.
    Vector3D normal(0.0, 0.0, 1.0);
    if (first.rowDirection && first.columnDirection)
    {
        Vector3D n = first.rowDirection->CrossProduct(*first.columnDirection);
        if (n.Normalize())
            normal = n;
    }
    std::vector<ImageRecipe> recipes;
    for (int k = 0; k < count; ++k)
    {
        ImageRecipe recipe = first;
        if (first.position)
            recipe.position = *first.position + normal * (k * spacing);
        if (first.instanceNumber)
            recipe.instanceNumber = *first.instanceNumber + k;
        // Shows only where the recipe neither lists its pixels nor has a pixelAt, as both take
        // precedence over fill.
        recipe.fill = first.fill + k;
        recipes.push_back(recipe);
    }
    return recipes;
}

// A slice that cannot be loaded stays in the list as an empty pointer, so index k is still slice
// k.
std::vector<ImagePtr> MakeSlices(const ImageRecipe& first, int count, double spacing)
{
    std::vector<ImagePtr> images;
    for (const ImageRecipe& recipe : SliceRecipes(first, count, spacing))
        images.push_back(MakeImage(recipe));
    return images;
}

std::vector<std::string> WriteSlices(const ImageRecipe& first, int count, double spacing, const std::string& folder)
{
    std::vector<std::string> paths;
    int number = 0;
    for (const ImageRecipe& recipe : SliceRecipes(first, count, spacing))
    {
        char name[32];
        // File numbers start at 1 whatever the instance numbers are. Four digits keep the order by
        // name equal to the slice order up to 9999.
        std::snprintf(name, sizeof name, "IM%04d.dcm", ++number);
        const std::string path = (std::filesystem::path(folder) / name).string();
        // The first failure ends the work with an empty list; files written before it stay in the
        // folder.
        if (!WriteImageFile(recipe, path))
            return {};
        paths.push_back(path);
    }
    return paths;
}

SeriesPtr MakeSeries(const std::vector<ImagePtr>& images)
{
    auto series = std::make_shared<QevDatapackage::QevDicomSeries>();
    for (const ImagePtr& image : images)
        if (image)
            series->AddImage(image);
    return series;
}

// A recipe whose image cannot be loaded is left out, so the series may hold fewer images than
// there are recipes.
SeriesPtr MakeSeries(const std::vector<ImageRecipe>& recipes)
{
    std::vector<ImagePtr> images;
    for (const ImageRecipe& recipe : recipes)
        images.push_back(MakeImage(recipe));
    return MakeSeries(images);
}

} // namespace KastorinTest
