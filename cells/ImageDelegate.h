#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/IObserver.h"
#include "platform/ReceiverHandle.h"

/// The observer that a bound cell puts on its scene: every frame the render thread finishes (and
/// any other event) makes the cell window repaint, by posting WM_CELL_REDRAW to it. One message is
/// in flight at a time: frames that finish before the window took it are shown by the paint it
/// asks for, so a burst of frames or repaint requests costs one message. The window is named by
/// its message handle, so a window that is gone simply receives nothing.
class ImageDelegate : public VornDicomCommon::IObserver
{
public:
    /// `cellWindow`: the cell window's message handle (CCellControl::GetMessageHandle); a null
    /// handle names no window.
    explicit ImageDelegate(ReceiverHandle cellWindow = ReceiverHandle());

    /// Any thread; returns at once. Nothing without a window, or while a message is in flight.
    void Update(int eventCode) override;
    /// UI thread: the window took the message. Called before it reads the frame, so that a frame
    /// finished afterwards posts again.
    void OnRedrawTaken();

    /// UI thread; may change while the render thread notifies.
    void SetCellWindow(ReceiverHandle cellWindow);
    ReceiverHandle GetCellWindow() const;

private:
    std::atomic<std::uint64_t> m_cellWindow;
    std::atomic<bool> m_redrawPosted{false};
};
