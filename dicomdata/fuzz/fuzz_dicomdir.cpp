// libFuzzer entry: arbitrary bytes as the DICOMDIR of a media folder, expanded through the viewer's
// reading path (pre-read and full load). Beside the media lie decoys that a file ID or a link on the
// media could reach; no file handed on may lie outside the media folder.
#include "dcmtk/config/osconfig.h"

#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/TemporaryFolder.h"

#include "dcmtk/oflog/oflog.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace
{

// top/media holds the DICOMDIR, images (one in lower case), links leading out of it and one back
// to itself; top holds decoys at the paths that "..", the working folder (top/cwd) or an absolute
// ID would reach.
struct Media
{
    KastorinTest::TemporaryFolder top;
    std::string dicomDir;
    fs::path canonical;
    fs::path workingFolder;

    Media()
    {
        for (const char* image : {"media/IMG/IM1", "media/IMG/IM2", "media/img/im3", "media/SUB/DEEP/IM4", "BESIDE",
                                  "IMG/IM1", "outside/IM1", "cwd/IMG/IM1", "cwd/IMG/IM9"})
        {
            KastorinTest::DicomTestWriter writer;
            writer.FillRamp();
            writer.WriteFile(top.File(image));
        }
        const fs::path root = top.Path();
        fs::create_directory_symlink(root / "outside", root / "media/OUT");
        fs::create_symlink(root / "BESIDE", root / "media/ESC");
        fs::create_directory_symlink(root / "media", root / "media/SELF");
        workingFolder = root / "cwd";
        dicomDir = top.File("media/DICOMDIR");
        canonical = fs::canonical(root / "media");
    }

    bool Holds(const std::string& path) const
    {
        std::error_code error;
        const fs::path file = fs::canonical(path, error);
        const auto below = std::mismatch(canonical.begin(), canonical.end(), file.begin(), file.end());
        return !error && below.first == canonical.end() && below.second != file.end();
    }
};

// Removed with its decoys at exit.
Media& TheMedia()
{
    static Media media;
    return media;
}

void CheckOnTheMedia(const QevDatapackage::DicomFileGroups& groups)
{
    for (const auto& group : groups)
        for (const std::string& path : group)
            if (!TheMedia().Holds(path))
                __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    KastorinTest::RegisterDicomCodecs();
    TheMedia();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The working folder holds decoys only while an input runs: libFuzzer finds its corpus and
    // writes its findings relative to its own.
    const fs::path libFuzzersFolder = fs::current_path();
    fs::current_path(TheMedia().workingFolder);
    const std::string& dicomDir = TheMedia().dicomDir;
    {
        std::ofstream out(dicomDir, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::shared_ptr<QevDatapackage::QevDicomPreINFO> header;
    QevDatapackage::DicomFileGroups preRead;
    QevDatapackage::PreLoadFile(dicomDir, header, preRead);
    CheckOnTheMedia(preRead);

    auto pathOnly = std::make_shared<QevDatapackage::QevDicomPreINFO>(dicomDir);
    std::shared_ptr<QevDatapackage::QevDicomImage> image;
    QevDatapackage::DicomFileGroups loaded;
    QevDatapackage::LoadFile(pathOnly, image, loaded);
    CheckOnTheMedia(loaded);
    fs::current_path(libFuzzersFolder);
    return 0;
}
