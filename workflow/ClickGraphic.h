#pragma once

#include <memory>

#include "workflow/ActionGraphic.h"

/// The measurement tools that build a shape click by click (the angle of 3 points, the free-hand
/// polygon of up to 1000): the first click makes the shape, each click adds a point, moves between
/// clicks drag the newest point, and the N-th click or a double click ends it. The action stays
/// active between clicks, so the cell window keeps sending it every move. UI thread only.
template <class T, int N>
class ClickGraphic : public ActionGraphic<T>
{
public:
    ClickGraphic() = default;
    /// A shape still under way when the tool is replaced ends as Reset ends it.
    ~ClickGraphic() override { Conclude(this->m_graphic); }

    void OnMouseDown(const CellMouseEvent& event) override
    {
        this->m_pressed = true;
        this->m_changed = true;
        if (!this->m_graphic)
        {
            m_count = 0;
            this->m_graphic = this->CreateGraphic(event);
            this->AttachGraphic(this->m_graphic, event);
            if (!this->m_graphic)
                return;
        }
        ++m_count;
        this->m_graphic->AddPoint(this->PointOf(event));
        if (m_count == N)
            Reset();
    }
    void OnMouseMove(const CellMouseEvent& event) override
    {
        this->m_changed = static_cast<bool>(this->m_graphic);
        if (this->m_graphic)
            this->m_graphic->MovePoint(this->PointOf(event));
    }
    /// The button up adds nothing; the action stays pressed until the shape ends.
    void OnMouseUp(const CellMouseEvent& event) override
    {
        this->m_changed = static_cast<bool>(this->m_graphic);
        if (this->m_graphic)
            this->m_graphic->ReleasePoint(this->PointOf(event));
    }
    void OnDoubleClick(const CellMouseEvent& event) override
    {
        this->m_changed = static_cast<bool>(this->m_graphic);
        if (this->m_graphic)
            this->m_graphic->FinishPoints(this->PointOf(event));
        Reset();
    }
    /// Ends the shape: removed when not valid (a change), marked finished, forgotten.
    void Reset() override
    {
        m_count = 0;
        this->m_pressed = false;
        if (!this->m_graphic)
            return;
        const std::shared_ptr<T> shape = std::move(this->m_graphic);
        this->m_graphic.reset();
        if (!shape->IsValid())
        {
            this->DetachGraphic(shape);
            this->m_changed = true;
        }
        shape->SetFinished(true);
    }

    /// Points added to the shape under way.
    int GetClickCount() const { return m_count; }

private:
    static void Conclude(std::shared_ptr<T>& graphic)
    {
        if (!graphic)
            return;
        const std::shared_ptr<T> shape = std::move(graphic);
        graphic.reset();
        if (!shape->IsValid())
            ActionGraphic<T>::RemoveFromOwner(shape);
        shape->SetFinished(true);
    }

    int m_count = 0;
};
