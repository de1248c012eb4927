/*
 * Keeps the frames of one series in order, together with the headers of its files, the volumes and
 * the SUV calculator. A frame is held as a slot, a file record plus a frame number, and its own
 * record is fetched when somebody asks for it. AddImage turns a file into slots and inserts them
 * at a place found by instance number, while the descriptive getters ask the image in the first
 * slot. The list mutex covers the frame and volume lists, not the header maps and the flags.
 */
#include "dicomdata/records/QevDicomSeries.h"

#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/records/QevDicomStudy.h"

#include <algorithm>

namespace QevDatapackage
{

using VornDicomCommon::Lock;

QevDicomSeries::QevDicomSeries() = default;

QevDicomSeries::~QevDicomSeries() = default;

std::string QevDicomSeries::GetSeriesInstanceUID() const
{
    // The series stores no identifiers of its own, and an empty series gives empty text. An image
    // inserted at the front later becomes the one that answers here and in the getters below. The
    // shared pointer keeps the image alive after GetFirstImage has released the lock.
    auto image = GetFirstImage();
    return image ? image->GetSeriesInstanceUID() : std::string();
}

std::string QevDicomSeries::GetStudyInstanceUID() const
{
    auto image = GetFirstImage();
    return image ? image->GetStudyInstanceUID() : std::string();
}

std::string QevDicomSeries::GetStudyDate() const
{
    auto image = GetFirstImage();
    return image ? image->GetStudyDate() : std::string();
}

std::string QevDicomSeries::GetStudyTime() const
{
    auto image = GetFirstImage();
    return image ? image->GetStudyTime() : std::string();
}

std::string QevDicomSeries::GetSeriesDate() const
{
    auto image = GetFirstImage();
    return image ? image->GetSeriesDate() : std::string();
}

std::string QevDicomSeries::GetSeriesTime() const
{
    auto image = GetFirstImage();
    return image ? image->GetSeriesTime() : std::string();
}

std::string QevDicomSeries::GetPatientID() const
{
    auto image = GetFirstImage();
    return image ? image->GetPatientID() : std::string();
}

std::string QevDicomSeries::GetPatientName() const
{
    auto image = GetFirstImage();
    return image ? image->GetPatientName() : std::string();
}

std::string QevDicomSeries::GetPatientBirthDate() const
{
    auto image = GetFirstImage();
    return image ? image->GetPatientBirthDate() : std::string();
}

PatientIdentity QevDicomSeries::GetPatientIdentity() const
{
    auto image = GetFirstImage();
    return image ? image->GetPatientIdentity() : PatientIdentity();
}

std::string QevDicomSeries::GetFrameOfReferenceUID() const
{
    auto image = GetFirstImage();
    return image ? image->GetFrameOfReferenceUID() : std::string();
}

std::string QevDicomSeries::GetSeriesDescription() const
{
    auto image = GetFirstImage();
    return image ? image->GetSeriesDescription() : std::string();
}

std::string QevDicomSeries::GetModality() const
{
    auto image = GetFirstImage();
    return image ? image->GetModality() : std::string();
}

std::int32_t QevDicomSeries::GetSeriesNumber() const
{
    auto image = GetFirstImage();
    // -1 marks an empty series, so it differs from a series numbered 0.
    return image ? image->GetSeriesNumber() : -1;
}

std::shared_ptr<QevDicomStudy> QevDicomSeries::GetStudy() const
{
    // The series does not own its study: the result is empty when none was set or the study is
    // gone.
    return m_study.lock();
}

void QevDicomSeries::SetStudy(const std::weak_ptr<QevDicomStudy>& study)
{
    m_study = study;
}

std::shared_ptr<QevDicomImage> QevDicomSeries::Frame_i(const FrameSlot& slot)
{
    // The slot of the record's own frame is the record itself; other frames come from the file.
    // With a record at frame 0 of 3, slot 0 gives the record and slots 1 and 2 go through
    // GetFrame. The callers here hold the list mutex meanwhile.
    return slot.frame == slot.file->GetFrameIndex() ? slot.file : slot.file->GetFrame(slot.frame);
}

std::int32_t QevDicomSeries::InstanceNumber_i(const FrameSlot& slot)
{
    // The later frames of an object are numbered by their index.
    return slot.frame == slot.file->GetFrameIndex() ? slot.file->GetInstanceNumber() : slot.frame + 1;
}

std::shared_ptr<QevDicomImage> QevDicomSeries::GetFirstImage() const
{
    Lock lock(m_listMutex);
    return m_images.empty() ? nullptr : Frame_i(m_images.front());
}

std::shared_ptr<QevDicomImage> QevDicomSeries::GetLastImage() const
{
    Lock lock(m_listMutex);
    return m_images.empty() ? nullptr : Frame_i(m_images.back());
}

std::shared_ptr<QevDicomImage> QevDicomSeries::GetMiddleImage() const
{
    Lock lock(m_listMutex);
    // Five frames give index 2; four also give 2, the later of the two in the middle.
    return m_images.empty() ? nullptr : Frame_i(m_images[m_images.size() / 2]);
}

std::int32_t QevDicomSeries::IndexOfImageWithPixels(std::int32_t index) const
{
    Lock lock(m_listMutex);
    const std::int64_t count = static_cast<std::int64_t>(m_images.size());
    // The frames of one file have pixels when its first has.
    const auto hasPixels = [&](std::int64_t i) {
        return i >= 0 && i < count && m_images[static_cast<std::size_t>(i)].file->GetPixelData();
    };
    // An index outside the list starts at the nearest end. For an empty list both bounds are 0,
    // which keeps the clamp valid, and the loop does not run.
    const std::int64_t from = std::clamp<std::int64_t>(index, 0, std::max<std::int64_t>(0, count - 1));
    // Searches outwards, the earlier frame first at equal distance: from 3 it tries 3, 2, 4, 1, 5.
    // The distance runs to count - 1, so both ends are reached from any start, and hasPixels turns
    // down positions outside the list.
    for (std::int64_t distance = 0; distance < count; ++distance)
    {
        if (hasPixels(from - distance))
            return static_cast<std::int32_t>(from - distance);
        if (hasPixels(from + distance))
            return static_cast<std::int32_t>(from + distance);
    }
    return -1;
}

bool QevDicomSeries::HoldsPixelData() const
{
    Lock lock(m_listMutex);
    return std::any_of(m_images.begin(), m_images.end(),
                       [](const auto& entry) { return entry.file->HoldsPixelData(); });
}

std::shared_ptr<QevDicomImage> QevDicomSeries::GetImage(const std::int32_t& index) const
{
    Lock lock(m_listMutex);
    if (index < 0 || static_cast<std::size_t>(index) >= m_images.size())
        return nullptr;
    return Frame_i(m_images[static_cast<std::size_t>(index)]);
}

std::int32_t QevDicomSeries::IndexOfImage(const std::shared_ptr<QevDicomImage>& image) const
{
    if (!image)
        return -1;
    // Frame number and dataset are the same for the whole search, so they are read once, before
    // the lock is taken.
    const std::int32_t frame = image->GetFrameIndex();
    const std::shared_ptr<DcmDataset> dataset = image->GetDataset();
    Lock lock(m_listMutex);
    for (std::size_t i = 0; i < m_images.size(); ++i)
    {
        // Only a frame of the image's own file can be it: no other record is made.
        const FrameSlot& slot = m_images[i];
        if (slot.frame == frame &&
            (slot.file == image || (slot.file->GetDataset() == dataset && Frame_i(slot) == image)))
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

std::vector<std::shared_ptr<QevDicomImage>> QevDicomSeries::GetImages() const
{
    Lock lock(m_listMutex);
    std::vector<std::shared_ptr<QevDicomImage>> images;
    images.reserve(m_images.size());
    // Fetches a record for every slot, so GetImageCount is the cheaper call when the number is
    // enough. The result is a snapshot that later insertions do not change.
    for (const FrameSlot& slot : m_images)
        images.push_back(Frame_i(slot));
    return images;
}

std::int32_t QevDicomSeries::GetImageCount() const
{
    Lock lock(m_listMutex);
    return static_cast<std::int32_t>(m_images.size());
}

namespace
{

// Identity of a file in the series: its SOP Instance UID, else its path; empty when neither is known.
std::string FileKey(const QevDicomImage& image)
{
    // The prefixes keep the two kinds of key apart: UID "1.2.3" becomes "U1.2.3" and cannot match
    // a path of the same text.
    std::string uid = image.GetSOPInstanceUID();
    if (!uid.empty())
        return "U" + uid;
    std::string path = image.GetFilePath();
    return path.empty() ? std::string() : "P" + path;
}

} // namespace

std::vector<QevDicomSeries::FrameSlot> QevDicomSeries::CollectFrames_i(const std::shared_ptr<QevDicomImage>& image)
{
    // A record that already points here may be read by the render thread: leave it untouched.
    // Records of later frames made from now on take the reference from it.
    if (image->GetSeries().get() != this)
        image->SetSeries(weak_from_this());
    const std::int32_t first = image->GetFrameIndex();
    // Begins at the record's own frame and leaves out earlier ones: index 1 of 3 frames gives
    // slots 1 and 2.
    std::vector<FrameSlot> frames{FrameSlot{image, first}};
    const std::int32_t count = image->GetFrameCount();
    // Without this guard a negative difference would turn into a huge size in the cast.
    if (first >= 0 && first < count)
        frames.reserve(static_cast<std::size_t>(count - first));
    // A negative own index keeps its slot and is followed by all frames from 0.
    for (std::int32_t k = std::max(0, first + 1); k < count; ++k)
        frames.push_back(FrameSlot{image, k});
    return frames;
}

bool QevDicomSeries::AddImage(const std::shared_ptr<QevDicomImage>& image)
{
    // Null, a repeated file and a new one all return true, so the result does not say whether the
    // list grew.
    if (!image)
        return true;
    // Any earlier volume check is dropped, even if the file turns out to be a repeat.
    m_checkValid = false;
    m_knownPreInfos[image->GetSOPInstanceUID()] = image->GetPreInfo();
    // Slots and key are made before the lock, so the series reference is set before other threads
    // can find the image in the list.
    std::vector<FrameSlot> frames = CollectFrames_i(image);
    const std::string key = FileKey(*image);

    {
        Lock lock(m_listMutex);
        if (m_images.empty())
        {
            m_images.insert(m_images.begin(), frames.begin(), frames.end());
            // The first file sets the range outright; later files can just widen it. The SUV
            // calculator is likewise made from the first file and kept for the series.
            m_maxValue = image->GetMaxValue();
            m_minValue = image->GetMinValue();
            m_suvCalculator = std::make_shared<DicomSUVCalculator>(image->GetDataset(), image->GetElementIndex());
        }
        else
        {
            m_maxValue = std::max(m_maxValue, image->GetMaxValue());
            m_minValue = std::min(m_minValue, image->GetMinValue());
            // The same file handed over again (a repeated open that appends) is kept once.
            if (!key.empty() && m_imageKeys.count(key))
                return true;

            // Binary search by instance number, which relies on the list being in that order. In
            // 1, 3, 5 the number 4 ends with low 2 and high 1.
            const std::int32_t n = image->GetInstanceNumber();
            const std::int32_t count = static_cast<std::int32_t>(m_images.size());
            std::int32_t low = 0;
            std::int32_t high = count - 1;
            while (low <= high)
            {
                const std::int32_t middle = low + (high - low) / 2;
                const std::int32_t value = InstanceNumber_i(m_images[static_cast<std::size_t>(middle)]);
                if (value == n)
                    break;
                if (value > n)
                    high = middle - 1;
                else
                    low = middle + 1;
            }
            // When nothing matched, high is low - 1 and -1 / 2 is 0, so the position is low: 4
            // goes to index 2, before the 5. After a match it is the matching slot, so a second 3
            // goes before the first. The outer cases are the front and the end, and all slots of
            // the file go in there as one block.
            std::size_t position;
            if (high < 0)
                position = 0;
            else if (low > count - 1)
                position = m_images.size();
            else
                position = static_cast<std::size_t>(low + (high - low) / 2);
            m_images.insert(m_images.begin() + static_cast<std::ptrdiff_t>(position), frames.begin(), frames.end());
        }
        // A file without a key is not remembered, so handing it over again adds it again.
        if (!key.empty())
            m_imageKeys.insert(key);
    }

    if (m_suvCalculator)
    {
        // Passes on the range of the whole series; ConfigureSUVCalculator_i later replaces it with
        // that of one image.
        m_suvCalculator->maxValue = m_maxValue;
        m_suvCalculator->minValue = m_minValue;
    }
    return true;
}

std::int64_t QevDicomSeries::AddPreInfos(const std::vector<std::shared_ptr<QevDicomPreINFO>>& headers)
{
    for (const auto& header : headers)
    {
        if (!header)
            continue;
        const std::string key = header->GetSOPInstanceUID();
        // Known headers accumulate, while pending ones last until they are taken. A later header
        // with the same UID replaces the earlier one in both maps.
        m_knownPreInfos[key] = header;
        m_pendingPreInfos[key] = header;
    }
    // Counts what was handed in, nulls and repeats included, not what was stored.
    return static_cast<std::int64_t>(headers.size());
}

std::vector<std::shared_ptr<QevDicomPreINFO>> QevDicomSeries::TakePendingPreInfos()
{
    std::vector<std::shared_ptr<QevDicomPreINFO>> result;
    result.reserve(m_pendingPreInfos.size());
    // The taker gets copies, separate from the records kept as known. The dereference relies on
    // AddPreInfos having skipped null headers.
    for (const auto& entry : m_pendingPreInfos)
        result.push_back(std::make_shared<QevDicomPreINFO>(*entry.second));
    m_pendingPreInfos.clear();
    return result;
}

bool QevDicomSeries::HasPendingPreInfos() const
{
    return !m_pendingPreInfos.empty();
}

std::size_t QevDicomSeries::GetPendingPreInfoCount() const
{
    return m_pendingPreInfos.size();
}

std::size_t QevDicomSeries::GetKnownPreInfoCount() const
{
    return m_knownPreInfos.size();
}

void QevDicomSeries::SetLoadCompleted(bool completed)
{
    m_loadCompleted = completed;
    // Reopening the load also withdraws the volume check; completing it leaves the check as it
    // was.
    if (!completed)
        m_checkValid = false;
}

bool QevDicomSeries::IsLoadCompleted() const
{
    return m_loadCompleted;
}

double QevDicomSeries::GetMaxValue() const
{
    return m_maxValue;
}

double QevDicomSeries::GetMinValue() const
{
    return m_minValue;
}

bool QevDicomSeries::SetSUVDisplayType(SUVDisplayType type)
{
    if (!m_suvCalculator)
        return false;
    // Without a core the four units below count as unavailable. Other display types need no data
    // from the core and are accepted.
    auto core = m_suvCalculator->core;
    bool available = true;
    switch (type)
    {
    case SUVDisplayBW:
        available = core && core->CheckSUVType(VornDicomCommon::BW);
        break;
    case SUVDisplayBSA:
        available = core && core->CheckSUVType(VornDicomCommon::BSA);
        break;
    case SUVDisplayLBM:
        available = core && core->CheckSUVType(VornDicomCommon::LBM);
        break;
    case SUVDisplayBQML:
        available = core && core->CheckPixelUnits();
        break;
    default:
        break;
    }
    // A refused type leaves the current display type in place.
    if (!available)
        return false;
    m_suvCalculator->displayType = type;
    return true;
}

std::shared_ptr<DicomSUVCalculator> QevDicomSeries::GetSUVCalculatorForImage(const std::int32_t& index)
{
    if (!m_suvCalculator)
        return nullptr;
    return ConfigureSUVCalculator_i(GetImage(index));
}

std::shared_ptr<DicomSUVCalculator> QevDicomSeries::ConfigureSUVCalculator_i(
    const std::shared_ptr<const QevDicomImageBase>& image) const
{
    if (!m_suvCalculator || !image)
        return nullptr;
    const double slope = image->GetRescaleSlope();
    const double intercept = image->GetRescaleIntercept();
    if (auto core = m_suvCalculator->core)
    {
        // The setter takes both values at once, so each is changed in its own round while the
        // other is read back and kept. A slope below 1e-15, which includes 0 and negative ones, is
        // replaced by 1: slope 0 with intercept -1024 is set as 1 and -1024.
        double coreIntercept = 0.0;
        double coreSlope = 1.0;
        core->GetRescaleInterceptSlope(coreIntercept, coreSlope);
        core->SetRescaleInterceptSlope(coreIntercept, slope < 1e-15 ? 1.0 : slope);
        core->GetRescaleInterceptSlope(coreIntercept, coreSlope);
        core->SetRescaleInterceptSlope(intercept, coreSlope);
    }
    // The series has one calculator, and this changes it in place. A pointer from an earlier call
    // sees the new image's values too, so finish with one image before asking for the next.
    m_suvCalculator->maxValue = image->GetMaxValue();
    m_suvCalculator->minValue = image->GetMinValue();
    return m_suvCalculator;
}

std::shared_ptr<DicomSUVCalculator> QevDicomSeries::GetSUVCalculator() const
{
    return m_suvCalculator;
}

bool QevDicomSeries::IsVolumeCheckValid() const
{
    return m_checkValid;
}

void QevDicomSeries::SetVolumeCheckValid(bool valid)
{
    // The caller grants this; AddImage and SetLoadCompleted(false) take it back.
    m_checkValid = valid;
}

std::shared_ptr<QevDicomImage3D> QevDicomSeries::GetVolume(const std::int32_t& index) const
{
    Lock lock(m_listMutex);
    if (index < 0 || static_cast<std::size_t>(index) >= m_volumes.size())
        return nullptr;
    return m_volumes[static_cast<std::size_t>(index)];
}

std::vector<std::shared_ptr<QevDicomImage3D>> QevDicomSeries::GetVolumes() const
{
    Lock lock(m_listMutex);
    // Copies the pointers, so the volumes in the result outlive a later ClearVolumes.
    return m_volumes;
}

std::int32_t QevDicomSeries::GetVolumeCount() const
{
    Lock lock(m_listMutex);
    return static_cast<std::int32_t>(m_volumes.size());
}

void QevDicomSeries::ClearVolumes()
{
    // Declared outside the inner block so that it is destroyed after the lock is released. The
    // swap empties the list in one step, and a volume somebody still holds lives on until that
    // pointer goes.
    std::vector<std::shared_ptr<QevDicomImage3D>> released;
    {
        Lock lock(m_listMutex);
        released.swap(m_volumes);
    }
    // The voxel buffers are freed here, outside the lock.
}

} // namespace QevDatapackage
