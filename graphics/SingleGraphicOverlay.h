#pragma once

#include <memory>

#include "graphics/GraphicOverlayBase.h"

/// A layer that holds exactly one graphic of its own class G, made once by CreateGraphics (the
/// corner texts, cross-hair, scale ruler, orientation letters and reference lines each derive
/// from one instance). `Type` is the layer's OverlayType.
template <class G, int Type>
class SingleGraphicOverlay : public GraphicOverlayBase
{
public:
    ~SingleGraphicOverlay() override { m_graphic.reset(); }

    /// Makes the graphic and adds it; false, the first graphic kept, when it already exists.
    bool CreateGraphics() override
    {
        if (m_graphic)
            return false;
        m_graphic = std::make_shared<G>();
        AddGraphic(m_graphic);
        return true;
    }
    int GetType() const override { return Type; }
    /// Empty before CreateGraphics.
    std::shared_ptr<G> GetGraphic() const { return m_graphic; }

protected:
    std::shared_ptr<G> m_graphic;
};
