#pragma once

#include <QDialog>

#include "shell/KeyboardHandBack.h"

class QLabel;
class QPushButton;

/// "User Feedback": where to write with questions and suggestions, and a Close button. Modal;
/// Close or Esc ends it. UI thread only.
class UserFeedbackDlg : public QDialog
{
    Q_OBJECT

public:
    enum ControlId
    {
        IDC_CLOSE = 2,
        IDC_CONTACT = 1012,
        IDC_PROMPT = 1014
    };

    static constexpr const char* kPrompt = "For questions and suggestions please email us :";
    /// Where feedback goes; the About box shows it too.
    static constexpr const char* kContactAddress = "feedback@kastorin.example";

    explicit UserFeedbackDlg(QWidget* parent = nullptr);

    /// Hands the keyboard back to its opener as it closes (KeyboardHandBack).
    void setVisible(bool visible) override;

private:
    QLabel* m_prompt = nullptr; // Qt children
    QLabel* m_contact = nullptr;
    QPushButton* m_close = nullptr;
    KeyboardHandBack m_keyboard;
};
