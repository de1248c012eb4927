#include "dcmtk/config/osconfig.h"

#include "shell/tests/LoadingTestSupport.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "cells/ViewerPanel.h"
#include "dicomdata/LoadedPayload.h"
#include "dicomdata/LoadingPayload.h"
#include "dicomdata/PreLoadedPayload.h"
#include "dicomdata/PreLoadingPayload.h"
#include "dicomdata/QevDicomImage.h"
#include "dicomdata/QevDicomPreINFO.h"
#include "dicomdata/QevDicomSeries.h"
#include "dicomdata/ScanningFolderPayload.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "platform/MessageService.h"
#include "platform/WindowMessages.h"
#include "shell/MainFrm.h"
#include "shell/MainWindowLink.h"
#include "shell/SeriesSelectedPayload.h"

namespace LoadingTest
{

namespace
{
KastorinTest::DicomTestWriter Writer(const ImageSpec& recipe)
{
    KastorinTest::DicomTestWriter writer;
    char uid[100];
    writer.Set(DCM_SOPInstanceUID, recipe.sopUID.empty() ? dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT)
                                                        : recipe.sopUID.c_str());
    writer.Set(DCM_PatientID, recipe.patientID);
    writer.Set(DCM_PatientName, recipe.patientName);
    writer.Set(DCM_PatientBirthDate, recipe.birthDate);
    writer.Set(DCM_StudyInstanceUID, recipe.studyUID);
    writer.Set(DCM_StudyDate, recipe.studyDate);
    writer.Set(DCM_StudyTime, recipe.studyTime);
    writer.Set(DCM_SeriesInstanceUID, recipe.seriesUID);
    writer.Set(DCM_SeriesDescription, recipe.description);
    writer.Set(DCM_Modality, recipe.modality);
    writer.Set(DCM_InstanceNumber, std::to_string(recipe.instance));
    writer.Set(DCM_PixelSpacing, "1\\1");
    writer.Set(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
    writer.Set(DCM_ImagePositionPatient, "0\\0\\" + std::to_string(recipe.instance));
    writer.FillRamp(100);
    return writer;
}
} // namespace

ImagePtr MakeImage(const ImageSpec& recipe)
{
    KastorinTest::DicomTestWriter writer = Writer(recipe);
    return std::make_shared<QevDatapackage::QevDicomImage>(std::make_shared<DcmDataset>(writer.Dataset()), nullptr, 0);
}

std::vector<ImagePtr> MakeImages(ImageSpec recipe, int first, int last)
{
    std::vector<ImagePtr> images;
    for (int instance = first; instance <= last; ++instance)
    {
        recipe.instance = instance;
        images.push_back(MakeImage(recipe));
    }
    return images;
}

bool WriteImageFile(const ImageSpec& recipe, const std::string& path)
{
    return Writer(recipe).WriteFile(path);
}

HeaderPtr MakeHeader(const ImageSpec& recipe, const std::string& path)
{
    KastorinTest::DicomTestWriter writer = Writer(recipe);
    return std::make_shared<QevDatapackage::QevDicomPreINFO>(path, 0, 0, -1,
                                                            std::make_shared<DcmDataset>(writer.Dataset()));
}

std::vector<HeaderPtr> MakeHeaders(const ImageSpec& recipe, int count)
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
    loadedCells.push_back(cell);
    auto seriesCell = std::dynamic_pointer_cast<SeriesCell>(cell);
    if (!loadResult || !seriesCell || series.empty() || !series.front())
    {
        error = loadError;
        return false;
    }
    if (seriesCell->GetSeries())
        replaced.push_back(seriesCell->GetSeries());
    seriesCell->Show(series.front());
    return true;
}

void SeriesTestControl::CreateCell(std::shared_ptr<Cell>& cell, const int&)
{
    cell = std::make_shared<SeriesCell>();
}

LoadingApp::LoadingApp() = default;

LoadingApp::~LoadingApp()
{
    delete Main();
}

bool LoadingApp::Start(bool recordLoader)
{
    if (!InitInstance({"kastorin"}))
        return false;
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

bool WaitFor(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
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

void SendLoading(CMainFrame* frame, const std::vector<ImagePtr>& images, std::uint64_t count,
                 std::uint64_t workspace)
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
    MessageService::Send(frame->GetMessageHandle(), WM_SERIES_SELECTED, 0, 0, std::move(payload));
}

SeriesPtr ActiveSeries(CMainFrame* frame)
{
    const auto cell = frame->GetViewerPanel()->GetActiveCell();
    return cell ? cell->GetSeries() : nullptr;
}

} // namespace LoadingTest
