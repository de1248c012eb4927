/*
 * Stands in for graphics and overlays in tests, with plain public fields that a test sets
 * beforehand or reads afterwards. Overlays own their graphics through shared pointers, while the
 * links back to the owner and to the cell are weak. The two special overlays add a second
 * interface to the plain one and record the calls that reach them.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cells/IGraphicObject.h"
#include "cells/IGraphicOverlay.h"
#include "cells/IImageTextOverlay.h"
#include "cells/IReferenceLineOverlay.h"

namespace CellTest
{

/// A graphic covering the rectangle [left, right] x [top, bottom] with one handle at its top-left
/// corner (within 3 pixels). Records every drag.
class FakeGraphic : public IGraphicObject
{
public:
    FakeGraphic(int left, int top, int right, int bottom) : left(left), top(top), right(right), bottom(bottom) {}

    bool IsDrawn() const override { return drawn; }
    bool IsOnCurrentImage() const override { return onImage; }
    // Drawing makes the graphic hittable again after a test has cleared the flag, since HitTest
    // refuses an undrawn graphic.
    bool Draw(QPainter&, const QRect&) override { return drawn = true; }
    bool DragHandle(const int& handle, const int& px, const int& py, const int& cx, const int& cy) override;
    bool HitTest(const int& x, const int& y, int& handle) override;
    // Gives every handle its own id, 1600 for the body and 1601 for the corner, so a test can tell
    // from the cursor which part was hit.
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
    bool onImage = true;
    bool selected = false, hitTestEnabled = true, visible = true, hovered = false, moving = false;
    // Weak because the overlay holds the graphic by shared_ptr; a strong link back would keep both
    // alive for good.
    std::weak_ptr<IGraphicOverlay> owner;

private:
    // The setters answer whether the state changed, not whether the call succeeded: hiding a
    // visible graphic returns true, hiding it again returns false.
    static bool Set(bool& flag, bool value)
    {
        // Must be compared before the assignment, which would make the two equal.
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
    // Returns a copy of the list, so a caller may add or remove graphics while walking through it.
    std::vector<std::shared_ptr<IGraphicObject>> GetGraphics() const override { return graphics; }
    std::shared_ptr<Cell> GetCell() const override { return cell.lock(); }
    void SetCell(const std::shared_ptr<Cell>& c) override { cell = c; }

    int type;
    // Does not keep the cell alive: once its last owner lets go, GetCell returns null.
    std::weak_ptr<Cell> cell;
    std::vector<std::shared_ptr<IGraphicObject>> graphics;
};

/// A corner-text overlay that records the layouts it is given.
class FakeImageTextOverlay : public FakeOverlay, public IImageTextOverlay
{
public:
    FakeImageTextOverlay() : FakeOverlay(1) {}
    // Stores the text unparsed and reports success, so even a malformed layout counts as loaded
    // here.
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
        // Counted before answering, so calls that report failure are included.
        ++calls;
        return result;
    }
    bool hasGraphic = true;
    bool result = true;
    int calls = 0;
};

} // namespace CellTest
