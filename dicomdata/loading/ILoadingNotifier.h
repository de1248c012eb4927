#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QevDatapackage
{

class FinalReport;
class QevDicomImage;
class QevDicomPreINFO;

/// How the loader's worker threads hand their results to the rest of the program.
///
/// Called on the scan thread, the loading thread or the scan thread's pixel threads (the first
/// images of a scan), never on the UI thread and never under a lock of the loader's or of the
/// commands': an implementation may take locks of its own. The first images of a scan are
/// reported by one pixel thread at a time, in the order the scan walks, and none is begun once the
/// loader is stopped. Every argument is only valid during the call: the calling command clears or
/// reuses its lists right after it returns, so an implementation copies what it keeps before
/// returning. Images and headers handed over are complete and never changed afterwards. The
/// commands ignore every result; an implementation returns false when it delivered nothing.
///
/// Order seen by one notifier per command:
///  - scan: any number of NotifyScanningFolder, then one NotifyScannedFolder;
///  - pre-load: NotifyPreLoadingFiles / NotifyPreLoadingInfos / NotifyScanningFolder (DICOMDIRs
///    among its files), then one NotifyPreLoadedFiles;
///  - load: NotifyLoadingImages / NotifyScanningFolder, then one NotifyLoadedImages.
/// The final call is missing only when the command ended because the loader was stopped.
///
/// A count is the number of the command's inputs consumed since its previous report, including
/// inputs that gave nothing; the receiver uses it for progress.
///
/// What the application does with each report (on its UI thread):
///  - scanning folder: adds the image to the data package and keeps the files as pending work of
///    the image's series; scanned folder: ends the scan and schedules the next series to load;
///  - pre-loading files/infos: adds the count to the progress, adds the image (when there is one)
///    to the package and gives the headers to the series of the first header;
///  - loading images: adds the images to the package and the count to the progress;
///  - pre-loaded files / loaded images: clears the loader's interrupt flag, takes the handed-back
///    inputs back as pending work and schedules the next series.
class ILoadingNotifier
{
public:
    virtual ~ILoadingNotifier() = default;

    /// The first loadable image of one folder (or DICOMDIR group, or list of plain files) and the
    /// paths of that list after it, not yet read.
    virtual bool NotifyScanningFolder(const std::shared_ptr<QevDicomImage>& image,
                                      const std::vector<std::string>& files) = 0;
    /// NotifyScanningFolder from a scan that says how far it has come: the lists before this one's
    /// are searched, `searched` of `lists` (0 while its walk may find more). The default says the
    /// image alone.
    virtual bool NotifyScanningFolderAt(const std::shared_ptr<QevDicomImage>& image,
                                        const std::vector<std::string>& files, std::uint64_t searched,
                                        std::uint64_t lists);
    /// The scan command has finished.
    virtual bool NotifyScannedFolder() = 0;
    /// Headers of a series other than the pre-loading command's own, with the first image loaded
    /// from that batch; preInfos are the batch's headers after the one that gave the image.
    virtual bool NotifyPreLoadingFiles(const std::shared_ptr<QevDicomImage>& image,
                                       const std::vector<std::shared_ptr<QevDicomPreINFO>>& preInfos,
                                       const std::uint64_t& count) = 0;
    /// Headers of the pre-loading command's own series.
    virtual bool NotifyPreLoadingInfos(const std::vector<std::shared_ptr<QevDicomPreINFO>>& preInfos,
                                       const std::uint64_t& count) = 0;
    /// The pre-loading command for that series has ended; files are the inputs it did not
    /// pre-read, in the order it received them (empty when it finished).
    virtual bool NotifyPreLoadedFiles(const std::string& seriesUID, const std::vector<std::string>& files) = 0;
    /// Loaded images (the first frame of each file); never empty.
    virtual bool NotifyLoadingImages(const std::vector<std::shared_ptr<QevDicomImage>>& images,
                                     const std::uint64_t& count) = 0;
    /// The loading command for that series has ended; preInfos and files are the inputs it did
    /// not load, in the order it received them (both empty when it finished).
    virtual bool NotifyLoadedImages(const std::string& seriesUID,
                                    const std::vector<std::shared_ptr<QevDicomPreINFO>>& preInfos,
                                    const std::vector<std::string>& files) = 0;

    /// The final report of a command whose work failed (NotifyScannedFolder, or
    /// NotifyPreLoadedFiles / NotifyLoadedImages handing nothing back), made when the command is:
    /// after a failure for want of memory a report made then could be lost. The notifier outlives
    /// it. The defaults call the operation above when posted, with what that may allocate.
    virtual std::unique_ptr<FinalReport> PrepareScannedFolder();
    virtual std::unique_ptr<FinalReport> PreparePreLoadedFiles(const std::string& seriesUID);
    virtual std::unique_ptr<FinalReport> PrepareLoadedImages(const std::string& seriesUID);
};

} // namespace QevDatapackage
