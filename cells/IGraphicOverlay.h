#pragma once

#include <memory>
#include <vector>

class Cell;
class IGraphicObject;
class QPainter;
class QRect;

/// One overlay layer of a cell (corner texts, measurements, cross-hair, ruler, orientation labels,
/// reference lines). Owns its graphics; knows its cell only weakly. UI thread only.
class IGraphicOverlay : public std::enable_shared_from_this<IGraphicOverlay>
{
public:
    virtual ~IGraphicOverlay() = default;

    /// Makes the layer's own graphic once; false when it already exists or the layer has none.
    virtual bool CreateGraphics() = 0;
    /// Draws every visible graphic in list order; true when any drew.
    virtual bool Draw(QPainter& painter, const QRect& clientRect) = 0;
    /// The first visible, drawn graphic in list order that (x, y) hits, with its handle; false,
    /// outputs untouched, when none.
    virtual bool HitTest(const int& x, const int& y, std::shared_ptr<IGraphicObject>& hit, int& handle) = 0;
    /// An OverlayType value.
    virtual int GetType() const = 0;
    /// Gives the graphic this overlay as owner, then appends it.
    virtual void AddGraphic(const std::shared_ptr<IGraphicObject>& graphic) = 0;
    /// Erases the first entry that is this graphic.
    virtual void RemoveGraphic(const std::shared_ptr<IGraphicObject>& graphic) = 0;
    virtual void ClearGraphics() = 0;
    /// A copy of the list, in insertion order.
    virtual std::vector<std::shared_ptr<IGraphicObject>> GetGraphics() const = 0;
    /// Empty when the cell is gone or was never set.
    virtual std::shared_ptr<Cell> GetCell() const = 0;
    /// Kept as a weak reference; Cell::AddOverlay calls it.
    virtual void SetCell(const std::shared_ptr<Cell>& cell) = 0;
};
