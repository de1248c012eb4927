/*
 * Writes a small series to disk before each test, starts the viewer on it and keeps the main
 * window and its active series for the test body.
 */
#pragma once

#include <gtest/gtest.h>

#include <QPointer>

#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/testsupport/TemporaryFolder.h"
#include "dicomdata/testsupport/TestImages.h"
#include "shell/MainFrm.h"
#include "shell/tests/LoadingTestSupport.h"
#include "shell/tests/ShellTestSupport.h"

#include <cstdint>
#include <memory>

// The viewer over a series of 40 slices of 64 x 64 16-bit samples, shown in the main window.
class SmallVolumeTest : public ::testing::Test
{
protected:
    // 327,680 bytes; the factors repeat the rows, columns and slice count that SetUp writes, so
    // change both together.
    static constexpr std::uint64_t volumeBytes = 64u * 64u * 40u * 2u;

    void SetUp() override
    {
        KastorinTest::ImageRecipe recipe;
        recipe.rows = recipe.columns = 64;
        KastorinTest::WriteSlices(recipe, 40, 2.0, folder.Path());
        main = LoadingTest::StartWith(app, folder.Path());
        // A fatal failure here ends SetUp, and GoogleTest then skips the test body.
        ASSERT_TRUE(main);
        series = main->GetActiveSeries();
        ASSERT_TRUE(series);
    }

    // Members are destroyed in reverse order: the series reference goes first, then the viewer,
    // and the folder last, so it outlives the application reading from it.
    KastorinTest::TemporaryFolder folder;
    ShellTest::QuietViewerApp app;
    QPointer<CMainFrame> main;
    std::shared_ptr<QevDatapackage::QevDicomSeries> series;
};
