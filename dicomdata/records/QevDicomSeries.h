#pragma once

#include "dicomdata/privacy/PatientIdentity.h"
#include "dicomdata/records/DicomSUVCalculator.h"
#include "dicomdata/records/VolumeCheckResult.h"
#include "foundation/common_mutex.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace VornDicomCommon
{
class StopRequest;
}

namespace QevDatapackage
{

class QevDicomImage;
class QevDicomImage3D;
class QevDicomImageBase;
class QevDicomPreINFO;
class QevDicomStudy;

/// The series node of the data tree: every frame of its images in instance-number order, the range
/// of their stored values, the per-series SUV calculator, pre-read headers, the load-completed flag,
/// its volumes and the cached volume check. Its texts are those of its first image.
///
/// Threads: every change happens on the UI thread, but for BuildVolumes, which may run on a thread
/// of its own while the UI thread goes on. The image list and the volume list are guarded by a mutex
/// of the series, so the render thread may read images (GetImage, GetFirstImage, ...) while the UI
/// thread inserts. Everything else is UI thread only.
///
/// The list holds a frame as its file's first record and its index: the record of a later frame is
/// made when it is asked for (QevDicomImage::GetFrame), so a frame costs a few bytes until shown.
class QevDicomSeries : public std::enable_shared_from_this<QevDicomSeries>
{
public:
    QevDicomSeries();
    virtual ~QevDicomSeries();

    QevDicomSeries(const QevDicomSeries&) = delete;
    QevDicomSeries& operator=(const QevDicomSeries&) = delete;

    /// Tests one volume group for a regular voxel grid; the first failing test decides.
    virtual VolumeCheckResult CheckVolumeImages(const VolumeGroup& group) const;
    /// Cuts the image list into volume groups (a new group at every return to the first image's
    /// position) and checks each; on failure the grouping is left empty.
    virtual VolumeCheckResult SplitVolumes(VolumeGrouping& grouping) const;
    /// A new volume from a group that passed CheckVolumeImages; empty only when `stop` was
    /// requested before the last slice was in (the slices ask it one by one), or when its voxels
    /// do not fit the pixel budget (reserved before they are allocated; the hold goes with them)
    /// or cannot be allocated: `why`, when given, then says so.
    virtual std::shared_ptr<QevDicomImage3D> CreateVolume(const VolumeGroup& group,
                                                          const VornDicomCommon::StopRequest* stop = nullptr,
                                                          std::string* why = nullptr) const;

    // Texts of the first image; empty for a series without images.
    std::string GetSeriesInstanceUID() const;
    std::string GetStudyInstanceUID() const;
    std::string GetStudyDate() const;
    std::string GetStudyTime() const;
    std::string GetSeriesDate() const;
    std::string GetSeriesTime() const;
    std::string GetPatientID() const;
    std::string GetPatientName() const;
    std::string GetPatientBirthDate() const;
    /// Everything that names the patient (of the first image), as Hide Patient Data masks it.
    PatientIdentity GetPatientIdentity() const;
    std::string GetFrameOfReferenceUID() const;
    std::string GetSeriesDescription() const;
    std::string GetModality() const;
    /// Series Number of the first image; -1 for a series without images.
    std::int32_t GetSeriesNumber() const;

    /// The parent study; empty when unset or gone.
    std::shared_ptr<QevDicomStudy> GetStudy() const;
    /// Set once by the study that creates the series.
    void SetStudy(const std::weak_ptr<QevDicomStudy>& study);

    // Image access (any thread); an empty pointer stands for no image.
    std::shared_ptr<QevDicomImage> GetFirstImage() const;
    std::shared_ptr<QevDicomImage> GetLastImage() const;
    /// The image at index count / 2 (the navigation thumbnail).
    std::shared_ptr<QevDicomImage> GetMiddleImage() const;
    std::shared_ptr<QevDicomImage> GetImage(const std::int32_t& index) const;
    /// Position by identity; -1 when absent.
    std::int32_t IndexOfImage(const std::shared_ptr<QevDicomImage>& image) const;
    /// Index of the image with pixel data nearest to `index` (the earlier one on a tie); -1 when
    /// no image has pixels. Images without pixels (not decodable, cut short) are shown by none.
    std::int32_t IndexOfImageWithPixels(std::int32_t index) const;
    /// Whether some image's file holds pixel data, usable or not.
    bool HoldsPixelData() const;
    /// A copy of the whole list, in list order. Makes the record of every frame: a walk that can stop
    /// early, or a series of large multi-frame files, asks GetImage one index after the other.
    std::vector<std::shared_ptr<QevDicomImage>> GetImages() const;
    std::int32_t GetImageCount() const;

    /// Inserts the first frame of one file and its later frames at the place of its instance
    /// number. A file already in the series (same SOP Instance UID, or without one the same path)
    /// is not inserted again. Always true: callers count every image they hand over.
    bool AddImage(const std::shared_ptr<QevDicomImage>& image);

    /// Stores the headers as known and as pending by SOP Instance UID; returns how many were given.
    std::int64_t AddPreInfos(const std::vector<std::shared_ptr<QevDicomPreINFO>>& headers);
    /// Copies of the pending headers in SOP Instance UID order; none stays pending.
    std::vector<std::shared_ptr<QevDicomPreINFO>> TakePendingPreInfos();
    bool HasPendingPreInfos() const;
    std::size_t GetPendingPreInfoCount() const;
    /// Headers of every file known for this series (pre-read or loaded).
    std::size_t GetKnownPreInfoCount() const;

    /// Set by the main frame when a full load ends; false also invalidates the cached check.
    void SetLoadCompleted(bool completed);
    bool IsLoadCompleted() const;

    /// Range of the stored (not rescaled) values of the images added.
    double GetMaxValue() const;
    double GetMinValue() const;

    /// Selects the calculator's display unit when the calculator can compute it.
    bool SetSUVDisplayType(SUVDisplayType type);
    /// The series' one calculator configured for the image at `index`; empty without calculator.
    std::shared_ptr<DicomSUVCalculator> GetSUVCalculatorForImage(const std::int32_t& index);
    /// The series' one calculator loaded with `image`'s rescale and value range (UI thread).
    std::shared_ptr<DicomSUVCalculator> ConfigureSUVCalculator_i(const std::shared_ptr<const QevDicomImageBase>& image) const;
    /// The calculator as it is, without configuring it; empty before the first image.
    std::shared_ptr<DicomSUVCalculator> GetSUVCalculator() const;

    /// VolumeCheckLoading until the load is complete, then the cached result of SplitVolumes.
    VolumeCheckResult GetVolumeCheckResult();
    bool IsVolumeCheckValid() const;
    /// False makes the next GetVolumeCheckResult run the check again.
    void SetVolumeCheckValid(bool valid);
    /// Builds one volume per volume group unless the series already has volumes (then 0 at once).
    /// Asked to stop, it ends within a slice per thread and keeps nothing: VolumeCheckStopped.
    /// Voxels that do not fit the pixel budget, or that cannot be allocated, are not built and
    /// nothing is kept: VolumeCheckTooLarge, with the reason in `why` when given.
    /// May run on another thread than the UI thread; builds of one series follow one another.
    VolumeCheckResult BuildVolumes(const VornDicomCommon::StopRequest* stop = nullptr, std::string* why = nullptr);
    /// The bytes of the voxels BuildVolumes would make, as the last check found them (computed with
    /// GetVolumeCheckResult); 0 when that check failed or has not run.
    std::uint64_t GetVolumeBytes() const { return m_checkValid ? m_volumeBytes : 0; }
    std::shared_ptr<QevDicomImage3D> GetVolume(const std::int32_t& index) const;
    std::vector<std::shared_ptr<QevDicomImage3D>> GetVolumes() const;
    std::int32_t GetVolumeCount() const;
    void ClearVolumes();

private:
    /// One frame of the list: the record its file was added with, and the frame's index in the file.
    struct FrameSlot
    {
        std::shared_ptr<QevDicomImage> file;
        std::int32_t frame = 0;
    };

    /// The slots of `image` and its later frames; gives the image a weak reference to this series.
    std::vector<FrameSlot> CollectFrames_i(const std::shared_ptr<QevDicomImage>& image);
    /// The record of a slot's frame (made when nobody holds it). Under m_listMutex.
    static std::shared_ptr<QevDicomImage> Frame_i(const FrameSlot& slot);
    /// Instance number of a slot's frame, without making its record.
    static std::int32_t InstanceNumber_i(const FrameSlot& slot);

    double m_maxValue = -65535.0;
    double m_minValue = 65535.0;
    bool m_loadCompleted = false;
    VolumeCheckResult m_checkResult = VolumeCheckIllegalImage;
    bool m_checkValid = false;
    std::uint64_t m_volumeBytes = 0; // of the grouping the cached check made
    std::weak_ptr<QevDicomStudy> m_study;

    /// Held for a whole build, so that two builds never both append.
    VornDicomCommon::Mutex m_buildMutex;
    /// Guards m_images, m_imageKeys and m_volumes.
    mutable VornDicomCommon::Mutex m_listMutex;
    std::vector<FrameSlot> m_images;
    /// SOP Instance UIDs (or, without one, file paths) of the files in m_images.
    std::set<std::string> m_imageKeys;
    std::vector<std::shared_ptr<QevDicomImage3D>> m_volumes;

    std::shared_ptr<DicomSUVCalculator> m_suvCalculator;
    std::map<std::string, std::shared_ptr<QevDicomPreINFO>> m_knownPreInfos;
    std::map<std::string, std::shared_ptr<QevDicomPreINFO>> m_pendingPreInfos;
};

} // namespace QevDatapackage
