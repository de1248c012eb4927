#include "shell/tests/ShellTestSupport.h"

#include <QImage>
#include <QWidget>

#include "shell/MainFrm.h"
#include "workflow/testsupport/TestControl.h"

namespace ShellTest
{

bool TestApp::LoadFolderOrFiles(const std::vector<std::string>& paths, bool append)
{
    steps.push_back("load");
    loads.push_back({paths, append});
    return forwardLoads ? CVornDicomViewerApp::LoadFolderOrFiles(paths, append) : true;
}

std::vector<std::string> TestApp::SelectFolderOrFiles(bool folders)
{
    pickerCalls.push_back(folders);
    return pickerAnswer;
}

void TestApp::ShowHomePage()
{
    steps.push_back("home");
    if (!homePageChoice.empty())
    {
        // pickerAnswer is overwritten and stays so for later picker calls.
        pickerAnswer = homePageChoice;
        AddPendingFolderOrFiles(true);
    }
}

std::shared_ptr<IWorkFlowControl> TestApp::CreateWorkFlow2DControl()
{
    steps.push_back("control");
    return std::make_shared<KastorinTest::TestControl>();
}

QuietViewerApp::~QuietViewerApp()
{
    delete GetMainFrame();
}

int LitPixels(QWidget& widget)
{
    const QImage shot = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int lit = 0;
    // Each comparison adds 0 or 1, so grey 129 counts and exactly 128 does not.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            lit += qGray(shot.pixel(x, y)) > 128;
    return lit;
}

} // namespace ShellTest
