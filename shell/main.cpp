#include <QApplication>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/CloseWhenReady.h"
#include "shell/CommandLine.h"
#include "shell/OpenMPWaitPolicy.h"
#include "shell/ProcessEnd.h"
#include "shell/VornDicomViewer.h"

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
        return 1;
    }
    app.exec();
    const int code = viewer.ExitInstance();
    return EndProcess(code != 0 ? code : CloseWhenReadyStatus(viewer, app.arguments()), viewer.AllWorkersStopped());
}
