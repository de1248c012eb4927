#pragma once

#include <memory>

#include "foundation/CommandBase.h"

namespace VornDicomScene
{

class SceneBase;

/// A render request: keeps its scene alive until the render thread has executed and released it,
/// so a scene that its cell dropped meanwhile still renders and is then destroyed on that thread.
class RenderCommand : public VornDicomCommon::CommandBase
{
public:
    explicit RenderCommand(std::shared_ptr<SceneBase> scene);
    ~RenderCommand() override;

    /// DoRender on the scene; false without one.
    bool Execute() override;

private:
    std::shared_ptr<SceneBase> m_scene;
};

} // namespace VornDicomScene
