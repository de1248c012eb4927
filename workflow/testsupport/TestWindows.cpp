/*
 * Builds a 3D window's control with sized cells but no real window, and lets tests look at what
 * its cells draw. The constructor fills the models, then creates the cells, then builds the
 * observers; the accessors afterwards look cells up by the indexes given there. Cross-hairs and
 * corner texts are drawn into off-screen images.
 */
#include "workflow/testsupport/TestWindows.h"

#include <QPainter>
#include <QRect>

#include "cells/MPRCell.h"
#include "cells/MPRModel.h"
#include "cells/OverlayType.h"
#include "graphics/CrossHairGraphic.h"
#include "graphics/CrossHairOverlay.h"
#include "graphics/ImageTextOverlay.h"
#include "scene/SceneBase.h"
#include "workflow/VolumeDataModel.h"
#include "workflow/WorkFlow3DControl.h"

namespace KastorinTest
{

ImageRecipe RampImage()
{
    ImageRecipe recipe;
    recipe.rampStep = 1;
    recipe.seriesUID = NewUID();
    recipe.studyUID = NewUID();
    return recipe;
}

std::shared_ptr<CrossHairGraphic> CrossHairOf(const std::shared_ptr<Cell>& cell)
{
    const auto overlay = std::dynamic_pointer_cast<CrossHairOverlay>(cell->GetOverlay(OverlayCrossHair));
    // A missing overlay and one of another type both end as null in the cast, so both give an
    // empty result.
    return overlay ? overlay->GetGraphic() : nullptr;
}

Window3D::Window3D(const VolumePtr& primary, const std::vector<int>& indexes, int cellWidth, int cellHeight,
                   const VolumePtr& fusion)
    : control(std::make_shared<WorkFlow3DControl>()),
      width(cellWidth),
      height(cellHeight),
      m_canvas(cellWidth, cellHeight, QImage::Format_ARGB32)
{
    control->Init();
    control->GetVolumeDataModel()->SetPrimaryVolume(primary);
    if (fusion)
        control->GetVolumeDataModel()->SetFusionVolume(fusion);
    control->GetMPRModel()->ResetFromVolume(primary);
    for (int index : indexes)
    {
        const std::shared_ptr<Cell> cell = control->GetOrCreateCell(index);
        cell->GetScene()->Resize(width, height);
        cell->SetImageDelegate(std::make_shared<CountingObserver>());
        cells[index] = cell;
    }
    // Runs last, when the models are filled and the listed cells have their size and delegate.
    control->BuildObservers();
}

Window3D::~Window3D()
{
    // The destructor body runs before the members are destroyed, so control and cells still exist
    // while the render thread finishes.
    VornDicomScene::SceneBase::WaitForRenderThread();
}

std::shared_ptr<MPRCell> Window3D::Mpr(int index) const
{
    // Throws std::out_of_range for an index not passed to the constructor; gives null for a cell
    // that is no MPRCell.
    return std::dynamic_pointer_cast<MPRCell>(cells.at(index));
}

std::shared_ptr<MPRModel> Window3D::Model() const
{
    return control->GetMPRModel();
}

std::shared_ptr<CrossHairGraphic> Window3D::CrossHair(int index) const
{
    return CrossHairOf(cells.at(index));
}

void Window3D::Paint(int index) const
{
    QPainter painter(&m_canvas);
    // The cell must have a cross-hair, as the result is dereferenced unchecked.
    CrossHair(index)->Draw(painter, QRect(0, 0, width, height));
}

std::vector<std::string> Window3D::CornerTexts(int index) const
{
    const auto overlay = std::dynamic_pointer_cast<ImageTextOverlay>(cells.at(index)->GetOverlay(OverlayImageText));
    if (!overlay || !overlay->GetGraphic())
        return {};
    QImage canvas(800, 600, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    // Must precede GetDrawnTexts, which reports the texts this drawing placed.
    overlay->GetGraphic()->Draw(painter, canvas.rect());
    std::vector<std::string> texts;
    for (const ImageTextGraphic::DrawnText& drawn : overlay->GetGraphic()->GetDrawnTexts())
        texts.push_back(drawn.text);
    return texts;
}

} // namespace KastorinTest
