// A cross-hair drag in a 3D window over the real PET-CT study of the test data (CT primary, PET
// fused at 50/50): each step moves the cross point with the axial cell's cross-hair, which
// re-slices and re-renders the three fused MPR cells, renders the MIP cell again and paints the
// three cross-hairs, and waits until the render thread has finished all four frames. Frames per
// second at all threads (medians of several runs, wall-clock), against the 25 frames per second a
// drag needs to look smooth. Build optimised: -DCMAKE_BUILD_TYPE=Release -DKASTORIN_BENCH=ON.

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include "cells/Cell.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "dicomdata/testsupport/TestImages.h"
#include "dicomdata/testsupport/TestVolumes.h"
#include "graphics/CrossHairGraphic.h"
#include "scene/SceneBase.h"
#include "workflow/testsupport/TestWindows.h"

namespace
{
// Each cell of a 2 x 2 grid in a 1440 x 900 window.
constexpr int kCellWidth = 720, kCellHeight = 420;
constexpr int kStepsPerRun = 40;
constexpr int kRuns = 7;
constexpr double kSmoothFps = 25.0;
} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("OMP_WAIT_POLICY"))
    {
        setenv("OMP_WAIT_POLICY", "passive", 1);
        execv("/proc/self/exe", argv);
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);

    const auto ct = KastorinTest::LoadTestVolumes("pet-ct/ibsi_sts_002/CT");
    const auto pt = KastorinTest::LoadTestVolumes("pet-ct/ibsi_sts_002/PET");
    if (ct.empty() || pt.empty())
    {
        std::fprintf(stderr, "The PET-CT study of the test data is missing.\n");
        return 1;
    }
    const KastorinTest::Window3D window(ct.front(), {6, 7, 8, 9}, kCellWidth, kCellHeight, pt.front());
    const auto& volume = *ct.front();
    std::printf("CT %d x %d x %d fused with PET %d x %d x %d; cells %d x %d; threads %d; OMP_WAIT_POLICY=%s.\n",
                volume.GetColumns(), volume.GetRows(), volume.GetSlices(), pt.front()->GetColumns(),
                pt.front()->GetRows(), pt.front()->GetSlices(), kCellWidth, kCellHeight, omp_get_max_threads(),
                std::getenv("OMP_WAIT_POLICY"));
    std::fflush(stdout);

    window.Paint(6);
    const auto axial = window.CrossHair(6);
    const VornDicomArithmetic::Vector2D home = axial->GetCentre();
    int step = 0;
    const auto dragStep = [&] {
        // Round and round a circle of 60 pixels about where the cross point started.
        const double angle = 0.3 * step++;
        axial->DragHandle(CrossHairGraphic::HandleCentre, 0, 0, static_cast<int>(home.x + 60 * std::cos(angle)),
                          static_cast<int>(home.y + 60 * std::sin(angle)));
        window.cells.at(9)->GetScene()->Render(false);
        for (int index : {6, 7, 8})
            window.Paint(index);
        VornDicomScene::SceneBase::WaitForRenderThread();
    };

    // The scenes print each render's time: keep that out of the figures.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    for (int k = 0; k < 5; ++k)
        dragStep();
    std::vector<double> fps;
    for (int run = 0; run < kRuns; ++run)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int k = 0; k < kStepsPerRun; ++k)
            dragStep();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fps.push_back(kStepsPerRun / seconds);
    }
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(null);
    close(saved);

    std::sort(fps.begin(), fps.end());
    const double median = fps[fps.size() / 2];
    std::printf("Cross-hair drag, 3 fused MPR cells and the MIP per step: %.1f frames per second (median of %d runs "
                "of %d steps; slowest run %.1f)\n",
                median, kRuns, kStepsPerRun, fps.front());
    std::printf("against %.0f frames per second: %.2fx, %s\n", kSmoothFps, median / kSmoothFps,
                median >= kSmoothFps ? "met" : "missed");
    return 0;
}
