#pragma once

#include <memory>

class IGraphicOverlay;
class QPainter;
class QRect;

namespace tinyxml2
{
class XMLElement;
class XMLNode;
}

/// Anything drawn over a cell: measurements, labels, corner texts, reference lines... Overlays,
/// the graphic selection, the creating actions and the clipboard handle graphics through this.
/// Held by std::shared_ptr in an overlay's list; knows its overlay only weakly. UI thread only.
class IGraphicObject : public std::enable_shared_from_this<IGraphicObject>
{
public:
    virtual ~IGraphicObject() = default;

    /// The last Draw drew something; overlays hit-test only drawn graphics.
    virtual bool IsDrawn() const = 0;
    /// The graphic lies on what its cell shows now (the image or slice shown; paging may have
    /// moved on since the last Draw). A graphic that belongs to no image answers true.
    virtual bool IsOnCurrentImage() const = 0;
    /// Draws into the cell window's painter; `clientRect` is the window's client rectangle.
    virtual bool Draw(QPainter& painter, const QRect& clientRect) = 0;
    /// Moves handle `handle` (0 the body, k point k) by a mouse step in client pixels; true when
    /// the graphic changed.
    virtual bool DragHandle(const int& handle, const int& previousX, const int& previousY, const int& currentX,
                            const int& currentY) = 0;
    /// True when (x, y) hits; `handle` is then 0 for the body or k for handle k, else untouched.
    virtual bool HitTest(const int& x, const int& y, int& handle) = 0;
    /// Cursor resource id to show over handle `handle`.
    virtual int GetCursorId(const int& handle) const = 0;

    // Each setter returns true only when the flag changed.
    virtual bool SetSelected(const bool& selected) = 0;
    virtual bool IsSelected() const = 0;
    virtual bool SetHitTestEnabled(const bool& enabled) = 0;
    virtual bool IsHitTestEnabled() const = 0;
    virtual bool SetVisible(const bool& visible) = 0;
    virtual bool IsVisible() const = 0;
    virtual bool SetHovered(const bool& hovered) = 0;
    virtual bool IsHovered() const = 0;
    virtual bool SetMoving(const bool& moving) = 0;
    virtual bool IsMoving() const = 0;

    /// Appends this graphic's element to `parent`; false (nothing appended) when it cannot.
    virtual bool SaveXml(tinyxml2::XMLNode* parent) = 0;
    /// Reads this graphic back from its element.
    virtual bool LoadXml(const tinyxml2::XMLElement* element) = 0;

    /// Kept as a weak reference.
    virtual void SetOwner(const std::shared_ptr<IGraphicOverlay>& owner) = 0;
    /// Empty when the overlay is gone or was never set.
    virtual std::shared_ptr<IGraphicOverlay> GetOwner() const = 0;
};
