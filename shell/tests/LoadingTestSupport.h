#pragma once

// Fixtures of the loading and navigation tests: images and headers made in code, a loader that
// records what the main window starts, cells that show a series, and an application whose main
// window uses them.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cells/Cell.h"
#include "platform/MessagePayload.h"
#include "shell/ILoaderControl.h"
#include "shell/tests/ShellTestSupport.h"
#include "workflow/WorkFlowControlBase.h"

class CMainFrame;

namespace QevDatapackage
{
class QevDicomImage;
class QevDicomPreINFO;
class QevDicomSeries;
}

namespace LoadingTest
{

using ImagePtr = std::shared_ptr<QevDatapackage::QevDicomImage>;
using HeaderPtr = std::shared_ptr<QevDatapackage::QevDicomPreINFO>;
using SeriesPtr = std::shared_ptr<QevDatapackage::QevDicomSeries>;

/// What a test image says about itself.
struct ImageSpec
{
    std::string patientID = "P1";
    std::string patientName = "Doe^Jane";
    std::string birthDate = "19700101";
    std::string studyUID = "1.2.826.0.1.3680043.10.7.1";
    std::string studyDate = "20230115";
    std::string studyTime = "140509";
    std::string seriesUID = "1.2.826.0.1.3680043.10.7.1.1";
    std::string description = "CT";
    std::string modality = "CT";
    int instance = 1;
    std::string sopUID; ///< a new unique one when empty
};

/// A 4 x 4 ramp image with those attributes and a unique SOP Instance UID.
ImagePtr MakeImage(const ImageSpec& recipe);
/// The images with instance numbers first .. last.
std::vector<ImagePtr> MakeImages(ImageSpec recipe, int first, int last);
/// Writes the image as a Part 10 file; false when it cannot.
bool WriteImageFile(const ImageSpec& recipe, const std::string& path);
/// A pre-read header of a file of that series.
HeaderPtr MakeHeader(const ImageSpec& recipe, const std::string& path);
std::vector<HeaderPtr> MakeHeaders(const ImageSpec& recipe, int count);
/// "f0" .. "f<count-1>" with the prefix.
std::vector<std::string> FileNames(const std::string& prefix, int count);

/// Records the commands and interrupts the main window gives the loader.
class RecordingLoader : public ILoaderControl
{
public:
    struct Command
    {
        bool load = false; ///< LoadingDicomCommand (else PreLoadingCommand)
        std::string seriesUID;
        std::size_t headers = 0;
        std::vector<std::string> files;
    };

    bool PostLoading(const std::string& seriesUID, const Headers& headers, const std::vector<std::string>& files,
                     const std::shared_ptr<QevDatapackage::ILoadingNotifier>& notifier) override;
    bool PostPreLoading(const std::string& seriesUID, const std::vector<std::string>& files,
                        const std::shared_ptr<QevDatapackage::ILoadingNotifier>& notifier) override;
    void SetInterrupt(bool interrupt) override { interrupted = interrupt; ++interruptCalls; }

    std::vector<Command> commands;
    bool interrupted = false;
    int interruptCalls = 0;
    bool stopped = false; ///< refuse every command
};

/// A cell that shows image `index` of its series, as a 2D cell does.
class SeriesCell : public Cell
{
public:
    SeriesPtr GetSeries() const override { return m_series; }
    ImagePtr GetImage() const override;
    void SetImageIndex(const int& index) override { m_index = index; }
    int GetImageIndex() const override { return m_index; }
    void Show(const SeriesPtr& series)
    {
        m_series = series;
        m_index = 0;
    }

private:
    SeriesPtr m_series;
    int m_index = 0;
};

/// A 2D window's controller over SeriesCells: a load shows the first series of the list.
class SeriesTestControl : public ShellTest::FrameTestControl
{
public:
    bool LoadSeriesToCell(const std::shared_ptr<Cell>& cell, const SeriesList& series, SeriesList& replaced,
                          std::string& error) override;
    void CreateCell(std::shared_ptr<Cell>& cell, const int& layoutIndex) override;
};

/// An application whose main window has a SeriesTestControl and a RecordingLoader. InitInstance
/// makes it (1 x 1 grid, 1000 x 700) without opening anything.
class LoadingApp : public ShellTest::TestApp
{
public:
    LoadingApp();
    ~LoadingApp() override;

    /// Starts up; the main window records into `loader`, or uses the process-wide loader.
    bool Start(bool recordLoader = true);
    /// As an open without append does before the loader scans: a new workspace, then the scan
    /// begins on the main window.
    void BeginOpen(bool append = false);
    CMainFrame* Main() const;

    std::shared_ptr<RecordingLoader> loader = std::make_shared<RecordingLoader>();

protected:
    std::shared_ptr<IWorkFlowControl> CreateWorkFlow2DControl() override;
};

/// Runs the event loop until the condition holds; false after 30 s.
bool WaitFor(const std::function<bool()>& condition);

// The loader's reports as the notifier posts them, delivered at once to the main window, tagged
// with the current workspace unless one is given.
std::uint64_t Workspace();
void SendScanning(CMainFrame* frame, const ImagePtr& image, const std::vector<std::string>& files,
                  std::uint64_t workspace = 0);
void SendScanned(CMainFrame* frame, std::uint64_t workspace = 0);
void SendPreLoading(CMainFrame* frame, const ImagePtr& image, const std::vector<HeaderPtr>& headers,
                    std::uint64_t count, std::uint64_t workspace = 0);
void SendPreLoaded(CMainFrame* frame, const std::string& seriesUID, const std::vector<std::string>& files,
                   std::uint64_t workspace = 0);
void SendLoading(CMainFrame* frame, const std::vector<ImagePtr>& images, std::uint64_t count,
                 std::uint64_t workspace = 0);
void SendLoaded(CMainFrame* frame, const std::string& seriesUID, const std::vector<HeaderPtr>& headers,
                const std::vector<std::string>& files, std::uint64_t workspace = 0);
/// A click on a series tile, as the tile posts it.
void SendSeriesSelected(CMainFrame* frame, const SeriesPtr& series);

/// The series the main window's active cell shows.
SeriesPtr ActiveSeries(CMainFrame* frame);

} // namespace LoadingTest
