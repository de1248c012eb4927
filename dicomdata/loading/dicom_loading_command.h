#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CommandBase.h"

namespace QevDatapackage {

class FinalReport;
class ILoadingNotifier;
class QevDicomLoader;
class QevDicomPreINFO;

/// Base of the loader's commands: they read the state and the clock of the loader that runs them.
/// QevDicomLoader binds the commands it posts; an unbound command uses QevDicomLoader::GetInstance.
/// A command whose loader has gone ends its worker as if the loader were stopped.
class LoaderCommandBase : public VornDicomCommon::CommandBase
{
public:
    /// Call before posting; the loader is held weakly.
    void SetLoader(const std::shared_ptr<QevDicomLoader>& loader);
    bool IsBound() const { return m_bBound; }

protected:
    /// The loader to read; throws VornDicomCommon::ActObjQuitThreadLoop when it has gone.
    std::shared_ptr<QevDicomLoader> GetLoader() const;
    /// Runs the command's work so that nothing but the quit of its thread leaves it: a failure the
    /// work did not expect (memory that cannot be had, say) gives up the rest of it, is logged in
    /// one line, and the command still makes its final report (`end`), so that the application
    /// goes on with the next series instead of waiting for this one. False after such a failure.
    static bool RunToItsEnd(const char* command, const std::function<bool()>& work, const std::function<void()>& end);
    /// RunToItsEnd with the final report made before (FinalReport), posted after a failure.
    static bool RunToItsEnd(const char* command, const std::function<bool()>& work, FinalReport* end);

private:
    std::weak_ptr<QevDicomLoader> m_wpLoader;
    bool m_bBound = false;
};

/// The quick first stage of an open, run on the scan thread: for each folder (sub-folders first,
/// depth first, entries in name order) and then for the plain files given, loads only the first
/// loadable image and reports it with the list's remaining paths (NotifyScanningFolder); then
/// NotifyScannedFolder once. The scan thread only walks: the first images are read on its pixel
/// threads while it walks on, and reported from there in the walk's order (FirstImageFinder), so
/// that a tree of a folder per file costs what one folder of its files does. Directory links that
/// lead back into a folder being scanned are not followed; entries that are neither folders nor
/// regular files (pipes, devices) are skipped.
/// The first folders each log their start, first file, file count and end; one line counts the
/// rest, and the lines about single files are counted by cause (FileLines).
/// Throws VornDicomCommon::ActObjQuitThreadLoop when it finds the loader stopped.
class ScanningFilesCommand : public LoaderCommandBase
{
public:
    ScanningFilesCommand(const std::vector<std::string>& folderOrFiles,
                         const std::shared_ptr<ILoadingNotifier>& notifier);
    ~ScanningFilesCommand() override;

    /// False, reporting nothing, without a notifier or paths.
    bool Execute() override;

private:
    /// What the scan keeps while it walks: the folders walked, and how many it has logged.
    struct Walk;

    bool Scan_i();
    void ExecuteFolder_i(const std::string& folder, Walk& walk, QevDicomLoader& loader) const;

    std::vector<std::string> m_folderOrFiles;
    std::shared_ptr<ILoadingNotifier> m_spNotifier;
    std::unique_ptr<FinalReport> m_end; ///< made with the command; after the notifier that made it
};

/// Pre-reads the headers of a series' pending files on the loading thread and reports them in
/// batches of one series: the command's own series through NotifyPreLoadingInfos, another series
/// with a first image through NotifyPreLoadingFiles. Ends with NotifyPreLoadedFiles carrying the
/// files not pre-read (handed back when interrupted at a timed report; empty when finished).
class PreLoadingCommand : public LoaderCommandBase
{
public:
    PreLoadingCommand(const std::string& seriesUID, const std::vector<std::string>& files,
                      const std::shared_ptr<ILoadingNotifier>& notifier);
    ~PreLoadingCommand() override;

    /// True when it ran to its end; false when it had nothing to do or handed work back.
    bool Execute() override;

private:
    bool PreLoad_i();

    std::vector<std::string> m_files;
    std::string m_seriesUID;
    std::shared_ptr<ILoadingNotifier> m_spNotifier;
    std::unique_ptr<FinalReport> m_end; ///< made with the command; after the notifier that made it
};

/// Loads a series on the loading thread, first from its pre-read headers, then from plain paths,
/// and reports the images in batches (NotifyLoadingImages; a batch made from plain paths holds
/// one series). Ends with NotifyLoadedImages carrying the headers and files not loaded (handed
/// back when interrupted at a timed report; both empty when finished).
class LoadingDicomCommand : public LoaderCommandBase
{
public:
    LoadingDicomCommand(const std::string& seriesUID,
                        const std::vector<std::shared_ptr<QevDicomPreINFO>>& preInfos,
                        const std::vector<std::string>& files,
                        const std::shared_ptr<ILoadingNotifier>& notifier);
    ~LoadingDicomCommand() override;

    /// True when it ran to its end; false when it had nothing to do or handed work back.
    bool Execute() override;

private:
    bool Load_i();

    std::string m_seriesUID;
    std::vector<std::shared_ptr<QevDicomPreINFO>> m_preInfos;
    std::vector<std::string> m_files;
    std::shared_ptr<ILoadingNotifier> m_spNotifier;
    std::unique_ptr<FinalReport> m_end; ///< made with the command; after the notifier that made it
};

} // namespace QevDatapackage
