#pragma once

/// Event bits the data models' observers receive: what the sender changed.
enum ModelChange : int
{
    ChangeImageIndex = 0x1,
    ChangeColorTable = 0x2,
    ChangeWindow = 0x4,
    ChangeData = 0x8,
    ChangeZoom = 0x10,
    ChangePan = 0x20,
    ChangeOrientation = 0x40,
    ChangeCrossPoint = 0x80,
    ChangeBlendRatio = 0x100,
    ChangeAll = 0x1FF,
    /// Added to any of the above: apply the change to the cells without rendering them.
    ChangeNoRefresh = 0x1000
};
