#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cells/Cell.h"
#include "cells/ImageDataModel.h"
#include "shell/VornDicomViewer.h"
#include "workflow/WorkFlowControlBase.h"

namespace ShellTest
{

/// A model of a grid over `count` images.
class GridModel : public ImageDataModel
{
public:
    explicit GridModel(int count) : m_count(count) {}
    int GetImageCount() const override { return m_count; }
    bool SetColorTable(const unsigned char*, int) override { return false; }
    const unsigned char* GetColorTable() const override { return nullptr; }
    int GetColorTableId() const override { return -1; }
    bool SetWindow(const double&, const double&) override { return false; }
    bool GetWindow(double&, double&) const override { return false; }

private:
    int m_count;
};

/// An application whose start-up steps that reach outside the process are recorded instead.
class TestApp : public CVornDicomViewerApp
{
public:
    struct Load
    {
        std::vector<std::string> paths;
        bool append = false;
    };

    bool LoadFolderOrFiles(const std::vector<std::string>& paths, bool append) override;
    std::vector<std::string> SelectFolderOrFiles(bool folders) override;
    using CVornDicomViewerApp::AddExtraFrame;

    std::vector<std::string> steps;     ///< "home", "crash", "log", "control", "load"
    std::vector<Load> loads;
    std::vector<std::string> homePageChoice; ///< what the start page's folder button picks
    std::vector<std::string> pickerAnswer;   ///< what the pickers return
    std::vector<bool> pickerCalls;           ///< the folders flag of each picker call
    bool forwardLoads = false;               ///< let the real LoadFolderOrFiles run

protected:
    void ShowHomePage() override;
    void InitCrashReports() override { steps.push_back("crash"); }
    void InitLogging() override { steps.push_back("log"); }
    std::shared_ptr<IWorkFlowControl> CreateWorkFlow2DControl() override;
};

/// The application as the executable makes it (its own workflow controls, the real loader), less
/// the start page, crash handler and log file; its main window goes with it.
class QuietViewerApp : public CVornDicomViewerApp
{
public:
    ~QuietViewerApp() override;

protected:
    void ShowHomePage() override {}
    void InitCrashReports() override {}
    void InitLogging() override {}
};

/// Pixels brighter than mid grey in what `widget` paints (a cell that says why it is empty has
/// some, a black one none).
int LitPixels(QWidget& widget);

} // namespace ShellTest
