#pragma once

#include <string>

#include "graphics/AttachableTextGraphic.h"
#include "graphics/CompositeGraphic.h"
#include "graphics/EllipseGraphic.h"

/// The ellipse region with its statistics label, as the ellipse tool makes it.
class DynamicEllipseGraphic : public CompositeGraphic<EllipseGraphic, AttachableTextGraphic>
{
public:
    DynamicEllipseGraphic();
    ~DynamicEllipseGraphic() override;

    std::string GetClassName() const override;
};
