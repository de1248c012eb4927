/*
 * Base for graphics attached to a shape; Attach replaces any earlier target without keeping it
 * alive, so GetTarget can return null.
 */
#include "graphics/AttachableGraphicBase.h"

#include "graphics/DynamicGraphicBase.h"

AttachableGraphicBase::AttachableGraphicBase() = default;

AttachableGraphicBase::~AttachableGraphicBase() = default;

void AttachableGraphicBase::Attach(const std::shared_ptr<DynamicGraphicBase>& target)
{
    m_target = target;
}

std::vector<VornDicomArithmetic::Vector2D> AttachableGraphicBase::GetAnchorPoints() const
{
    return {};
}

bool AttachableGraphicBase::IsDocked() const
{
    return m_docked;
}
