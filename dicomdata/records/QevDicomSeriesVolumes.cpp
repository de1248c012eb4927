// Volume grouping, the volume check and volume building of QevDicomSeries.
#include "dicomdata/records/QevDicomSeries.h"

#include "dicomdata/log/DicomDataLogger.h"
#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/memory/PixelThreads.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "foundation/StopRequest.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

namespace QevDatapackage
{

using VornDicomArithmetic::Vector3D;
using VornDicomCommon::Lock;

namespace
{

// The DICOM UID of Secondary Capture Image Storage: screenshots, scans and other images converted
// from outside the scanner, which CheckVolumeImages refuses as slices.
const char* const kSecondaryCaptureSOPClass = "1.2.840.10008.5.1.4.1.1.7";

double Distance(const Vector3D& a, const Vector3D& b)
{
    return (a - b).Length();
}

bool IsSecondaryCapture(const QevDicomImage& image)
{
    return image.GetSOPClassUID() == kSecondaryCaptureSOPClass;
}

// These four pairs are exactly the formats CreateVolume has an element type for: uint8, int8,
// uint16 and int16. A new format needs a change in both places.
bool HasVoxelType(int bitsAllocated, int pixelRepresentation)
{
    return (bitsAllocated == 8 || bitsAllocated == 16) && (pixelRepresentation == 0 || pixelRepresentation == 1);
}


// Copies every slice unchanged; the copies run in parallel because a volume is hundreds of megabytes.
void CopySlices(const VolumeGroup& group, unsigned char* voxels, std::size_t sliceBytes,
                VornDicomCommon::StopCheck& stopped)
{
    // Signed, to match the loop counter of the OpenMP loop. Each pass writes its own slice of the
    // buffer, so the threads need no lock. An OpenMP loop cannot be left by a break; after a stop
    // the remaining passes run empty.
    const std::int64_t slices = static_cast<std::int64_t>(group.size());
#pragma omp parallel for schedule(static) num_threads(PixelThreadCount())
    for (std::int64_t k = 0; k < slices; ++k)
        if (!stopped())
            std::memcpy(voxels + static_cast<std::size_t>(k) * sliceBytes,
                        group[static_cast<std::size_t>(k)]->GetPixelData(), sliceBytes);
}

// Converts every slice from its own rescale to the common one (slope, intercept), rounding to the
// nearest step and clamping to the element type, so no voxel wraps. Returns the stored range.
template <typename T>
void ConvertSlices(const VolumeGroup& group, T* voxels, std::size_t sliceElements, double slope, double intercept,
                   double& minValue, double& maxValue, VornDicomCommon::StopCheck& stopped)
{
    // Both ends of an 8 or 16 bit type are exact as doubles, so the clamping below is exact too.
    const double low = static_cast<double>(std::numeric_limits<T>::lowest());
    const double high = static_cast<double>(std::numeric_limits<T>::max());
    const std::int64_t slices = static_cast<std::int64_t>(group.size());
    // One entry per slice, so no thread shares a running range with another. The start values are
    // reversed (minimum at the high end, maximum at the low end): a slice skipped after a stop
    // never narrows or widens the final range.
    std::vector<double> sliceMin(group.size(), high);
    std::vector<double> sliceMax(group.size(), low);
#pragma omp parallel for schedule(static) num_threads(PixelThreadCount())
    for (std::int64_t k = 0; k < slices; ++k)
    {
        // Checked once per slice, which bounds the wait after a stop to the slice each thread is
        // working on.
        if (stopped())
            continue;
        const QevDicomImage& image = *group[static_cast<std::size_t>(k)];
        const T* source = reinterpret_cast<const T*>(image.GetPixelData());
        T* target = voxels + static_cast<std::size_t>(k) * sliceElements;
        // value = e * s + i, stored = (value - intercept) / slope, folded into one multiply and add.
        const double factor = image.GetRescaleSlope() / slope;
        // With a slice rescale of slope 2, intercept 10 and a common one of slope 0.5, intercept
        // 0, factor is 4 and offset 20: the element 3 (value 16) is stored as 32, and 32 * 0.5 is
        // 16 again.
        const double offset = (image.GetRescaleIntercept() - intercept) / slope;
        T lo = std::numeric_limits<T>::max();
        T hi = std::numeric_limits<T>::lowest();
        for (std::size_t n = 0; n < sliceElements; ++n)
        {
            // Floor after adding a half rounds negative values to the nearest step as well: -1.7
            // gives floor(-1.2) = -2, where a plain cast would cut -1.2 to -1.
            double q = std::floor(static_cast<double>(source[n]) * factor + offset + 0.5);
            q = q > low ? q : low; // a NaN ends at the low end
            // Both clamps must come before the cast, because converting a double outside the range
            // of T is undefined behaviour.
            q = q < high ? q : high;
            const T stored = static_cast<T>(q);
            target[n] = stored;
            lo = stored < lo ? stored : lo;
            hi = stored > hi ? stored : hi;
        }
        sliceMin[static_cast<std::size_t>(k)] = lo;
        sliceMax[static_cast<std::size_t>(k)] = hi;
    }
    // Reading the result of min_element needs at least one slice; CreateVolume turns away groups
    // of fewer than two.
    minValue = *std::min_element(sliceMin.begin(), sliceMin.end());
    maxValue = *std::max_element(sliceMax.begin(), sliceMax.end());
}

// Finds one slope and intercept that can hold the values of every slice with usable limits, from
// the ranges the images report, without reading pixels. Two uint8 slices storing 0 to 255 with
// slopes 1 and 2 and intercept 0 span 0 to 510, so the common slope is 2. The price is precision:
// the value 101 of the first slice becomes step 51, which reads back as 102.
template <typename T>
void CommonRescale(const VolumeGroup& group, double& slope, double& intercept)
{
    // Span the rescaled range of all slices over the whole element range.
    double rescaledMin = std::numeric_limits<double>::infinity();
    double rescaledMax = -std::numeric_limits<double>::infinity();
    for (const auto& image : group)
    {
        const double s = image->GetRescaleSlope();
        const double i = image->GetRescaleIntercept();
        // A negative slope makes the stored minimum the larger value, so both ends go into the
        // minimum and into the maximum. A slice whose ends are not finite has no say in the range.
        const double a = image->GetMinValue() * s + i;
        const double b = image->GetMaxValue() * s + i;
        if (std::isfinite(a) && std::isfinite(b))
        {
            rescaledMin = std::min({rescaledMin, a, b});
            rescaledMax = std::max({rescaledMax, a, b});
        }
    }
    const double low = static_cast<double>(std::numeric_limits<T>::lowest());
    const double high = static_cast<double>(std::numeric_limits<T>::max());
    if (std::isfinite(rescaledMin) && std::isfinite(rescaledMax) && rescaledMax > rescaledMin)
    {
        slope = (rescaledMax - rescaledMin) / (high - low);
        // Solved so that the lowest element stands for rescaledMin and the highest for
        // rescaledMax. For int8 and a range of 0 to 510 the slope is 2 and the intercept 256: -128
        // gives 0 and 127 gives 510.
        intercept = rescaledMin - low * slope;
    }
    else
    {
        // One value everywhere (or nothing usable): any positive slope keeps it exact.
        slope = 1.0;
        // The single value is placed on the lowest element: if all is 40, uint8 stores 0 with
        // intercept 40, and int16 stores -32768 with intercept 32808.
        intercept = std::isfinite(rescaledMin) ? rescaledMin - low : 0.0;
    }
}

// T must match the pixel format already set on the volume, since the buffer is sized by the volume
// and written here as T. The common rescale replaces the first slice's, which CreateVolume set and
// which would misread the converted voxels.
template <typename T>
void FillRescaled(QevDicomImage3D& volume, const VolumeGroup& group, std::size_t sliceElements, PixelBudget::Hold hold,
                  VornDicomCommon::StopCheck& stopped)
{
    double slope = 1.0;
    double intercept = 0.0;
    CommonRescale<T>(group, slope, intercept);
    volume.SetRescale(slope, intercept);
    unsigned char* buffer = volume.AllocateVoxelBuffer(std::move(hold));
    if (!buffer)
        return;
    double minValue = 0.0;
    double maxValue = 0.0;
    ConvertSlices<T>(group, reinterpret_cast<T*>(buffer), sliceElements, slope, intercept, minValue, maxValue, stopped);
    // The stored values are new, so the range is theirs, not the slices'.
    volume.SetValueRange(minValue, maxValue);
}

// The bytes of the voxels CreateVolume makes of a group that passed the check.
std::uint64_t VoxelBytesOf(const VolumeGroup& group)
{
    if (group.size() < 2 || !group[0] || !group[1])
        return 0;
    const QevDicomImage& first = *group[0];
    // Columns come from the second slice and all else from the first, just as CreateVolume sets
    // its dimensions. Keep the two alike, or the size announced before a build differs from the
    // one reserved in it.
    return QevDicomImage3D::VoxelBufferBytes(group[1]->GetColumns(), first.GetRows(),
                                             static_cast<std::int32_t>(group.size()), first.GetSamplesPerPixel(),
                                             first.GetBitsAllocated(), first.GetPixelRepresentation());
}

} // namespace

// Tests the first slice on its own, then takes it and the first gap as the reference for all the
// others. The tolerance tests are written as !(difference <= limit) so that a NaN, for which every
// comparison is false, fails instead of passing.
VolumeCheckResult QevDicomSeries::CheckVolumeImages(const VolumeGroup& group) const
{
    // Two slices have a single gap, which always agrees with itself; a third is needed to show
    // that the spacing is regular.
    if (group.size() < 3)
        return VolumeCheckTooFewImages;
    const auto& first = group[0];
    if (!first || !first->GetPixelData())
        return VolumeCheckIllegalImage;
    if (IsSecondaryCapture(*first))
        return VolumeCheckModalityInconsistent;
    if (first->GetSamplesPerPixel() != 1)
        return VolumeCheckMultiSample;
    // Without a voxel type the volume would have no voxels at all.
    if (!HasVoxelType(first->GetBitsAllocated(), first->GetPixelRepresentation()))
        return VolumeCheckIllegalImage;

    Vector3D firstRow;
    Vector3D firstColumn;
    first->GetImageOrientation(firstRow, firstColumn);
    auto isZero = [](const Vector3D& v) {
        return std::fabs(v.x) < 1e-7 && std::fabs(v.y) < 1e-7 && std::fabs(v.z) < 1e-7;
    };
    // A zero vector gives no direction for a volume axis.
    if (isZero(firstRow) || isZero(firstColumn))
        return VolumeCheckOrientationFailed;

    double firstRowSpacing = 0.0;
    double firstColumnSpacing = 0.0;
    first->GetPixelSpacing(firstRowSpacing, firstColumnSpacing);
    // The negated comparison also refuses a NaN spacing.
    if (!first->HasPixelSpacing() || !(std::fabs(firstRowSpacing) >= 1e-15) || !(std::fabs(firstColumnSpacing) >= 1e-15))
        return VolumeCheckSpacingFailed;
    if (first->GetRows() < 2 || first->GetColumns() < 2)
        return VolumeCheckSizeInvalid;
    if (!group[1])
        return VolumeCheckIllegalImage;

    // The first gap is the slice spacing CreateVolume will use, so all later gaps are held against
    // it.
    const double step = Distance(group[1]->GetImagePosition(), first->GetImagePosition());
    // Slices on one spot (or unreadable positions) give no slice spacing to divide by.
    if (!std::isfinite(step) || step < 1e-3)
        return VolumeCheckPositionFailed;
    Vector3D previous = first->GetImagePosition();

    // Starts at the second slice although its gap is the reference, because its format,
    // orientation, spacing and size are still untested.
    for (std::size_t index = 1; index < group.size(); ++index)
    {
        const auto& image = group[index];
        if (!image)
            return VolumeCheckIllegalImage;
        if (IsSecondaryCapture(*image))
            return VolumeCheckModalityInconsistent;
        // Every slice is copied with the first slice's size and format.
        if (!image->GetPixelData() || image->GetSamplesPerPixel() != first->GetSamplesPerPixel() ||
            image->GetBitsAllocated() != first->GetBitsAllocated() ||
            image->GetPixelRepresentation() != first->GetPixelRepresentation())
            return VolumeCheckIllegalImage;

        const Vector3D position = image->GetImagePosition();
        // With a step of 3.0 a gap of 3.005 passes and one of 3.02 fails, as does a missing slice
        // with its gap of 6.0.
        if (!(std::fabs(Distance(position, previous) - step) <= 0.01))
            return VolumeCheckPositionFailed;
        previous = position;

        Vector3D row;
        Vector3D column;
        image->GetImageOrientation(row, column);
        const double differences[6] = {row.x - firstRow.x,       row.y - firstRow.y,       row.z - firstRow.z,
                                       column.x - firstColumn.x, column.y - firstColumn.y, column.z - firstColumn.z};
        for (double difference : differences)
            if (!(std::fabs(difference) <= 1e-7))
                return VolumeCheckOrientationFailed;

        double rowSpacing = 0.0;
        double columnSpacing = 0.0;
        image->GetPixelSpacing(rowSpacing, columnSpacing);
        if (!image->HasPixelSpacing() || !(std::fabs(rowSpacing - firstRowSpacing) <= 1e-15) ||
            !(std::fabs(columnSpacing - firstColumnSpacing) <= 1e-15))
            return VolumeCheckSpacingFailed;

        if (image->GetRows() != first->GetRows() || image->GetColumns() != first->GetColumns())
            return VolumeCheckSizeInvalid;
    }
    return VolumeCheckSuccess;
}

// Positions 0, 3, 6, 0, 3, 6 give two groups of three. With 0, 3, 6, 0, 3 the second group has two
// slices, so the result is VolumeCheckTooFewImages and the good first group is dropped too.
VolumeCheckResult QevDicomSeries::SplitVolumes(VolumeGrouping& grouping) const
{
    grouping.clear();
    const std::int32_t count = GetImageCount();
    if (count < 3)
        return VolumeCheckTooFewImages;
    const std::shared_ptr<QevDicomImage> first = GetImage(0);
    if (!first)
        return VolumeCheckIllegalImage;

    // Each group is checked when it closes, in order, so the first failing one decides before the
    // records of the frames after it are made (a file of a million frames on one spot fails at once).
    const auto close = [&](VolumeGroup& group) {
        const VolumeCheckResult result = CheckVolumeImages(group);
        if (result != VolumeCheckSuccess)
            grouping.clear();
        else
            grouping.push_back(std::move(group));
        // A vector that was moved from is valid but has no promised content, so it is emptied
        // before the caller fills it again.
        group.clear();
        return result;
    };
    const Vector3D start = first->GetImagePosition();
    VolumeGroup current{first};
    for (std::int32_t index = 1; index < count; ++index)
    {
        const std::shared_ptr<QevDicomImage> image = GetImage(index);
        if (!image)
            return VolumeCheckIllegalImage;
        // The distance is to the very first image, not to the one before. An unreadable position
        // gives NaN, which is not below the limit: the image stays in the current group and fails
        // the position test there.
        if (Distance(image->GetImagePosition(), start) < 0.001)
        {
            const VolumeCheckResult result = close(current);
            if (result != VolumeCheckSuccess)
                return result;
        }
        // The image that returned to the start opens the next group, as close has just emptied the
        // current one.
        current.push_back(image);
    }
    // No return to the start follows the last group, so it is closed here.
    return current.empty() ? VolumeCheckSuccess : close(current);
}

VolumeCheckResult QevDicomSeries::GetVolumeCheckResult()
{
    if (!m_loadCompleted)
        return VolumeCheckLoading;
    // Result and byte total are renewed together, because GetVolumeBytes relies on the same flag.
    // The groups serve only for the sum and are then released; no volume is made.
    if (!m_checkValid)
    {
        m_checkValid = true;
        VolumeGrouping scratch;
        m_checkResult = SplitVolumes(scratch);
        m_volumeBytes = 0;
        for (const auto& group : scratch)
            m_volumeBytes += VoxelBytesOf(group);
    }
    return m_checkResult;
}

// Groups and checks the images afresh instead of using the cached check, whose fields belong to
// the UI thread while this may run on another.
VolumeCheckResult QevDicomSeries::BuildVolumes(const VornDicomCommon::StopRequest* stop, std::string* why)
{
    // A second caller waits here, then finds the volumes of the first and returns at once. The
    // list mutex is not held during the long build, so images stay readable.
    Lock building(m_buildMutex);
    if (GetVolumeCount() > 0)
        return VolumeCheckSuccess;
    std::string refusal;
    try
    {
        VolumeGrouping grouping;
        const VolumeCheckResult result = SplitVolumes(grouping);
        if (result != VolumeCheckSuccess)
            return result;

        std::vector<std::shared_ptr<QevDicomImage3D>> volumes;
        volumes.reserve(grouping.size());
        // The series owns its volumes; a strong reference back would keep both alive forever.
        const std::weak_ptr<QevDicomSeries> self = weak_from_this();
        for (const auto& group : grouping)
        {
            // An empty pointer has two meanings, told apart by the refusal text: without text the
            // build was stopped, with text the voxels did not fit.
            auto volume = CreateVolume(group, stop, &refusal);
            // The volumes made so far go with this list: nothing half-built is kept.
            if (!volume && refusal.empty())
                return VolumeCheckStopped;
            if (!volume)
                break;
            volume->SetSeries(self);
            volumes.push_back(volume);
        }
        if (refusal.empty())
        {
            // All volumes go in under one lock, so a reader sees none of them or the full set.
            Lock lock(m_listMutex);
            m_volumes.insert(m_volumes.end(), volumes.begin(), volumes.end());
            return VolumeCheckSuccess;
        }
    }
    catch (const std::bad_alloc&)
    {
        // CreateVolume handles a failed voxel allocation itself; this one concerns the grouping,
        // the lists and other small objects.
        refusal = "The memory for the volume's records could not be allocated";
    }
    OFLOG_WARN(DicomDataLogger(), "BuildVolumes: " << refusal);
    if (why)
        *why = refusal;
    return VolumeCheckTooLarge;
}

std::shared_ptr<QevDicomImage3D>
QevDicomSeries::CreateVolume(const VolumeGroup& group, const VornDicomCommon::StopRequest* stop, std::string* why) const
{
    auto volume = std::make_shared<QevDicomImage3D>();
    // An object without voxels, not an empty pointer, which callers would take for a stop or a
    // refusal.
    if (group.size() < 2 || !group[0] || !group[1])
        return volume;
    const QevDicomImage& first = *group[0];
    const QevDicomImage& second = *group[1];

    Vector3D xAxis;
    Vector3D yAxis;
    first.GetImageOrientation(xAxis, yAxis);
    Vector3D zAxis = second.GetImagePosition() - first.GetImagePosition();
    // Taken before Normalize, which brings the length to 1. An offset of (0, 0, 3) gives spacing 3
    // and axis (0, 0, 1), so the z axis follows the order of the slices.
    const double spacingZ = zAxis.Length();
    zAxis.Normalize();
    double rowSpacing = 0.0;
    double columnSpacing = 0.0;
    first.GetPixelSpacing(rowSpacing, columnSpacing);

    const int samples = first.GetSamplesPerPixel();
    const int bits = first.GetBitsAllocated();
    const int representation = first.GetPixelRepresentation();
    // The order is swapped on purpose: column spacing is the distance along x, row spacing the one
    // along y. Dimensions and pixel format must be set before the buffer size is asked for below.
    volume->SetSpacing(columnSpacing, rowSpacing, spacingZ);
    volume->SetDimensions(second.GetColumns(), first.GetRows(), static_cast<std::int32_t>(group.size()));
    volume->SetPixelFormat(samples, bits, representation);
    volume->SetRescale(first.GetRescaleSlope(), first.GetRescaleIntercept());
    volume->SetVolumeModality(first.GetModality());
    volume->SetGeometry(first.GetImagePosition(), xAxis, yAxis, zAxis);
    volume->SetBodyPartExamined(first.GetBodyPartExamined());

    double width = 0.0;
    double center = 0.0;
    group[group.size() / 2]->GetDefaultWindow(width, center);
    volume->SetDefaultWindow(width, center);
    volume->UpdateMatrices();

    // Range of the slices' stored values; the rescaling path below replaces it.
    double minValue = first.GetMinValue();
    double maxValue = first.GetMaxValue();
    for (const auto& image : group)
    {
        if (!image)
            continue;
        minValue = std::min(minValue, image->GetMinValue());
        maxValue = std::max(maxValue, image->GetMaxValue());
    }
    volume->SetValueRange(minValue, maxValue);

    // A negative size would turn into a huge number when cast to size_t, hence the floor of 0.
    const std::size_t sliceElements = static_cast<std::size_t>(std::max(0, samples)) *
                                      static_cast<std::size_t>(std::max(0, first.GetRows())) *
                                      static_cast<std::size_t>(std::max(0, second.GetColumns()));
    // A group that skipped the check gets no voxels rather than a copy past the end of a slice.
    for (const auto& image : group)
        if (!image || !image->GetPixelData() || image->GetSamplesPerPixel() != samples ||
            image->GetBitsAllocated() != bits || image->GetPixelRepresentation() != representation ||
            image->GetRows() != first.GetRows() || image->GetColumns() != second.GetColumns())
            return volume;

    // Reserved before the voxels are allocated; the hold goes with them.
    const std::uint64_t bytes = volume->GetVoxelBufferBytesToAllocate();
    std::string refusal;
    PixelBudget::Hold hold = PixelBudget::Instance().ReserveBesidePixels(bytes, "The volume", refusal);
    if (!hold)
    {
        if (why)
            *why = refusal;
        return nullptr;
    }
    // Shared by the copying threads and asked once more at the end, to tell a full volume from one
    // with skipped slices.
    VornDicomCommon::StopCheck stopped(stop);
    try
    {
        // Slices with different rescales cannot be copied as they are, because the volume has one
        // slope and intercept for all its voxels.
        if (samples == 1 && IsRescaleInconsistent(group))
        {
            // The element type must follow the stored format exactly. A pair outside these four
            // allocates nothing, and the volume is returned without voxels.
            if (bits == 8 && representation == 0)
                FillRescaled<std::uint8_t>(*volume, group, sliceElements, std::move(hold), stopped);
            else if (bits == 8 && representation == 1)
                FillRescaled<std::int8_t>(*volume, group, sliceElements, std::move(hold), stopped);
            else if (bits == 16 && representation == 0)
                FillRescaled<std::uint16_t>(*volume, group, sliceElements, std::move(hold), stopped);
            else if (bits == 16 && representation == 1)
                FillRescaled<std::int16_t>(*volume, group, sliceElements, std::move(hold), stopped);
        }
        else if (unsigned char* buffer = volume->AllocateVoxelBuffer(std::move(hold)))
            CopySlices(group, buffer, volume->GetVoxelBufferSize() / group.size(), stopped);
    }
    catch (const std::bad_alloc&)
    {
        // The budget let it through, the system did not (another program, address space).
        if (why)
            *why = "The volume of " + std::to_string(bytes) + " bytes could not be allocated";
        return nullptr;
    }
    // Part of the slices is missing: the volume and its voxels go.
    return stopped.Stopped() ? nullptr : volume;
}

} // namespace QevDatapackage
