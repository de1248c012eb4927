#pragma once

#include <string>

#include "graphics/AngleGraphic.h"
#include "graphics/AttachableTextGraphic.h"
#include "graphics/CompositeGraphic.h"

/// The angle measurement with its degrees label, as the angle tool makes it.
class DynamicAngleGraphic : public CompositeGraphic<AngleGraphic, AttachableTextGraphic>
{
public:
    DynamicAngleGraphic();
    ~DynamicAngleGraphic() override;

    std::string GetClassName() const override;
};
