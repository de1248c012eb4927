/*
 * Remembers a window's opener when it is shown and activates it when the window hides, if that
 * opener still exists and is visible.
 */
#include "shell/KeyboardHandBack.h"

#include <QApplication>

void KeyboardHandBack::BeforeVisible(QWidget& window, bool visible)
{
    if (visible)
    {
        QWidget* opener = window.parentWidget() ? window.parentWidget()->window() : QApplication::activeWindow();
        // Without a suitable candidate, the opener noted earlier stays.
        if (opener && opener != &window)
            m_opener = opener;
        return;
    }
    if (window.isVisible() && window.isActiveWindow() && m_opener && m_opener->isVisible())
        m_opener->activateWindow();
}
