/*
 * Shares ownership of one scene and passes Execute on to its DoRender; a null scene gives false.
 */
#include "scene/RenderCommand.h"

#include <utility>

#include "scene/SceneBase.h"

namespace VornDicomScene
{

RenderCommand::RenderCommand(std::shared_ptr<SceneBase> scene)
    : m_scene(std::move(scene))
{
}

RenderCommand::~RenderCommand() = default;

bool RenderCommand::Execute()
{
    return m_scene ? m_scene->DoRender() : false;
}

} // namespace VornDicomScene
