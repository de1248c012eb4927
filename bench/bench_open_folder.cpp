// Opening a folder of one 300-slice CT series (512 x 512, 16-bit) in the viewer, offscreen:
//  - from the open (InitInstance with the folder on the command line) to the first paint of the
//    cell window that shows an image of the series,
//  - from the open to "Ready" with every slice loaded,
// beside a bare single-threaded DCMTK loop over the same files (the baseline of bench_loader).
// Build optimised (-DCMAKE_BUILD_TYPE=Release -DKASTORIN_BENCH=ON) for real figures.

#include "dcmtk/config/osconfig.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include "cells/CCellControl.h"
#include "cells/Cell.h"
#include "dicomdata/QevDicomLoader.h"
#include "dicomdata/QevDicomPackage.h"
#include "dicomdata/QevDicomSeries.h"
#include "dicomdata/testsupport/TestImages.h"
#include "foundation/ActiveObjectFIFO.h"
#include "scene/SceneBase.h"
#include "shell/MainFrm.h"
#include "shell/VornDicomViewer.h"
#include "workflow/WorkFlow2DControl.h"

namespace fs = std::filesystem;

namespace
{
constexpr int kSlices = 300;
constexpr int kSide = 512;
constexpr int kRuns = 5;
const std::string kSeriesUID = "1.2.826.0.1.3680043.10.99.300.1";

std::vector<std::string> WriteSeries(const fs::path& folder)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::vector<std::string> files;
    KastorinTest::ImageRecipe recipe;
    recipe.rows = recipe.columns = kSide;
    recipe.bitsStored = 12;
    recipe.patientID = "BENCH";
    recipe.patientName = "Bench^Open";
    recipe.studyUID = "1.2.826.0.1.3680043.10.99.300";
    recipe.seriesUID = kSeriesUID;
    recipe.seriesDescription = "CT 300";
    recipe.rowSpacing = recipe.columnSpacing = 0.7;
    recipe.intercept = -1024.0;
    recipe.pixels.resize(std::size_t(kSide) * kSide);
    for (int n = 0; n < kSlices; ++n)
    {
        for (std::size_t k = 0; k < recipe.pixels.size(); ++k)
            recipe.pixels[k] = int((k * 7 + std::size_t(n) * 13) % 4096);
        recipe.instanceNumber = n + 1;
        recipe.position = VornDicomArithmetic::Vector3D(0.0, 0.0, n);
        char name[32];
        std::snprintf(name, sizeof name, "IM%04d.dcm", n);
        const std::string path = (folder / name).string();
        if (!KastorinTest::WriteImageFile(recipe, path))
        {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
        files.push_back(path);
    }
    return files;
}

// One file after the other, parsed by DCMTK, pixels fetched: the baseline of bench_loader.
void BareDcmtkLoop(const std::vector<std::string>& files)
{
    for (const auto& path : files)
    {
        DcmFileFormat file;
        if (file.loadFile(path.c_str()).bad())
            continue;
        const Uint16* data = nullptr;
        file.getDataset()->findAndGetUint16Array(DCM_PixelData, data);
    }
}

class BenchApp : public CVornDicomViewerApp
{
protected:
    void ShowHomePage() override {}
    void InitCrashReports() override {}
    void InitLogging() override {}
};

// Notes the first paint of a cell window that draws a rendered image.
class FirstImagePaint : public QObject
{
public:
    explicit FirstImagePaint(const QElapsedTimer& clock) : m_clock(clock) {}
    qint64 at = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (at < 0 && event->type() == QEvent::Paint)
        {
            auto* control = dynamic_cast<CCellControl*>(watched);
            const auto cell = control ? control->GetCell() : nullptr;
            const auto scene = cell ? cell->GetScene() : nullptr;
            if (scene && cell->HasValidImage())
            {
                std::vector<unsigned char> frame(std::size_t(control->width()) * control->height() * 4);
                if (scene->GetFrameBuffer(control->width(), control->height(), frame.data()) &&
                    std::any_of(frame.begin(), frame.end(), [](unsigned char byte) { return byte != 0 && byte != 255; }))
                    at = m_clock.nsecsElapsed();
            }
        }
        return false;
    }

private:
    const QElapsedTimer& m_clock;
};

struct Run
{
    double firstImageMs = 0;
    double readyMs = 0;
};

Run OpenOnce(const std::string& folder)
{
    QElapsedTimer clock;
    FirstImagePaint paint(clock);
    qApp->installEventFilter(&paint);
    Run run;
    {
        BenchApp app;
        clock.start();
        if (!app.InitInstance({"kastorin", QString::fromStdString(folder)}))
            std::exit(1);
        CMainFrame* main = app.GetMainFrame();
        while (true)
        {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const auto series = app.GetDicomPackage()->FindSeries(kSeriesUID);
            if (!main->IsScanning() && !main->GetLoadingSeries() && main->GetStatusText() == "Ready" && series &&
                series->GetImageCount() == kSlices && paint.at >= 0)
                break;
            if (clock.elapsed() > 120000)
            {
                std::fprintf(stderr, "no Ready after 120 s: %s\n", main->GetStatusText().toStdString().c_str());
                std::exit(1);
            }
        }
        run.readyMs = clock.nsecsElapsed() / 1e6;
        run.firstImageMs = paint.at / 1e6;
        delete main;
        VornDicomScene::SceneBase::WaitForRenderThread();
    }
    qApp->removeEventFilter(&paint);
    return run;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");

    const fs::path folder = fs::temp_directory_path() / ("kastorin-bench-open-" + std::to_string(::getpid()));
    const std::vector<std::string> files = WriteSeries(folder);
    BareDcmtkLoop(files); // warm the page cache

    double bare = 1e30;
    for (int r = 0; r < kRuns; ++r)
    {
        const auto start = std::chrono::steady_clock::now();
        BareDcmtkLoop(files);
        bare = std::min(bare, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }

    std::vector<double> first, ready;
    for (int r = 0; r < kRuns; ++r)
    {
        const Run run = OpenOnce(folder.string());
        first.push_back(run.firstImageMs);
        ready.push_back(run.readyMs);
        std::printf("run %d: first image painted %.1f ms, Ready %.1f ms\n", r + 1, run.firstImageMs, run.readyMs);
    }
    std::printf("%d slices of %d x %d: first image painted %.1f ms (median of %d), Ready %.1f ms "
                "(median, %.0f slices/s); bare DCMTK loop over the same files %.1f ms (best, %.0f files/s)\n",
                kSlices, kSide, kSide, Median(first), kRuns, Median(ready), kSlices / (Median(ready) / 1000.0), bare,
                kSlices / (bare / 1000.0));

    QevDatapackage::QevDicomLoader::GetInstance()->Stop();
    if (const auto renderThread = VornDicomScene::SceneBase::GetRenderThread())
    {
        renderThread->Stop();
        renderThread->Join();
    }
    fs::remove_all(folder);
    return 0;
}
