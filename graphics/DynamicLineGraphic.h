#pragma once

#include <string>

#include "graphics/AttachableTextGraphic.h"
#include "graphics/CompositeGraphic.h"
#include "graphics/LineGraphic.h"

/// The line measurement with its length label, as the line tool makes it.
class DynamicLineGraphic : public CompositeGraphic<LineGraphic, AttachableTextGraphic>
{
public:
    DynamicLineGraphic();
    ~DynamicLineGraphic() override;

    std::string GetClassName() const override;
};
