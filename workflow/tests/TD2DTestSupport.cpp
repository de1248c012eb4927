/*
 * Builds synthetic series and images, puts the series into the cells of one 2D control, drives a
 * cell as a user would and takes snapshots to compare. Series i goes to cell i, and the same index
 * finds its frame counter. A test reads states and frame counts, calls Drag or Command, then reads
 * both again; counts only grow, so two readings matter rather than one.
 */
#include "dcmtk/config/osconfig.h"

#include "workflow/tests/TD2DTestSupport.h"

#include <array>
#include <cmath>

#include "cells/DragMoveModel.h"
#include "cells/IAction.h"
#include "cells/TDCell.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "scene/SceneBase.h"
#include "workflow/SynchronizeModel.h"
#include "workflow/WorkFlow2DControl.h"

namespace TD2DTest
{

namespace
{
// Absolute distance, strictly below 1e-6, so rounding in the view arithmetic does not count as a
// change.
bool Near(const VornDicomArithmetic::Vector3D& a, const VornDicomArithmetic::Vector3D& b)
{
    return (a - b).Length() < 1e-6;
}
} // namespace

SeriesPtr AxialSeries(const std::string& modality, int count, double z0, double spacing,
                      const std::string& frameOfReference)
{
    // Each slice in a series of its own, as the images of these tests are.
    std::vector<KastorinTest::ImageRecipe> specs;
    for (int k = 0; k < count; ++k)
    {
        KastorinTest::ImageRecipe recipe = KastorinTest::RampImage();
        recipe.modality = modality;
        recipe.instanceNumber = k + 1;
        // Relies on the ramp recipe having a position. With z0 = 0.25 and spacing 1, k = 3 gives z
        // = 3.25 and instance number 4.
        recipe.position->z = z0 + k * spacing;
        recipe.frameOfReferenceUID = frameOfReference;
        recipe.windowCenter = 40;
        recipe.windowWidth = 400;
        specs.push_back(recipe);
    }
    return KastorinTest::MakeSeries(specs);
}

std::shared_ptr<QevDatapackage::QevDicomImage> ImageWithoutPixelData()
{
    KastorinTest::ImageRecipe recipe;
    recipe.withPixelData = false;
    return KastorinTest::MakeImage(recipe);
}

// Finds the sample by name and only loads it. Returns null if no entry has that name or the load
// fails, so callers need to check.
std::shared_ptr<QevDatapackage::QevDicomImage> UndecodableImage()
{
    for (const KastorinTest::PixellessFile& file : KastorinTest::PixellessFiles())
    {
        if (file.name != "DecodingFails")
            continue;
        const std::vector<unsigned char> bytes = file.bytes();
        std::shared_ptr<QevDatapackage::QevDicomImage> image;
        if (QevDatapackage::LoadFromMemory(bytes.data(), bytes.size(), image))
            return image;
    }
    return nullptr;
}

// The scene gets its size and its frame counter before the series is loaded. Observers are built
// last, when every cell exists.
Grid::Grid(const std::vector<SeriesPtr>& shownSeries, int sceneSize) : series(shownSeries), size(sceneSize)
{
    control = std::make_shared<WorkFlow2DControl>();
    control->Init();
    for (std::size_t i = 0; i < series.size(); ++i)
    {
        const std::shared_ptr<Cell> cell = control->GetOrCreateCell(static_cast<int>(i));
        cell->GetScene()->Resize(size, size);
        auto delegate = std::make_shared<KastorinTest::CountingObserver>();
        cell->SetImageDelegate(delegate);
        IWorkFlowControl::SeriesPtr replaced;
        std::string error;
        control->LoadOneSeriesToCell(cell, series[i], replaced, error);
        cells.push_back(cell);
        delegates.push_back(delegate);
    }
    control->BuildObservers();
}

// Runs before the members are destroyed, so pending rendering finishes while the cells and
// counters still exist.
Grid::~Grid()
{
    VornDicomScene::SceneBase::WaitForRenderThread();
}

std::shared_ptr<SynchronizeModel> Grid::Sync() const
{
    return SynchronizeModel::Of(control.get());
}

// Does nothing if the cell has no action for the key or there are no points. Coordinates are cut
// to whole pixels (52.9 becomes 52). A single point gives a press and a release without a move.
void Grid::Drag(int index, int key, const std::vector<VornDicomArithmetic::Vector2D>& points)
{
    const std::shared_ptr<Cell>& cell = cells.at(static_cast<std::size_t>(index));
    const std::shared_ptr<IAction> action = cell->GetAction(key);
    if (!action || points.empty())
        return;
    auto eventAt = [&](const VornDicomArithmetic::Vector2D& p) {
        CellMouseEvent event;
        event.cell = cell;
        event.width = size;
        event.height = size;
        event.x = static_cast<int>(p.x);
        event.y = static_cast<int>(p.y);
        return event;
    };
    action->OnMouseDown(eventAt(points.front()));
    for (std::size_t i = 1; i < points.size(); ++i)
        action->OnMouseMove(eventAt(points[i]));
    action->OnMouseUp(eventAt(points.back()));
}

void Grid::Command(int index, int code)
{
    const auto model = control->GetDragMoveModel();
    // Notify passes only the code, so the model has to hold the cell beforehand.
    model->SetCell(cells.at(static_cast<std::size_t>(index)));
    model->Notify(code);
    model->ClearCell();
}

int Grid::Frames(int index)
{
    // Without this wait, frames still being rendered would be missing from the count.
    VornDicomScene::SceneBase::WaitForRenderThread();
    return delegates.at(static_cast<std::size_t>(index))->updates.load();
}

CellState StateOf(const std::shared_ptr<Cell>& cell)
{
    CellState state;
    state.index = cell->GetImageIndex();
    state.zoom = cell->GetScene() ? cell->GetScene()->GetZoomFactor() : 0.0;
    cell->GetWindowLevel(state.width, state.center);
    cell->GetViewOrientation(state.up, state.left);
    std::array<VornDicomArithmetic::Vector3D, 4> corners;
    // The midpoint of a diagonal: corners (0,0) and (10,10) give (5,5), however the view is
    // turned. Without corners the centre keeps its default.
    if (cell->GetViewCornersInPatient(corners))
        state.centre = (corners[0] + corners[2]) * 0.5;
    return state;
}

bool SameCentre(const CellState& a, const CellState& b)
{
    return Near(a.centre, b.centre);
}

// Both directions are needed: a mirrored view can keep its up direction while left is reversed.
bool SameOrientation(const CellState& a, const CellState& b)
{
    return Near(a.up, b.up) && Near(a.left, b.left);
}

// Both values must agree: 400/40 and 400/41 are different windows.
bool SameWindow(const CellState& a, const CellState& b)
{
    return std::fabs(a.width - b.width) < 1e-6 && std::fabs(a.center - b.center) < 1e-6;
}

} // namespace TD2DTest
