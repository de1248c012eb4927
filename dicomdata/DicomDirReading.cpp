#include "dicomdata/DicomDataLogger.h"
#include "dicomdata/DicomFileReading.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcsequen.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

namespace QevDatapackage
{

namespace fs = std::filesystem;

namespace
{

const char kSeparator = '/';

std::string FolderOf(const std::string& path)
{
    const std::string::size_type pos = path.find_last_of(kSeparator);
    return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The components of a DICOMDIR's file ID, which names a file below the file-set's root: empty
// when a component is empty (a leading, doubled or trailing separator), "." or "..", or holds a
// drive or a control character, as any of these could name a file elsewhere.
std::vector<std::string> FileIdComponents(const std::string& fileId)
{
    std::vector<std::string> components;
    std::string::size_type start = 0;
    for (;;)
    {
        const std::string::size_type end = fileId.find_first_of("\\/", start);
        const std::string component = fileId.substr(start, end == std::string::npos ? end : end - start);
        const bool control = std::any_of(component.begin(), component.end(),
                                         [](char c) { return std::iscntrl(static_cast<unsigned char>(c)); });
        if (component.empty() || component == "." || component == ".." || component.find(':') != std::string::npos ||
            control)
            return {};
        components.push_back(component);
        if (end == std::string::npos)
            return components;
        start = end + 1;
    }
}

// Whether `path`, links followed, lies below the canonical `root` (or is `root`, when `orRoot`).
bool LiesBelow(const fs::path& root, const fs::path& path, bool orRoot)
{
    std::error_code error;
    const fs::path canonical = fs::canonical(path, error);
    const auto below = std::mismatch(root.begin(), root.end(), canonical.begin(), canonical.end());
    return !error && below.first == root.end() && (orRoot || below.second != canonical.end());
}

// Appends to `names` the names on disk of a regular file that `components` name below `folder`,
// each component matched exactly or else ignoring case (media written on other systems often have
// lower-case names for upper-case file IDs, and beside a folder X there may be an x); false when
// there is none. A folder that a link leads to outside `root` is not listed: `outside` is set.
bool MatchNames(const fs::path& folder, const fs::path& root, const std::string* component, const std::string* end,
                std::vector<std::string>& names, bool& outside)
{
    std::error_code error;
    if (component == end)
        return fs::is_regular_file(folder, error);
    const auto matchBelow = [&](const std::string& name) {
        names.push_back(name);
        if (MatchNames(folder / name, root, component + 1, end, names, outside))
            return true;
        names.pop_back();
        return false;
    };
    if (fs::exists(fs::symlink_status(folder / *component, error)) && matchBelow(*component))
        return true;
    if (!LiesBelow(root, folder, true))
    {
        outside = true;
        return false;
    }
    // Listed before going down, so that a deep ID keeps no folder open per level.
    std::vector<std::string> others;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error))
    {
        std::string name = it->path().filename().string();
        if (name != *component && EqualsIgnoringCase(name, *component))
            others.push_back(std::move(name));
    }
    return std::any_of(others.begin(), others.end(), matchBelow);
}

// Sets `resolved` to the file that `components` name below `folder` (the DICOMDIR's folder as
// given, empty for the current one) and returns null; or returns why no file is taken. The file,
// links followed, must lie below the canonical `root`.
const char* ResolveBelow(const std::string& folder, const fs::path& root, const std::vector<std::string>& components,
                         std::string& resolved)
{
    constexpr const char* kOutside = "leads outside the DICOMDIR's folder";
    std::vector<std::string> names;
    bool outside = false;
    if (!MatchNames(folder.empty() ? fs::path(".") : fs::path(folder), root, components.data(),
                    components.data() + components.size(), names, outside))
        return outside ? kOutside : "not found";
    std::string path = folder;
    for (const std::string& name : names)
        path += name + kSeparator;
    path.pop_back();
    if (!LiesBelow(root, path, false))
        return kOutside;
    resolved = path;
    return nullptr;
}

} // namespace

bool ReadDicomDir(const std::string& dicomDirPath, const std::shared_ptr<DcmDataset>& dataset, DicomFileGroups& groups)
{
    if (!dataset)
        return false;
    DcmSequenceOfItems* records = nullptr;
    if (dataset->findAndGetSequence(DCM_DirectoryRecordSequence, records).bad() || !records || records->card() == 0)
    {
        OFLOG_INFO(DicomDataLogger(), dicomDirPath << ": DICOMDIR names no image file");
        return false;
    }
    // File IDs are relative to the root of the file-set, the DICOMDIR's own folder, and to
    // nothing else: a file beside the media or in the working folder is another patient's.
    const std::string dicomDirFolder = FolderOf(dicomDirPath);
    std::error_code error;
    const fs::path root = fs::canonical(dicomDirFolder.empty() ? fs::path(".") : fs::path(dicomDirFolder), error);
    if (error)
    {
        OFLOG_WARN(DicomDataLogger(), dicomDirPath << ": its folder cannot be examined (" << error.message() << ")");
        return false;
    }

    const std::size_t groupsBefore = groups.size();
    bool recordRefused = false;
    std::vector<std::string> current;
    std::string currentFolder;
    for (unsigned long i = 0; i < records->card(); ++i)
    {
        DcmItem* record = records->getItem(i);
        OFString type;
        if (!record || record->findAndGetOFString(DCM_DirectoryRecordType, type).bad() || type != "IMAGE")
            continue;
        OFString value;
        if (record->findAndGetOFStringArray(DCM_ReferencedFileID, value, OFTrue).bad() || value.empty())
            continue;
        const std::string fileId(value.c_str(), value.length());
        const std::vector<std::string> components = FileIdComponents(fileId);
        if (components.empty())
        {
            OFLOG_WARN(DicomDataLogger(), dicomDirPath << ": referenced file ID " << Printable(fileId)
                                                       << " is not a path below the DICOMDIR's folder; record skipped");
            recordRefused = true;
            continue;
        }
        std::string resolved;
        if (const char* refusal = ResolveBelow(dicomDirFolder, root, components, resolved))
        {
            OFLOG_WARN(DicomDataLogger(), dicomDirPath << ": referenced file " << Printable(fileId) << " " << refusal
                                                       << "; record skipped");
            recordRefused = true;
            continue;
        }
        // A record that leads back to a DICOMDIR would expand it again and again.
        if (EqualsIgnoringCase(fs::path(resolved).filename().string(), "DICOMDIR") ||
            fs::equivalent(resolved, dicomDirPath, error))
        {
            OFLOG_WARN(DicomDataLogger(),
                       dicomDirPath << ": record referencing a DICOMDIR (" << resolved << ") skipped");
            recordRefused = true;
            continue;
        }

        const std::string folder = FolderOf(resolved);
        if (!current.empty() && folder != currentFolder)
        {
            groups.push_back(std::move(current));
            current.clear();
        }
        currentFolder = folder;
        current.push_back(resolved);
    }
    if (!current.empty())
        groups.push_back(std::move(current));
    if (groups.size() > groupsBefore)
        return true;
    // Records refused above said why; a DICOMDIR naming no image file at all says so once.
    if (!recordRefused)
        OFLOG_INFO(DicomDataLogger(), dicomDirPath << ": DICOMDIR names no image file");
    return false;
}

} // namespace QevDatapackage
