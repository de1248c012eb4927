#pragma once

#include <QImage>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dicomdata/testsupport/TestImages.h"
#include "foundation/IObserver.h"

class Cell;
class CrossHairGraphic;
class MPRCell;
class MPRModel;
class WorkFlow3DControl;

namespace QevDatapackage
{
class QevDicomImage3D;
}

namespace KastorinTest
{

/// The image of the workflow tests: 4 x 4 axial, 1 mm pixels, stored values 0 to 15, in a series
/// and a study of its own.
ImageRecipe RampImage();

/// An image delegate that counts the frames it is told of (from any thread).
class CountingObserver : public VornDicomCommon::IObserver
{
public:
    void Update(int) override { ++updates; }
    std::atomic<int> updates{0};
};

/// The cross-hair of a cell; empty without one.
std::shared_ptr<CrossHairGraphic> CrossHairOf(const std::shared_ptr<Cell>& cell);

/// A 3D window's control as its frame leaves it: the primary volume (and the fusion volume, if
/// any) in the volume model, the MPR model reset to the primary, the cells of `indexes` shown in
/// cell windows of width x height (a CountingObserver each), the observers built. Waits for the
/// render thread as it goes, so that no frame outlives it.
class Window3D
{
public:
    using VolumePtr = std::shared_ptr<QevDatapackage::QevDicomImage3D>;

    Window3D(const VolumePtr& primary, const std::vector<int>& indexes, int width, int height,
             const VolumePtr& fusion = nullptr);
    ~Window3D();
    Window3D(const Window3D&) = delete;
    Window3D& operator=(const Window3D&) = delete;

    std::shared_ptr<MPRCell> Mpr(int index) const;
    std::shared_ptr<MPRModel> Model() const;
    std::shared_ptr<CrossHairGraphic> CrossHair(int index) const;
    /// Draws the cross-hair of a cell as its cell window paints it, which places its handles.
    void Paint(int index) const;
    /// The corner texts a cell draws in a cell window of 800 x 600 (room for every text), corner
    /// by corner in drawing order; empty when it draws none.
    std::vector<std::string> CornerTexts(int index) const;

    std::shared_ptr<WorkFlow3DControl> control;
    std::map<int, std::shared_ptr<Cell>> cells;
    const int width;
    const int height;

private:
    mutable QImage m_canvas;
};

} // namespace KastorinTest
