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
#include "dicomdata/testsupport/TestImages.h"
#include "platform/MessagePayload.h"
#include "shell/ILoaderControl.h"
#include "shell/tests/ShellTestSupport.h"
#include "workflow/testsupport/TestControl.h"

class CMainFrame;

namespace QevDatapackage
{
class QevDicomPreINFO;
}

namespace LoadingTest
{

using KastorinTest::ImagePtr;
using HeaderPtr = std::shared_ptr<QevDatapackage::QevDicomPreINFO>;
using KastorinTest::SeriesPtr;

using KastorinTest::ImageRecipe;
using KastorinTest::MakeImage;
using KastorinTest::WriteImageFile;

/// The image of these tests: a 4 x 4 CT (stored values 0 to 1500 in steps of 100) at z = 1 of
/// patient P1 "Doe^Jane", born 1970-01-01, in study ...10.7.1 of 2023-01-15 14:05:09, series
/// ...10.7.1.1 "CT"; no Frame of Reference, no rescale.
ImageRecipe StudyImage();
/// The images with instance numbers first .. last, each at z = its number.
std::vector<ImagePtr> MakeImages(ImageRecipe recipe, int first, int last);
/// A pre-read header of a file of that series.
HeaderPtr MakeHeader(const ImageRecipe& recipe, const std::string& path);
std::vector<HeaderPtr> MakeHeaders(const ImageRecipe& recipe, int count);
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
    void SetInterrupt(bool interrupt) override
    {
        interrupted = interrupt;
        ++interruptCalls;
    }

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
class SeriesTestControl : public KastorinTest::TestControl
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
/// A scan has begun in the main window, and nothing is left to scan or load.
bool NothingLeftToDo(const CMainFrame* main);
/// Starts the application on a folder (absolute, or relative to the test data) and waits until
/// every series has been loaded in full, each shown in the main window's cell in turn; the
/// first one is shown last. Null when that fails.
CMainFrame* StartWith(ShellTest::QuietViewerApp& app, const std::string& folder);
/// Presses the key through the window's accelerators; false when none has it.
bool Press(CMainFrame* frame, Qt::Key key);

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
