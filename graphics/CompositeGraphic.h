#pragma once

#include <memory>

#include "graphics/CompositeGraphicBase.h"

/// A composite of a new shape S and a new label L (docked), the label attached to the shape.
template <class S, class L>
class CompositeGraphic : public CompositeGraphicBase
{
public:
    CompositeGraphic() : CompositeGraphicBase(std::make_shared<S>(), std::make_shared<L>()) {}
    ~CompositeGraphic() override = default;

    std::shared_ptr<S> GetTypedShape() const { return std::static_pointer_cast<S>(m_shape); }
    std::shared_ptr<L> GetTypedLabel() const { return std::static_pointer_cast<L>(m_label); }
};
