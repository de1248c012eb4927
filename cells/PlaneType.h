#pragma once

/// The slice direction of an MPR cell of a 3D window, chosen by its place in the layout; none for
/// every other cell.
enum PlaneType : int
{
    PlaneNone = 0,
    PlaneAxial = 1,
    PlaneCoronal = 2,
    PlaneSagittal = 3
};

/// The plane type of a 3D window's cell index: coronal for 1, 4 and 7, sagittal for 2, 5 and 8,
/// axial for every other index (the MPR cells 0 to 8 repeat axial, coronal, sagittal).
inline int GetPlaneType(int cellIndex)
{
    switch (cellIndex)
    {
    case 1:
    case 4:
    case 7:
        return PlaneCoronal;
    case 2:
    case 5:
    case 8:
        return PlaneSagittal;
    default:
        return PlaneAxial;
    }
}

/// The volumes a 3D window's cell index shows: 0 the primary alone (0 to 2 and 9), 1 the second
/// volume alone (3 to 5 and 10), 2 the second fused over the primary (every other index).
inline int GetVolumeGroup(int cellIndex)
{
    if ((cellIndex >= 0 && cellIndex <= 2) || cellIndex == 9)
        return 0;
    if ((cellIndex >= 3 && cellIndex <= 5) || cellIndex == 10)
        return 1;
    return 2;
}

/// The cell indexes 9 to 11 are the volume renderings (MIP) of a 3D window, the others MPR slices.
inline bool IsVolumeRenderingIndex(int cellIndex)
{
    return cellIndex >= 9 && cellIndex <= 11;
}
