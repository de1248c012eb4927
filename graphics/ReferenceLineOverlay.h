#pragma once

#include <memory>

#include "cells/IReferenceLineOverlay.h"
#include "cells/OverlayType.h"
#include "graphics/ReferenceLineGraphic.h"
#include "graphics/SingleGraphicOverlay.h"

/// The cell's reference-line layer (OverlayReferenceLine). The 2D workflow control adds it to
/// each new cell and gives its graphic the control (whose active cell is the source) and the
/// control's ShowReferenceLine as visibility:
///     auto lines = std::make_shared<ReferenceLineOverlay>();
///     lines->CreateGraphics();
///     lines->GetGraphic()->SetWorkFlowControl(shared_from_this());
///     lines->GetGraphic()->SetVisible(ShowReferenceLine);
///     cell->AddOverlay(lines);
class ReferenceLineOverlay : public SingleGraphicOverlay<ReferenceLineGraphic, OverlayReferenceLine>,
                             public IReferenceLineOverlay
{
public:
    ReferenceLineOverlay() = default;
    ~ReferenceLineOverlay() override = default;

    bool HasReferenceLineGraphic() const override { return m_graphic != nullptr; }
    bool CalculateRefLine() override { return m_graphic && m_graphic->CalculateRefLine(); }
};
