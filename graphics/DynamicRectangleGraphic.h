#pragma once

#include <string>

#include "graphics/AttachableTextGraphic.h"
#include "graphics/CompositeGraphic.h"
#include "graphics/RectangleGraphic.h"

/// The rectangle region with its statistics label, as the rectangle tool makes it.
class DynamicRectangleGraphic : public CompositeGraphic<RectangleGraphic, AttachableTextGraphic>
{
public:
    DynamicRectangleGraphic();
    ~DynamicRectangleGraphic() override;

    std::string GetClassName() const override;
};
