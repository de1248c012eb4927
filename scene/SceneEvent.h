#pragma once

namespace VornDicomScene
{

/// Event codes that a scene passes to its observers' Update.
enum SceneEvent : int
{
    /// A new frame is in the front buffer.
    SceneFrameReady = 0,
};

} // namespace VornDicomScene
