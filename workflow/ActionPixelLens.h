#pragma once

#include <memory>

#include "workflow/ActionGraphic.h"

/// The pixel-lens tool over a one-point lens graphic T: a floating lens (not hit-testable) follows
/// the mouse over the cell; a press leaves it there as a finished lens, and the release starts a
/// new floating one. Leaving the cell or a reset removes the floating lens. The inherited creating
/// flag tells that the button is held. UI thread only.
template <class T>
class ActionPixelLens : public ActionGraphic<T>
{
public:
    static constexpr int kCursorId = 1521;

    ActionPixelLens() = default;
    /// The floating lens goes with the tool.
    ~ActionPixelLens() override
    {
        ActionGraphic<T>::RemoveFromOwner(this->m_graphic);
        this->m_graphic.reset();
    }

    void OnMouseMove(const CellMouseEvent& event) override
    {
        this->m_changed = false;
        if (this->m_creating)
            return;
        if (this->m_graphic)
            this->m_graphic->MovePoint(this->PointOf(event));
        else
            Float(event);
        this->m_changed = true;
    }
    void OnMouseDown(const CellMouseEvent& event) override
    {
        this->m_pressed = true;
        this->m_creating = true;
        this->m_changed = true;
        if (this->m_graphic)
        {
            this->m_graphic->SetHitTestEnabled(true);
            this->m_graphic->SetFinished(true);
        }
        else
        {
            const std::shared_ptr<T> lens = this->CreateGraphic(event);
            this->AttachGraphic(lens, event);
            if (lens)
                lens->AddPoint(this->PointOf(event));
        }
        this->m_graphic.reset();
    }
    void OnMouseUp(const CellMouseEvent& event) override
    {
        this->m_creating = false;
        this->m_pressed = false;
        this->m_changed = false;
        if (!this->m_graphic)
        {
            Float(event);
            this->m_changed = true;
        }
    }
    void OnMouseLeave(const CellMouseEvent&) override { RemoveFloating(); }
    int GetCursorId() const override { return kCursorId; }
    void Reset() override
    {
        this->m_creating = false;
        this->m_pressed = false;
        RemoveFloating();
    }

private:
    void Float(const CellMouseEvent& event)
    {
        this->m_graphic = this->CreateGraphic(event);
        this->AttachGraphic(this->m_graphic, event);
        if (!this->m_graphic)
            return;
        const VornDicomArithmetic::Vector2D point = this->PointOf(event);
        this->m_graphic->AddPoint(point);
        this->m_graphic->MovePoint(point);
        // The selection must not pick the lens under the mouse.
        this->m_graphic->SetHitTestEnabled(false);
    }
    void RemoveFloating()
    {
        this->m_changed = false;
        if (!this->m_graphic)
            return;
        this->DetachGraphic(this->m_graphic);
        this->m_graphic.reset();
        this->m_changed = true;
    }
};
