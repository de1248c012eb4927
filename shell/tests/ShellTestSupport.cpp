#include "shell/tests/ShellTestSupport.h"

#include "shell/MainFrm.h"

#include "workflow/ToolBarContent.h"

namespace ShellTest
{

void FrameTestControl::FillToolBarContent(ToolBarContent& content)
{
    AddToolBarMenuButton(content, 200, 0);
    AddToolBarSeparator(content);
    AddToolBarButton(content, 2000, 4);
    AddToolBarButton(content, 2001, 5);
}

bool FrameTestControl::LoadSeriesToCell(const std::shared_ptr<Cell>& cell, const SeriesList&, SeriesList&,
                                        std::string& error)
{
    loadedCells.push_back(cell);
    error = loadError;
    return loadResult;
}

void FrameTestControl::CreateCell(std::shared_ptr<Cell>& cell, const int& layoutIndex)
{
    if (layoutIndex != refusedIndex)
        cell = std::make_shared<PlainCell>();
}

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
        pickerAnswer = homePageChoice;
        AddPendingFolderOrFiles(true);
    }
}

std::shared_ptr<IWorkFlowControl> TestApp::CreateWorkFlow2DControl()
{
    steps.push_back("control");
    return std::make_shared<FrameTestControl>();
}

QuietViewerApp::~QuietViewerApp()
{
    delete GetMainFrame();
}

} // namespace ShellTest
