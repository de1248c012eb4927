#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "shell/CloseWhenReady.h"
#include "shell/CommandLine.h"
#include "shell/ProcessEnd.h"
#include "shell/ProcessStart.h"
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
    // The benchmarks' children start so too.
    if (!StartViewerProcess(argv))
        return 1;
    QApplication app(argc, argv);
    StartViewerApplication();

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
