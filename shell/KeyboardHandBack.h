#pragma once

#include <QPointer>
#include <QWidget>

/// Hands the keyboard back to the window that opened a window as that one closes. Without a window
/// manager nothing else moves it: once the window is unmapped the X server gives the keyboard to
/// no window, and the next keys are lost until a click. A window calls BeforeVisible from its
/// setVisible, before the base class's. UI thread only.
class KeyboardHandBack
{
public:
    /// Showing: notes the opener, the window's parent's window, else the window active now.
    /// Hiding, while the window has the keyboard: activates the opener first. Not after: once the
    /// window is unmapped, the X server has moved the focus itself, later than any time the
    /// application could give, and would ignore the request.
    void BeforeVisible(QWidget& window, bool visible);

    QWidget* Opener() const { return m_opener; }

private:
    QPointer<QWidget> m_opener;
};
