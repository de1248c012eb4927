#pragma once

/// Tool and cell-command ids, shared by the toolbar, the action framework and the drag model,
/// whose observers receive them as event codes.
enum ToolId : int
{
    ToolPage = 2000,
    ToolZoom = 2001,
    ToolPan = 2002,
    ToolWindowing = 2003,
    ToolPlaneRotate = 2004,
    ToolRotate = 2005,
    // 2006 is not a tool.
    ToolPixelLens = 2007,
    ToolLine = 2008,
    ToolRectangle = 2009,
    ToolEllipse = 2010,
    ToolAngle = 2011,
    ToolFreeHand = 2012,
    ToolStatisticHover = 2013,
    ToolBlendRatio = 2050,
    ToolFitWindow = 2100,
    ToolResetCell = 2101,
    ToolResetMPR = 2102,
    ToolResetVR = 2103,
    /// Paging and rotation of the 3D window, whose drags notify ToolPage and ToolRotate.
    ToolPage3D = 2104,
    ToolRotate3D = 2105,
    ToolLocate = 2106,
    /// The image's default window.
    ToolWindowHome = 2650,
    // The CT window presets.
    ToolWindowBrain = 2651,
    ToolWindowBone = 2652,
    ToolWindowLung = 2653,
    ToolWindowMediastinum = 2654,
    ToolWindowAbdomen = 2655,
    ToolWindowPelvis = 2656,
    ToolWindowSpine = 2657,
    ToolWindowSinus = 2658,
    ToolWindowIAC = 2659
};
