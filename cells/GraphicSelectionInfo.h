#pragma once

#include <memory>

#include "cells/IAction.h"

class IGraphicObject;

/// The selection of measurement graphics on one cell: a left press picks the first graphic hit (in
/// overlay and list order) and drags its handle until the button goes up; the graphic under the
/// mouse is highlighted. Every cell makes one for itself and offers it a left press before any
/// tool action. Graphics are held weakly: a graphic removed meanwhile simply ends the drag or the
/// highlight. UI thread only.
class GraphicSelectionInfo : public IAction
{
public:
    GraphicSelectionInfo();
    ~GraphicSelectionInfo() override;

    /// Selects the first graphic hit (selected and moving), deselects every other graphic of the
    /// event's cell; IsChanged tells whether any selection flag changed.
    void OnMouseDown(const CellMouseEvent& event) override;
    /// While pressed, drags the selected graphic's handle from the last point to the event's.
    void OnMouseMove(const CellMouseEvent& event) override;
    /// Ends the move of the selected graphic (it stays selected) and forgets it.
    void OnMouseUp(const CellMouseEvent& event) override;
    void OnMouseLeave(const CellMouseEvent& event) override;
    void OnDoubleClick(const CellMouseEvent& event) override;
    /// While pressed the selected graphic's cursor, else the hovered graphic's, else 1501.
    int GetCursorId() const override;

    /// Un-hovers the previous graphic, hovers `graphic` (empty: none) and keeps `handle`;
    /// IsChanged tells whether either flag changed.
    virtual void SetHoverGraphic(const std::shared_ptr<IGraphicObject>& graphic, const int& handle);
    /// A hovered graphic exists and is still alive.
    virtual bool HasHoverGraphic() const;
    /// A selected graphic (picked by the last press, until the button up) is still alive.
    virtual bool HasSelectedGraphic() const;

    /// Handle of the dragged graphic or, while nothing is dragged, of the hovered one; -1 none.
    int GetHandle() const { return m_handle; }

private:
    int m_handle = -1;
    int m_lastX = 0;
    int m_lastY = 0;
    std::weak_ptr<IGraphicObject> m_selectedGraphic;
    std::weak_ptr<IGraphicObject> m_hoverGraphic;
};
