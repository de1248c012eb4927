#include "dcmtk/config/osconfig.h"

#include "workflow/tests/WorkflowTestSupport.h"

#include "dicomdata/DicomFileReading.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "foundation/ActiveObjectFIFO.h"
#include "foundation/EmptySyncCommand.h"
#include "scene/SceneBase.h"
#include "cells/IAction.h"
#include "cells/MouseButtonKey.h"
#include "workflow/ActionManager.h"
#include "workflow/ToolBarContent.h"
#include "workflow/ToolId.h"

namespace WorkflowTest
{

std::shared_ptr<QevDatapackage::QevDicomImage> MakeImage(const ImageSpec& recipe)
{
    KastorinTest::DicomTestWriter writer;
    writer.SetImage(4, 4, 8 * (recipe.samplesPerPixel == 3 ? 1 : 2), false, recipe.samplesPerPixel);
    writer.Set(DCM_Modality, recipe.modality);
    writer.Set(DCM_InstanceNumber, std::to_string(recipe.instanceNumber));
    writer.Set(DCM_PhotometricInterpretation, recipe.samplesPerPixel == 3 ? "RGB" : "MONOCHROME2");
    writer.Set(DCM_PixelSpacing, "1\\1");
    writer.Set(DCM_ImageOrientationPatient, recipe.orientation);
    writer.Set(DCM_ImagePositionPatient, recipe.position.empty() ? "0\\0\\" + std::to_string(recipe.z) : recipe.position);
    writer.Set(DCM_FrameOfReferenceUID, recipe.frameOfReference);
    writer.Set(DCM_RescaleSlope, "1");
    writer.Set(DCM_RescaleIntercept, "0");
    if (!recipe.windowCenter.empty())
    {
        writer.Set(DCM_WindowCenter, recipe.windowCenter);
        writer.Set(DCM_WindowWidth, recipe.windowWidth);
    }
    writer.FillRamp();
    const std::vector<unsigned char> file = writer.WriteMemory();
    std::shared_ptr<QevDatapackage::QevDicomImage> image;
    if (!QevDatapackage::LoadFromMemory(file.data(), file.size(), image))
        return nullptr;
    return image;
}

std::shared_ptr<QevDatapackage::QevDicomSeries> MakeSeries(const std::vector<ImageSpec>& specs)
{
    auto series = std::make_shared<QevDatapackage::QevDicomSeries>();
    for (const ImageSpec& recipe : specs)
        series->AddImage(MakeImage(recipe));
    return series;
}

void TestControl::FillToolBarContent(ToolBarContent& content)
{
    content.RemoveAllButtons();
    AddToolBarButton(content, ToolPage, 0);
    AddToolBarSeparator(content);
    AddToolBarMenuButton(content, 204, 7);
}

bool TestControl::LoadSeriesToCell(const std::shared_ptr<Cell>& cell, const SeriesList&, SeriesList& replaced,
                                   std::string& error)
{
    loadedCells.push_back(cell);
    if (!loadResult)
    {
        error = "refused";
        return false;
    }
    replaced = displaced;
    return true;
}

bool TestControl::LoadSeries(const SeriesList& series, SeriesList& replaced, std::string& error)
{
    return LoadSeriesToCell(nullptr, series, replaced, error);
}

void TestControl::CreateCell(std::shared_ptr<Cell>& cell, const int& layoutIndex)
{
    if (layoutIndex < 0)
        return;
    cell = std::make_shared<PlainCell>();
    if (const std::shared_ptr<ActionManager> manager = GetActionManager())
    {
        InstallTool(cell, manager->CurrentTool);
        cell->SetAction(MouseRight, manager->CreateAction(ToolZoom));
    }
}

void DrainRenderThread()
{
    const auto thread = VornDicomScene::SceneBase::GetRenderThread();
    if (!thread)
        return;
    auto barrier = std::make_shared<VornDicomCommon::EmptySyncCommand>();
    thread->Post(barrier);
    barrier->Wait();
}

} // namespace WorkflowTest
