#pragma once

/// The slice direction of an MPR cell of a 3D window, chosen by its place in the layout.
enum PlaneType : int
{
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
