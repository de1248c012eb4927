#pragma once

#include "cells/CommandIds.h"
#include "shell/PictureDialog.h"

class CMyButton;
class QLabel;

/// "About KASTORIN": a borderless box painted with picture IDB_ABOUT and exactly its size, with
/// the version, a link that opens the licence agreement, the contact address and a close button.
/// Modal; Esc or the close button ends it. UI thread only.
class CAboutDlg : public CPictureDialog
{
    Q_OBJECT

public:
    enum ControlId
    {
        IDC_CLOSE = 2,
        IDC_VERSION = 1010,
        IDC_AGREEMENT = 1011,
        IDC_CONTACT = 1012,
        IDC_MAIL = 1013
    };

    static constexpr const char* kVersionText = "Version R001.0.0.2";
    static constexpr const char* kAgreementText = "End User License and Service Agreement";

    explicit CAboutDlg(QWidget* parent = nullptr);

private:
    CMyButton* m_close = nullptr; // Qt children
    CMyButton* m_mail = nullptr;
    QLabel* m_version = nullptr;
    QLabel* m_agreement = nullptr;
    QLabel* m_contact = nullptr;
};
