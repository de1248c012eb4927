#pragma once

/// Keys of a workflow control's models.
enum ModelId : int
{
    ModelDragMove = 0,
    ModelSynchronize = 1,
    ModelMPR = 2,
    /// The volume data of a 3D window, the series data of a cascade window.
    ModelImageData = 3
};
