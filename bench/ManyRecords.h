#pragma once

// Folders of many small records for the benchmarks that open them in the viewer: N one-image
// series, N patients, one patient with N studies, a DICOMDIR of N series, N files without pixels,
// N files of two series taking turns in one folder, N / 2 series of two slices each in a folder
// of its own, one series of N slices each in a folder of its own, N patients of one image each in
// folders of their own as real exports keep them (PATIENT/STUDY/SERIES/IM), and as peer N slices
// of one series of the same image size.

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/TestImages.h"

namespace ManyRecords
{

namespace fs = std::filesystem;

constexpr int kSide = 64;
inline const char* const kRoot = "1.2.826.0.1.3680043.10.99.400";

/// "series", "patients", "studies", "dicomdir", "nopixels", "alternating", "series-folders",
/// "slice-folders", "patient-folders" or "slices" (the peer).
inline bool IsShape(const std::string& shape)
{
    for (const char* known : {"series", "patients", "studies", "dicomdir", "nopixels", "alternating", "series-folders",
                              "slice-folders", "patient-folders", "slices"})
        if (shape == known)
            return true;
    return false;
}

/// The path to open for the shape written into `folder` (the DICOMDIR for "dicomdir").
inline fs::path OpenPath(const std::string& shape, const fs::path& folder)
{
    return shape == "dicomdir" ? folder / "DICOMDIR" : folder;
}

/// Writes `count` records of the shape, each one image of kSide x kSide (none for "nopixels").
inline bool Write(const std::string& shape, const fs::path& folder, int count)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string root = kRoot;
    std::vector<std::pair<std::string, std::string>> records = {{"PATIENT", ""}, {"STUDY", ""}};
    if (shape == "dicomdir")
        fs::create_directories(folder / "DATA");
    for (int i = 0; i < count; ++i)
    {
        const std::string n = std::to_string(i + 1);
        KastorinTest::ImageRecipe recipe;
        recipe.patientID = "BENCH";
        recipe.patientName = "Bench^Many";
        recipe.birthDate = "19700101";
        recipe.studyUID = root + ".1";
        recipe.studyDate = "20240102";
        recipe.studyTime = "101500";
        recipe.seriesUID = root + ".1." + n;
        recipe.seriesNumber = i + 1;
        recipe.seriesDescription = "Series " + n;
        recipe.rows = recipe.columns = kSide;
        recipe.rampStep = 1;
        recipe.instanceNumber = 1;
        if (shape == "patients" || shape == "patient-folders")
        {
            recipe.patientID = "P" + n;
            recipe.patientName = "Bench^Patient" + n;
            recipe.studyUID = root + "." + n;
            recipe.seriesUID = recipe.studyUID + ".1";
        }
        else if (shape == "studies")
        {
            recipe.studyUID = root + "." + n;
            recipe.seriesUID = recipe.studyUID + ".1";
        }
        else if (shape == "nopixels")
        {
            recipe.rows = recipe.columns = 4;
            recipe.withPixelData = false;
        }
        else if (shape == "slices" || shape == "slice-folders")
        {
            recipe.seriesUID = root + ".1.1";
            recipe.seriesNumber = 1;
            recipe.seriesDescription = "Slices";
            recipe.instanceNumber = i + 1;
            recipe.position = VornDicomArithmetic::Vector3D(0.0, 0.0, i);
        }
        else if (shape == "alternating")
        {
            // The scan takes a folder's files in name order: IM00000 is of A, IM00001 of B, ...
            const int series = i % 2 + 1;
            recipe.seriesUID = root + ".1." + std::to_string(series);
            recipe.seriesNumber = series;
            recipe.seriesDescription = series == 1 ? "Alternating A" : "Alternating B";
            recipe.instanceNumber = i / 2 + 1;
            recipe.position = VornDicomArithmetic::Vector3D(0.0, 0.0, i / 2);
        }
        else if (shape == "series-folders")
        {
            const std::string s = std::to_string(i / 2 + 1);
            recipe.seriesUID = root + ".1." + s;
            recipe.seriesNumber = i / 2 + 1;
            recipe.seriesDescription = "Series " + s;
            recipe.instanceNumber = i % 2 + 1;
            recipe.position = VornDicomArithmetic::Vector3D(0.0, 0.0, i % 2);
        }
        char name[32];
        std::snprintf(name, sizeof name, "IM%05d", i);
        fs::path path = folder / (std::string(name) + ".dcm");
        if (shape == "dicomdir")
        {
            path = folder / "DATA" / name;
            records.emplace_back("SERIES", "");
            records.emplace_back("IMAGE", std::string("DATA\\") + name);
        }
        else if (shape == "series-folders" || shape == "slice-folders")
        {
            char sub[32];
            std::snprintf(sub, sizeof sub, "F%05d", shape == "series-folders" ? i / 2 : i);
            std::error_code ec; // a folder not made fails the file's write
            if (shape == "slice-folders" || i % 2 == 0)
                fs::create_directory(folder / sub, ec);
            path = folder / sub / (std::string(name) + ".dcm");
        }
        else if (shape == "patient-folders")
        {
            char patient[32];
            std::snprintf(patient, sizeof patient, "P%05d", i);
            const fs::path series = folder / patient / "STUDY1" / "SERIES1";
            std::error_code ec; // a folder not made fails the file's write
            fs::create_directories(series, ec);
            path = series / (std::string(name) + ".dcm");
        }
        if (!KastorinTest::WriteImageFile(recipe, path.string()))
            return false;
    }
    return shape != "dicomdir" || KastorinTest::WriteDicomDir((folder / "DICOMDIR").string(), records);
}

} // namespace ManyRecords
