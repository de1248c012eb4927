#pragma once

// Fixtures of the loader tests: a notifier that records every call, a clock that steps per read,
// a scratch folder and small DICOM files written with DCMTK.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dicomdata/loading/ILoadingNotifier.h"
#include "dicomdata/loading/QevDicomLoader.h"

namespace LoaderTest {

/// One notifier call; images and headers are recorded by file name.
struct Call
{
    std::string op;                 ///< "scanning", "scanned", "preloadingFiles", "preloadingInfos", ...
    std::string image;              ///< file name of the image, empty when none
    std::vector<std::string> names; ///< images, headers or files, by file name
    std::vector<std::string> files; ///< second list of NotifyLoadedImages (files), by file name
    std::uint64_t count = 0;
    std::string seriesUID;

    bool operator==(const Call& o) const
    {
        return op == o.op && image == o.image && names == o.names && files == o.files && count == o.count
            && seriesUID == o.seriesUID;
    }
};

std::ostream& operator<<(std::ostream& os, const Call& call);

/// Records every call; thread-safe. `onCall` (optional) runs after a call was recorded, on the
/// calling thread.
class RecordingNotifier : public QevDatapackage::ILoadingNotifier
{
public:
    std::function<void(const Call&)> onCall;

    std::vector<Call> Calls() const;
    std::size_t Count(const std::string& op) const;

    bool NotifyScanningFolder(const std::shared_ptr<QevDatapackage::QevDicomImage>& image,
                              const std::vector<std::string>& files) override;
    bool NotifyScannedFolder() override;
    bool NotifyPreLoadingFiles(const std::shared_ptr<QevDatapackage::QevDicomImage>& image,
                               const std::vector<std::shared_ptr<QevDatapackage::QevDicomPreINFO>>& preInfos,
                               const std::uint64_t& count) override;
    bool NotifyPreLoadingInfos(const std::vector<std::shared_ptr<QevDatapackage::QevDicomPreINFO>>& preInfos,
                               const std::uint64_t& count) override;
    bool NotifyPreLoadedFiles(const std::string& seriesUID, const std::vector<std::string>& files) override;
    bool NotifyLoadingImages(const std::vector<std::shared_ptr<QevDatapackage::QevDicomImage>>& images,
                             const std::uint64_t& count) override;
    bool NotifyLoadedImages(const std::string& seriesUID,
                            const std::vector<std::shared_ptr<QevDatapackage::QevDicomPreINFO>>& preInfos,
                            const std::vector<std::string>& files) override;

private:
    bool Record(Call call);

    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};

/// A clock for a command run on the test thread: the first read gives `times[0]` (the start of the
/// command), read k gives `times[k]` (after input k); reads past the end repeat the last value.
QevDatapackage::QevDicomLoader::MonotonicClock StepClock(std::vector<std::int64_t> times);

/// A fresh folder, removed with everything in it at destruction.
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    const std::filesystem::path& Path() const { return m_path; }
    std::string operator/(const std::string& relative) const { return (m_path / relative).string(); }

private:
    std::filesystem::path m_path;
};

/// A 2 x 2 16-bit CT image of that series (parent folders are made).
void WriteImage(const std::string& path, const std::string& seriesUID, const std::string& modality = "CT");
/// A grey-scale presentation state (Modality "PR").
void WritePresentationState(const std::string& path, const std::string& seriesUID);
/// A few bytes that are no DICOM file.
void WriteJunk(const std::string& path);
/// A DICOMDIR whose IMAGE records name these file ids (components separated by "\").
void WriteDicomDir(const std::string& path, const std::vector<std::string>& referencedFileIDs);

std::string FileName(const std::string& path);
std::vector<std::string> FileNames(const std::vector<std::string>& paths);

} // namespace LoaderTest
