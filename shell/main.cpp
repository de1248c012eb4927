#include <QApplication>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/ProcessMemory.h"
#include "foundation/ProcessReservations.h"
#include "shell/CloseWhenReady.h"
#include "shell/CommandLine.h"
#include "shell/OpenMPWaitPolicy.h"
#include "shell/ProcessEnd.h"
#include "shell/VornDicomViewer.h"

namespace
{
// Below this, left of a limit of address space (ulimit -v) when the viewer starts, Qt cannot load
// its platform or draw the first frame of a window (its painting throws, or a frame never ends).
// With 170 MB the viewer starts and refuses each file with its reason.
constexpr std::uint64_t kLeastAddressSpaceToStart = std::uint64_t(192) << 20;

bool EnoughAddressSpaceToStart()
{
    const std::uint64_t left = VornDicomCommon::AddressSpaceLeft();
    if (left >= kLeastAddressSpaceToStart)
        return true;
    std::fprintf(stderr,
                 "KASTORIN: a limit of address space (ulimit -v) leaves %llu MB beyond what the viewer maps at its "
                 "start; it needs %llu MB to show its windows\n",
                 static_cast<unsigned long long>(left >> 20),
                 static_cast<unsigned long long>(kLeastAddressSpaceToStart >> 20));
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    // Before Qt, which needs a display even to print.
    const CommandLineAnswer line = ReadCommandLine(std::vector<std::string>(argv, argv + argc));
    if (!line.run)
    {
        std::fputs(line.out.c_str(), stdout);
        std::fputs(line.err.c_str(), stderr);
        return line.status;
    }
    UsePassiveOpenMPWaits(argv);
    // Before Qt and the OpenMP runtime make their threads.
    VornDicomCommon::BoundProcessReservations();
    if (!EnoughAddressSpaceToStart())
        return 1;
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("KASTORIN");
    // Qt switches the C locale to the user's; numbers are always read and written with '.'.
    std::setlocale(LC_NUMERIC, "C");

    CVornDicomViewerApp viewer;
    // Before start-up, which may show the start page.
    CloseWhenReady(viewer, app.arguments());
    if (!viewer.InitInstance(app.arguments()))
    {
        viewer.ExitInstance();
        return EndProcess(1, viewer.AllWorkersStopped());
    }
    app.exec();
    const int code = viewer.ExitInstance();
    return EndProcess(code != 0 ? code : CloseWhenReadyStatus(viewer, app.arguments()), viewer.AllWorkersStopped());
}
