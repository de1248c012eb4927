#pragma once

#include <memory>
#include <vector>

#include "foundation/Vector2D.h"
#include "graphics/GraphicObjectBase.h"

class DynamicGraphicBase;

/// A graphic that describes a measurement shape (its target, held weakly) and sits docked next to
/// it until the user drags it away. UI thread only.
class AttachableGraphicBase : public GraphicObjectBase
{
public:
    AttachableGraphicBase();
    ~AttachableGraphicBase() override;

    virtual void Attach(const std::shared_ptr<DynamicGraphicBase>& target);
    /// Where a connector from the target may end (client pixels); none in the base.
    virtual std::vector<VornDicomArithmetic::Vector2D> GetAnchorPoints() const;
    /// At its computed place next to the target; false for good once dragged.
    virtual bool IsDocked() const;

    std::shared_ptr<DynamicGraphicBase> GetTarget() const { return m_target.lock(); }

protected:
    bool m_docked = true;
    std::weak_ptr<DynamicGraphicBase> m_target;
};
