/*
 * Builds in-memory study data and drives a main window through folder scanning, preloading and
 * loading, so a test can play each step itself. Image recipes become images and headers, which the
 * Send functions wrap in payloads and deliver to the frame as window messages. A recording loader
 * notes the work the frame asks for instead of doing it, and simple test cells hold whatever
 * series is shown. Tests that open a real folder instead pump the event loop until the frame has
 * nothing left to do.
 */
#include "dcmtk/config/osconfig.h"

#include "shell/tests/LoadingTestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QThread>

#include "cells/ViewerPanel.h"
#include "dicomdata/loading/LoadedPayload.h"
#include "dicomdata/loading/LoadingPayload.h"
#include "dicomdata/loading/PreLoadedPayload.h"
#include "dicomdata/loading/PreLoadingPayload.h"
#include "dicomdata/loading/ScanningFolderPayload.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "platform/MessageService.h"
#include "platform/WindowMessages.h"
#include "shell/MainFrm.h"
#include "shell/MainWindowLink.h"
#include "shell/SeriesSelectedPayload.h"

namespace LoadingTest
{

ImageRecipe StudyImage()
{
    ImageRecipe recipe;
    recipe.patientName = "Doe^Jane";
    recipe.birthDate = "19700101";
    recipe.studyUID = "1.2.826.0.1.3680043.10.7.1";
    recipe.studyDate = "20230115";
    recipe.studyTime = "140509";
    recipe.seriesUID = "1.2.826.0.1.3680043.10.7.1.1";
    recipe.seriesDescription = "CT";
    recipe.position->z = 1;
    recipe.frameOfReferenceUID.clear();
    recipe.slope.reset();
    recipe.intercept.reset();
    recipe.rampStep = 100;
    return recipe;
}

// The range includes both ends: first 1 and last 3 give three images with instance numbers and z
// positions 1, 2 and 3. A first above last gives an empty list. The recipe is taken by value, so
// the caller's copy keeps its own numbers.
std::vector<ImagePtr> MakeImages(ImageRecipe recipe, int first, int last)
{
    std::vector<ImagePtr> images;
    for (int instance = first; instance <= last; ++instance)
    {
        recipe.instanceNumber = instance;
        recipe.position->z = instance;
        images.push_back(MakeImage(recipe));
    }
    return images;
}

HeaderPtr MakeHeader(const ImageRecipe& recipe, const std::string& path)
{
    return std::make_shared<QevDatapackage::QevDicomPreINFO>(path, 0, 0, -1, KastorinTest::MakeDataset(recipe));
}

// The headers share one recipe and differ only in path: a count of 3 gives h0, h1 and h2.
// FileNames with the prefix "h" yields the same names, so the two can be matched.
std::vector<HeaderPtr> MakeHeaders(const ImageRecipe& recipe, int count)
{
    std::vector<HeaderPtr> headers;
    for (int i = 0; i < count; ++i)
        headers.push_back(MakeHeader(recipe, "h" + std::to_string(i)));
    return headers;
}

std::vector<std::string> FileNames(const std::string& prefix, int count)
{
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i)
        files.push_back(prefix + std::to_string(i));
    return files;
}

// A stopped loader refuses the request and records nothing. Otherwise only the number of headers
// is kept, and the notifier is ignored, so progress has to be sent by the test itself.
bool RecordingLoader::PostLoading(const std::string& seriesUID, const Headers& headers,
                                  const std::vector<std::string>& files,
                                  const std::shared_ptr<QevDatapackage::ILoadingNotifier>&)
{
    if (stopped)
        return false;
    commands.push_back({true, seriesUID, headers.size(), files});
    return true;
}

bool RecordingLoader::PostPreLoading(const std::string& seriesUID, const std::vector<std::string>& files,
                                     const std::shared_ptr<QevDatapackage::ILoadingNotifier>&)
{
    if (stopped)
        return false;
    // The leading false and the zero header count set this apart from a command recorded by
    // PostLoading.
    commands.push_back({false, seriesUID, 0, files});
    return true;
}

ImagePtr SeriesCell::GetImage() const
{
    return m_series ? m_series->GetImage(m_index) : nullptr;
}

bool SeriesTestControl::LoadSeriesToCell(const std::shared_ptr<Cell>& cell, const SeriesList& series,
                                         SeriesList& replaced, std::string& error)
{
    // Noted before any check, so refused attempts are recorded too.
    loadedCells.push_back(cell);
    auto seriesCell = std::dynamic_pointer_cast<SeriesCell>(cell);
    if (!loadResult || !seriesCell || series.empty() || !series.front())
    {
        error = loadError;
        return false;
    }
    // The old series must be read before Show puts the new one in the cell. An empty cell adds
    // nothing to the replaced list.
    if (seriesCell->GetSeries())
        replaced.push_back(seriesCell->GetSeries());
    seriesCell->Show(series.front());
    return true;
}

// Making a SeriesCell here is what lets the cast in LoadSeriesToCell succeed.
void SeriesTestControl::CreateCell(std::shared_ptr<Cell>& cell, const int&)
{
    cell = std::make_shared<SeriesCell>();
}

LoadingApp::LoadingApp() = default;

LoadingApp::~LoadingApp()
{
    // The destructor body runs before members and base classes are destroyed, so the window goes
    // while the application object still exists. Deleting null is harmless if no window was made.
    delete Main();
}

bool LoadingApp::Start(bool recordLoader)
{
    if (!InitInstance({"kastorin"}))
        return false;
    // The window exists only after InitInstance succeeds. Without recording, the loader it already
    // has stays in place.
    if (recordLoader)
        Main()->SetLoaderControl(loader);
    Main()->resize(1000, 700);
    Main()->SetLayout(1, 1);
    return true;
}

void LoadingApp::BeginOpen(bool append)
{
    if (!append)
        ResetWorkspace();
    Main()->BeginScanningFolder(append);
}

CMainFrame* LoadingApp::Main() const
{
    return GetMainFrame();
}

std::shared_ptr<IWorkFlowControl> LoadingApp::CreateWorkFlow2DControl()
{
    return std::make_shared<SeriesTestControl>();
}

// The count of begun scans matters: before the first scan starts, the other conditions could
// already hold and a wait would end too early.
bool NothingLeftToDo(const CMainFrame* main)
{
    return main && main->ScansBegun() > 0 && !main->IsScanning() && !main->GetLoadingSeries() &&
           main->GetPendingFiles().IsEmpty();
}

CMainFrame* StartWith(ShellTest::QuietViewerApp& app, const std::string& folder)
{
    // A folder with a leading slash is used as it stands; any other is taken below the test data
    // directory. The empty check protects the call to front().
    const std::string path =
        !folder.empty() && folder.front() == '/' ? folder : std::string(KASTORIN_TESTDATA) + "/" + folder;
    if (!app.InitInstance({"kastorin", QString::fromStdString(path)}))
        return nullptr;
    CMainFrame* main = app.GetMainFrame();
    if (!WaitFor([&] { return NothingLeftToDo(main); }))
        return nullptr;
    // Walks the series backwards, so for A, B, C the order of opening is C, B, A and the first
    // series is opened last. Each load must finish before the next begins.
    auto all = app.GetDicomPackage()->GetAllSeries();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
    {
        main->OpenSeriesInCell(main->GetViewerPanel()->GetActiveCell(), *it);
        const auto series = *it;
        if (!WaitFor([&] { return !main->GetLoadingSeries() && series->IsLoadCompleted(); }))
            return nullptr;
    }
    return main;
}

bool Press(CMainFrame* frame, Qt::Key key)
{
    for (QAction* action : frame->actions())
    {
        // The match is on the bare key, so a shortcut with a modifier such as Ctrl doesn't count.
        // Only the first matching action is triggered.
        if (action->shortcuts().contains(QKeySequence(key)))
        {
            action->trigger();
            return true;
        }
    }
    return false;
}

bool WaitFor(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before any events are processed, so one that already holds returns
    // at once. Pumping events here lets queued messages reach the window while waiting; after 30
    // seconds the wait gives up.
    while (!condition())
    {
        if (timer.elapsed() > 30000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

std::uint64_t Workspace()
{
    return MainWindowLink::CurrentWorkspace();
}

namespace
{
// A workspace of 0 stands for the current one, read at the moment of sending. Any other number is
// passed on unchanged, so a test can send a message for a different workspace.
void Send(CMainFrame* frame, unsigned int message, std::uint64_t workspace, std::unique_ptr<MessagePayload> payload)
{
    MessageService::Send(frame->GetMessageHandle(), message, 0,
                         static_cast<std::intptr_t>(workspace ? workspace : Workspace()), std::move(payload));
}
} // namespace

void SendScanning(CMainFrame* frame, const ImagePtr& image, const std::vector<std::string>& files,
                  std::uint64_t workspace)
{
    auto payload = std::make_unique<ScanningFolderPayload>();
    payload->image = image;
    payload->files = files;
    Send(frame, WM_SCANNING_FOLDER, workspace, std::move(payload));
}

void SendScanned(CMainFrame* frame, std::uint64_t workspace)
{
    Send(frame, WM_SCANNED_FOLDER, workspace, nullptr);
}

void SendPreLoading(CMainFrame* frame, const ImagePtr& image, const std::vector<HeaderPtr>& headers,
                    std::uint64_t count, std::uint64_t workspace)
{
    auto payload = std::make_unique<PreLoadingPayload>();
    payload->image = image;
    payload->preInfos = headers;
    // The count comes from the caller rather than from the number of headers, so one message can
    // report part of a larger total.
    payload->count = count;
    Send(frame, WM_PRELOADING_FILES, workspace, std::move(payload));
}

void SendPreLoaded(CMainFrame* frame, const std::string& seriesUID, const std::vector<std::string>& files,
                   std::uint64_t workspace)
{
    auto payload = std::make_unique<PreLoadedPayload>();
    payload->seriesUID = seriesUID;
    payload->files = files;
    Send(frame, WM_PRELOADED_FILES, workspace, std::move(payload));
}

void SendLoading(CMainFrame* frame, const std::vector<ImagePtr>& images, std::uint64_t count, std::uint64_t workspace)
{
    auto payload = std::make_unique<LoadingPayload>();
    payload->images = images;
    payload->count = count;
    Send(frame, WM_LOADING_IMAGES, workspace, std::move(payload));
}

void SendLoaded(CMainFrame* frame, const std::string& seriesUID, const std::vector<HeaderPtr>& headers,
                const std::vector<std::string>& files, std::uint64_t workspace)
{
    auto payload = std::make_unique<LoadedPayload>();
    payload->seriesUID = seriesUID;
    payload->preInfos = headers;
    payload->files = files;
    Send(frame, WM_LOADED_IMAGES, workspace, std::move(payload));
}

void SendSeriesSelected(CMainFrame* frame, const SeriesPtr& series)
{
    auto payload = std::make_unique<SeriesSelectedPayload>();
    payload->series = series;
    // Posted directly because Send would replace the zero with the current workspace number.
    MessageService::Send(frame->GetMessageHandle(), WM_SERIES_SELECTED, 0, 0, std::move(payload));
}

// Gives null both when no cell is active and when the active cell is empty.
SeriesPtr ActiveSeries(CMainFrame* frame)
{
    const auto cell = frame->GetViewerPanel()->GetActiveCell();
    return cell ? cell->GetSeries() : nullptr;
}

} // namespace LoadingTest
