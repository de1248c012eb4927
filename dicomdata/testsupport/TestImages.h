#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/ImageRecipe.h"

// The one builder of synthetic images, series and files for the tests of every layer.
namespace KastorinTest
{

using ImagePtr = std::shared_ptr<QevDatapackage::QevDicomImage>;
using SeriesPtr = std::shared_ptr<QevDatapackage::QevDicomSeries>;

/// A writer holding the recipe's dataset, for tests that go on changing attributes.
DicomTestWriter WriterFor(const ImageRecipe& recipe);
/// The recipe's dataset.
std::shared_ptr<DcmDataset> MakeDataset(const ImageRecipe& recipe);
/// The recipe as a Part 10 file (parent folders are made); false when it cannot be written.
bool WriteImageFile(const ImageRecipe& recipe, const std::string& path);

/// The record the loader makes of the recipe's file (its first frame, later frames chained);
/// empty when the file cannot be read.
ImagePtr MakeImage(const ImageRecipe& recipe);
/// The same of a writer's dataset.
ImagePtr MakeImage(const DicomTestWriter& writer);
/// The same of a Part 10 file's bytes.
ImagePtr MakeImage(const std::vector<unsigned char>& fileBytes);

/// A file whose image has no pixels, and the reason the image gives.
struct PixellessFile
{
    std::string name;
    /// Writes the file (in the test, not when the list is made).
    std::function<std::vector<unsigned char>()> bytes;
    std::string reason;
};
/// Test names print the case's name, not its bytes.
inline void PrintTo(const PixellessFile& file, std::ostream* out)
{
    *out << file.name;
}
/// A file for each cause of an image without pixels: no Pixel Data, a compression without a
/// decoder, an unknown transfer syntax, a JPEG marker the decoder cannot step over, a decoder
/// failing, too few bytes for the image or for its frames, a file cut inside its Pixel Data
/// (native or compressed), an unusable image size, JPEG or RLE data of another size than the image.
std::vector<PixellessFile> PixellessFiles();
/// An RLE frame of these segments (its header, then each segment's runs as they are).
std::vector<std::uint8_t> RleFrame(const std::vector<std::vector<std::uint8_t>>& segments);
/// Replicate runs of `value` making `bytes` bytes.
std::vector<std::uint8_t> RleRuns(std::size_t bytes, std::uint8_t value);
/// The file of `writer`'s image made a 16-bit slice of `side` x `side` noise (of `seed`) in RLE: in
/// literal runs, it is as large compressed as decoded.
std::vector<unsigned char> RleNoiseSlice(DicomTestWriter writer, int side, unsigned seed);

/// A file of several frames one of which has no pixels, and the reason that frame gives.
struct FileWithABadFrame
{
    std::vector<unsigned char> bytes;
    int frames = 0;
    /// The frame without pixels, 0 for the first.
    int bad = 0;
    std::string reason;
};
/// Six RLE colour frames of 8 x 6 whose third decodes to four times its frame, as hostile data
/// does; each pixel of frame k of the others holds the samples 10k, 10k + 1 and 10k + 2.
FileWithABadFrame RleFramesWithABadOne();

/// The first frame of a file; empty when it cannot be read.
ImagePtr LoadImage(const std::string& path);
/// A file of the project's test data folder, e.g. "ct/ct_small.dcm".
std::string TestFile(const std::string& relative);
/// LoadImage of a file of the test data folder.
ImagePtr LoadTestImage(const std::string& relative);
/// A series of files of the test data folder, in the given order; empty when one cannot be read.
SeriesPtr LoadTestSeries(const std::vector<std::string>& relativePaths);

/// Slices of one series from a recipe: slice k lies k * spacing mm from the recipe's position
/// along the slice normal (row x column direction), has instance number + k and, unless the
/// recipe lists its pixels, every pixel fill + k.
std::vector<ImageRecipe> SliceRecipes(const ImageRecipe& first, int count, double spacing);
std::vector<ImagePtr> MakeSlices(const ImageRecipe& first, int count, double spacing);
/// The slices as files "IM0001.dcm", "IM0002.dcm"... in `folder`; their paths, empty when one
/// cannot be written.
std::vector<std::string> WriteSlices(const ImageRecipe& first, int count, double spacing, const std::string& folder);

/// A series holding the images in the given order (empty pointers are left out).
SeriesPtr MakeSeries(const std::vector<ImagePtr>& images);
SeriesPtr MakeSeries(const std::vector<ImageRecipe>& recipes);

/// Writes the SUV attributes into a dataset (the recipe does this for its `suv`).
void AddSuvAttributes(DcmDataset& dataset, const ImageRecipe::Suv& suv);
/// A decimal string of the value as DICOM stores it (at most 16 characters, "C" locale).
std::string DicomNumber(double value);
/// A fresh UID.
std::string NewUID();

} // namespace KastorinTest
