#pragma once

#include "shell/PictureDialog.h"

#include <string>

class CMyButton;
class CVornDicomViewerApp;
class QLabel;

/// The start page, shown before the main window when the command line names nothing to open (or
/// a path that does not exist, which it then names):
/// pick folders, pick files (either choice becomes the application's pending list and closes the
/// page), start empty, or quit at once with exit code 0; a link opens the licence agreement.
/// A frameless 720 x 540 page painted with picture IDB_HOME_PAGE. UI thread only.
class CHomePageDlg : public CPictureDialog
{
    Q_OBJECT

public:
    enum ControlId
    {
        IDC_OPEN_FOLDERS = 1006,
        IDC_OPEN_FILES = 1007,
        IDC_START = 1008,
        IDC_QUIT = 1009,
        IDC_VERSION = 1010,
        IDC_AGREEMENT = 1011,
        IDC_CONTACT = 1012,
        IDC_ENVELOPE = 1013,
        IDC_MISSING_PATH = 1014
    };

    static constexpr const char* kVersionText = "Version R001.0.0.2";
    static constexpr const char* kAgreementText = "End User License and Service Agreement";
    static constexpr const char* kContactText = "Feedback: the KASTORIN project";

    /// `app` receives the choice (not owned; must outlive the page).
    explicit CHomePageDlg(CVornDicomViewerApp* app, QWidget* parent = nullptr);

    /// The control of an id (buttons and texts); null for another id.
    QWidget* GetControl(int id) const;

    /// Says under the choices that the path the viewer was started on does not exist (shortened
    /// in its middle to fit); an empty path says nothing.
    void SetMissingPath(const std::string& path);

    void OnOpenFolders();
    void OnOpenFiles();
    void OnClose();
    [[noreturn]] void OnExit();

private:
    CVornDicomViewerApp* m_app;
    CMyButton* m_openFolders = nullptr;
    CMyButton* m_openFiles = nullptr;
    CMyButton* m_start = nullptr;
    CMyButton* m_quit = nullptr;
    CMyButton* m_envelope = nullptr;
    QLabel* m_version = nullptr;
    QLabel* m_agreement = nullptr;
    QLabel* m_contact = nullptr;
    QLabel* m_missingPath = nullptr;
};
