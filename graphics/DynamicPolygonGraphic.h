#pragma once

#include <string>

#include "graphics/AttachableTextGraphic.h"
#include "graphics/CompositeGraphic.h"
#include "graphics/PolygonGraphic.h"

/// The free-hand region with its statistics label, as the free-hand tool makes it.
class DynamicPolygonGraphic : public CompositeGraphic<PolygonGraphic, AttachableTextGraphic>
{
public:
    DynamicPolygonGraphic();
    ~DynamicPolygonGraphic() override;

    std::string GetClassName() const override;
};
