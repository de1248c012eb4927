#pragma once

#include <memory>
#include <vector>

#include "cells/IGraphicOverlay.h"

/// An overlay layer: owns its graphics (insertion order is drawing and hit-testing order) and
/// knows its cell weakly. Must be owned by a std::shared_ptr before AddGraphic (the graphic gets
/// the overlay as its owner). UI thread only.
class GraphicOverlayBase : public IGraphicOverlay
{
public:
    GraphicOverlayBase();
    ~GraphicOverlayBase() override;

    /// None in the base.
    bool CreateGraphics() override;
    /// Every visible graphic, oldest first, so later ones are painted over earlier ones.
    bool Draw(QPainter& painter, const QRect& clientRect) override;
    /// The oldest visible, drawn graphic that the point hits.
    bool HitTest(const int& x, const int& y, std::shared_ptr<IGraphicObject>& hit, int& handle) override;
    /// OverlayNone in the base.
    int GetType() const override;
    void AddGraphic(const std::shared_ptr<IGraphicObject>& graphic) override;
    void RemoveGraphic(const std::shared_ptr<IGraphicObject>& graphic) override;
    void ClearGraphics() override;
    std::vector<std::shared_ptr<IGraphicObject>> GetGraphics() const override;
    std::shared_ptr<Cell> GetCell() const override;
    void SetCell(const std::shared_ptr<Cell>& cell) override;

protected:
    std::weak_ptr<Cell> m_cell;
    std::vector<std::shared_ptr<IGraphicObject>> m_graphics;
};
