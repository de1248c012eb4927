#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cells/IGraphicObject.h"
#include "cells/IGraphicOverlay.h"
#include "cells/IImageTextOverlay.h"
#include "cells/IReferenceLineOverlay.h"
#include "dicomdata/QevDicomImage.h"
#include "dicomdata/QevDicomSeries.h"

class DcmDataset;

namespace CellTest
{

/// A synthetic image; the defaults make a 4 x 4 unsigned 16-bit axial CT with 1 mm pixels at the
/// origin, in Frame of Reference "1.2.3.4".
struct ImageSpec
{
    int rows = 4;
    int columns = 4;
    int instanceNumber = 1;
    int bitsAllocated = 16;
    bool isSigned = false;
    int samplesPerPixel = 1;
    std::string modality = "CT";
    std::string photometric = "MONOCHROME2";
    std::string pixelSpacing = "1\\1";
    std::string orientation = "1\\0\\0\\0\\1\\0";
    std::string position = "0\\0\\0";
    std::string frameOfReference = "1.2.3.4";
    std::string slope = "1";
    std::string intercept = "0";
    std::string windowCenter; ///< empty: no stored window
    std::string windowWidth;
    /// Stored values in element order (samples of a pixel next to each other); empty: no Pixel Data.
    std::vector<int> pixels;
    /// Extra attributes (group, element) -> value.
    std::vector<std::pair<std::pair<unsigned, unsigned>, std::string>> extra;
    std::function<void(DcmDataset&)> edit;
};

std::shared_ptr<QevDatapackage::QevDicomImage> MakeImage(const ImageSpec& recipe);
/// The first frame of a real file; empty when it cannot be read.
std::shared_ptr<QevDatapackage::QevDicomImage> LoadImage(const std::string& path);
/// Real files under the test data folder, e.g. "ct/ct_small.dcm".
std::string TestFile(const std::string& relative);
std::shared_ptr<QevDatapackage::QevDicomSeries>
MakeSeries(const std::vector<std::shared_ptr<QevDatapackage::QevDicomImage>>& images);
/// A series of real files (relative to the test data folder).
std::shared_ptr<QevDatapackage::QevDicomSeries> LoadSeries(const std::vector<std::string>& files);

/// A graphic covering the rectangle [left, right] x [top, bottom] with one handle at its top-left
/// corner (within 3 pixels). Records every drag.
class FakeGraphic : public IGraphicObject
{
public:
    FakeGraphic(int left, int top, int right, int bottom) : left(left), top(top), right(right), bottom(bottom) {}

    bool IsDrawn() const override { return drawn; }
    bool Draw(QPainter&, const QRect&) override { return drawn = true; }
    bool DragHandle(const int& handle, const int& px, const int& py, const int& cx, const int& cy) override;
    bool HitTest(const int& x, const int& y, int& handle) override;
    int GetCursorId(const int& handle) const override { return 1600 + handle; }
    bool SetSelected(const bool& v) override { return Set(selected, v); }
    bool IsSelected() const override { return selected; }
    bool SetHitTestEnabled(const bool& v) override { return Set(hitTestEnabled, v); }
    bool IsHitTestEnabled() const override { return hitTestEnabled; }
    bool SetVisible(const bool& v) override { return Set(visible, v); }
    bool IsVisible() const override { return visible; }
    bool SetHovered(const bool& v) override { return Set(hovered, v); }
    bool IsHovered() const override { return hovered; }
    bool SetMoving(const bool& v) override { return Set(moving, v); }
    bool IsMoving() const override { return moving; }
    bool SaveXml(tinyxml2::XMLNode*) override { return false; }
    bool LoadXml(const tinyxml2::XMLElement*) override { return false; }
    void SetOwner(const std::shared_ptr<IGraphicOverlay>& o) override { owner = o; }
    std::shared_ptr<IGraphicOverlay> GetOwner() const override { return owner.lock(); }

    int left, top, right, bottom;
    bool drawn = true;
    bool selected = false, hitTestEnabled = true, visible = true, hovered = false, moving = false;
    std::weak_ptr<IGraphicOverlay> owner;

private:
    static bool Set(bool& flag, bool value)
    {
        const bool changed = flag != value;
        flag = value;
        return changed;
    }
};

/// A plain overlay of any type that holds graphics and hit-tests them like the real ones.
class FakeOverlay : public IGraphicOverlay
{
public:
    explicit FakeOverlay(int type) : type(type) {}

    bool CreateGraphics() override { return false; }
    bool Draw(QPainter&, const QRect&) override { return false; }
    bool HitTest(const int& x, const int& y, std::shared_ptr<IGraphicObject>& hit, int& handle) override;
    int GetType() const override { return type; }
    void AddGraphic(const std::shared_ptr<IGraphicObject>& graphic) override;
    void RemoveGraphic(const std::shared_ptr<IGraphicObject>& graphic) override;
    void ClearGraphics() override { graphics.clear(); }
    std::vector<std::shared_ptr<IGraphicObject>> GetGraphics() const override { return graphics; }
    std::shared_ptr<Cell> GetCell() const override { return cell.lock(); }
    void SetCell(const std::shared_ptr<Cell>& c) override { cell = c; }

    int type;
    std::weak_ptr<Cell> cell;
    std::vector<std::shared_ptr<IGraphicObject>> graphics;
};

/// A corner-text overlay that records the layouts it is given.
class FakeImageTextOverlay : public FakeOverlay, public IImageTextOverlay
{
public:
    FakeImageTextOverlay() : FakeOverlay(1) {}
    bool LoadLayout(const std::string& layoutXml) override
    {
        layouts.push_back(layoutXml);
        return true;
    }
    std::vector<std::string> layouts;
};

/// A reference-line overlay whose line computation answers `result` and counts its calls.
class FakeReferenceLineOverlay : public FakeOverlay, public IReferenceLineOverlay
{
public:
    FakeReferenceLineOverlay() : FakeOverlay(6) {}
    bool HasReferenceLineGraphic() const override { return hasGraphic; }
    bool CalculateRefLine() override
    {
        ++calls;
        return result;
    }
    bool hasGraphic = true;
    bool result = true;
    int calls = 0;
};

} // namespace CellTest
