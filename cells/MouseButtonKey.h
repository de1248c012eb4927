#pragma once

/// Key of a cell's action map: which buttons are held.
enum MouseButtonKey : int
{
    MouseNone = 0,      ///< no button, or a combination not listed here
    MouseLeft = 1,      ///< left button alone
    MouseRight = 2,     ///< right button alone
    MouseMiddle = 3,    ///< middle button alone
    MouseLeftRight = 4, ///< left and right together, middle up
    MouseHover = 5      ///< no button: the action that follows the mouse while no button action runs
};
