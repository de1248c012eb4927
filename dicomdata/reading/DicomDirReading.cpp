// First: it brings the toolkit's configuration in.
#include "dicomdata/log/FileLines.h"

#include "dicomdata/log/CauseTally.h"
#include "dicomdata/reading/DicomFileReading.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcsequen.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <deque>
#include <filesystem>
#include <set>
#include <sstream>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QevDatapackage
{

namespace fs = std::filesystem;

namespace
{

const char kSeparator = '/';
// Links followed for one name at most, as the kernel does before it says ELOOP.
constexpr int kMaxLinks = 40;
// Folder entries read between two asks whether to stop.
constexpr std::size_t kEntriesPerStopCheck = 1024;

std::string FolderOf(const std::string& path)
{
    const std::string::size_type pos = path.find_last_of(kSeparator);
    return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

// File IDs are ASCII: the case of other bytes (and the locale) does not count.
std::string Folded(std::string name)
{
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return name;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b)
{
    return Folded(a) == Folded(b);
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

// The components of a path or a link's text, without the empty and "." ones, which name nothing.
std::vector<std::string> PathComponents(const std::string& path)
{
    std::vector<std::string> components;
    std::string::size_type start = 0;
    while (start <= path.size())
    {
        std::string::size_type end = path.find(kSeparator, start);
        if (end == std::string::npos)
            end = path.size();
        std::string component = path.substr(start, end - start);
        if (!component.empty() && component != ".")
            components.push_back(std::move(component));
        start = end + 1;
    }
    return components;
}

bool ReadLink(const std::string& path, std::string& target)
{
    std::vector<char> buffer(PATH_MAX);
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0 || static_cast<std::size_t>(length) >= buffer.size())
        return false;
    target.assign(buffer.data(), static_cast<std::size_t>(length));
    return true;
}

// What became of a record: taken, or why it gives no file; or that it chose among names that
// differ only in case.
enum class Refusal
{
    None,
    SeveralNames,
    NotBelow,
    NotFound,
    Outside,
    TooManyLinks,
    DicomDir,
    NamedBefore,
    Stopped,
};

// What one reading of a DICOMDIR sees below its folder. Nothing outside the folder is examined:
// a link's text says where it leads before anything there is looked at, so a link out is
// refused unfollowed. Each folder is listed at most once and each name looked up once, whatever
// the number of records and of links back into folders already seen.
class FileSet
{
public:
    // Kept for every name looked up: a few dozen bytes.
    struct Entry
    {
        Refusal refusal = Refusal::NotFound;
        bool several = false;      // the first in byte order of several names matching ignoring case
        bool dicomDirName = false; // its own name (links followed) is DICOMDIR
        mode_t mode = 0;           // links followed
        dev_t device = 0;
        ino_t inode = 0;
        std::size_t folder = 0; // the folder it is, when it is one
        std::string name;       // on disk, as the component matched it
    };

    // `root`: the canonical path of the DICOMDIR's folder; `given`: that folder as the DICOMDIR's
    // path names it, which may pass through links to it.
    FileSet(const fs::path& root, const fs::path& given, const StopRequest& stopRequested)
        : m_root(root.string() == "/" ? std::string() : root.string()),
          m_rootPaths{PathComponents(root.string())},
          m_stopRequested(stopRequested)
    {
        m_folders.emplace_back();
        m_folderIds.emplace(std::string(), 0);
        // Without "..", the given path leads where the canonical one does.
        std::vector<std::string> absolute = PathComponents(fs::absolute(given).string());
        if (std::find(absolute.begin(), absolute.end(), "..") == absolute.end() && absolute != m_rootPaths.front())
            m_rootPaths.push_back(std::move(absolute));
    }

    static constexpr std::size_t kRoot = 0;

    // The entry that the file ID's `component` names in `folder`: the exact name, else the one
    // that matches ignoring case (the first in byte order of several). Never another one, so
    // that the cost of an ID stays that of its components.
    const Entry& Lookup(std::size_t folder, const std::string& component)
    {
        std::string key = std::to_string(folder);
        key += kSeparator;
        key += component;
        const auto known = m_entries.find(key);
        if (known != m_entries.end())
            return known->second;
        Entry entry;
        entry.name = NameOnDisk(folder, component, entry.several);
        if (!entry.name.empty())
            Follow(folder, entry.name, entry);
        return m_entries.emplace(std::move(key), std::move(entry)).first->second;
    }

    bool Stopped()
    {
        if (!m_stopped && m_stopRequested && m_stopRequested())
            m_stopped = true;
        return m_stopped;
    }

private:
    struct Folder
    {
        std::string path; // below the root, links resolved; empty for the root
        bool listed = false;
        // Folded name -> the first name in byte order that folds to it, and whether there are more.
        std::unordered_map<std::string, std::pair<std::string, bool>> names;
    };

    std::string PathOf(const std::vector<std::string>& components) const
    {
        std::string path = m_root;
        for (const std::string& component : components)
            path += kSeparator + component;
        return path.empty() ? std::string(1, kSeparator) : path;
    }

    std::string PathOf(std::size_t folder) const
    {
        const std::string& below = m_folders[folder].path;
        return below.empty() ? (m_root.empty() ? std::string(1, kSeparator) : m_root) : m_root + kSeparator + below;
    }

    std::size_t FolderId(const std::vector<std::string>& components)
    {
        std::string below;
        for (const std::string& component : components)
            below += (below.empty() ? "" : std::string(1, kSeparator)) + component;
        const auto known = m_folderIds.emplace(below, m_folders.size());
        if (known.second)
        {
            m_folders.emplace_back();
            m_folders.back().path = std::move(below);
        }
        return known.first->second;
    }

    std::string NameOnDisk(std::size_t folder, const std::string& component, bool& several)
    {
        struct stat status;
        if (::lstat((PathOf(folder) + kSeparator + component).c_str(), &status) == 0)
            return component;
        const auto& names = Listing(folder);
        const auto match = names.find(Folded(component));
        if (match == names.end())
            return std::string();
        several = match->second.second;
        return match->second.first;
    }

    const std::unordered_map<std::string, std::pair<std::string, bool>>& Listing(std::size_t folder)
    {
        Folder& listed = m_folders[folder];
        if (listed.listed)
            return listed.names;
        listed.listed = true;
        // Closed before anything below is looked at: a deep ID keeps no folder open per level.
        DIR* stream = ::opendir(PathOf(folder).c_str());
        if (!stream)
            return listed.names;
        std::size_t read = 0;
        while (const dirent* entry = ::readdir(stream))
        {
            if (++read % kEntriesPerStopCheck == 0 && Stopped())
                break;
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            auto slot = listed.names.emplace(Folded(name), std::make_pair(name, false));
            if (slot.second)
                continue;
            std::pair<std::string, bool>& first = slot.first->second;
            first.second = true;
            if (name < first.first)
                first.first = name;
        }
        ::closedir(stream);
        return listed.names;
    }

    // Removes the root from the components of an absolute path; false when it does not begin there.
    // Judged by the text alone: whatever lies outside is not looked at to see where it leads.
    bool StripRoot(std::vector<std::string>& parts) const
    {
        for (const std::vector<std::string>& root : m_rootPaths)
            if (parts.size() >= root.size() && std::equal(root.begin(), root.end(), parts.begin()))
            {
                parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(root.size()));
                return true;
            }
        return false;
    }

    // Resolves `name` in `folder` as the kernel would, link by link, but only ever examines entries
    // of folders below the root: a link leading out ends the walk where its text says so.
    void Follow(std::size_t folder, const std::string& name, Entry& entry)
    {
        std::vector<std::string> at = PathComponents(m_folders[folder].path);
        std::deque<std::string> pending{name};
        int links = 0;
        struct stat found = {};
        bool statusOfAt = false;
        while (!pending.empty())
        {
            const std::string component = std::move(pending.front());
            pending.pop_front();
            if (component == "..")
            {
                if (at.empty())
                {
                    entry.refusal = Refusal::Outside;
                    return;
                }
                at.pop_back();
                statusOfAt = false;
                continue;
            }
            at.push_back(component);
            const std::string path = PathOf(at);
            struct stat status;
            if (::lstat(path.c_str(), &status) != 0)
                return;
            if (S_ISLNK(status.st_mode))
            {
                at.pop_back();
                std::string target;
                if (++links > kMaxLinks)
                {
                    entry.refusal = Refusal::TooManyLinks;
                    return;
                }
                if (!ReadLink(path, target) || target.empty())
                    return;
                std::vector<std::string> parts = PathComponents(target);
                if (target.front() == kSeparator)
                {
                    if (!StripRoot(parts))
                    {
                        entry.refusal = Refusal::Outside;
                        return;
                    }
                    at.clear();
                }
                pending.insert(pending.begin(), parts.begin(), parts.end());
                statusOfAt = false;
                continue;
            }
            if (!pending.empty() && !S_ISDIR(status.st_mode))
                return;
            found = status;
            statusOfAt = true;
        }
        // A link to a folder above (or "."): the folder itself, which lies below the root.
        if (!statusOfAt && ::stat(PathOf(at).c_str(), &found) != 0)
            return;
        entry.refusal = Refusal::None;
        entry.dicomDirName = !at.empty() && EqualsIgnoringCase(at.back(), "DICOMDIR");
        entry.mode = found.st_mode;
        entry.device = found.st_dev;
        entry.inode = found.st_ino;
        if (S_ISDIR(found.st_mode))
            entry.folder = FolderId(at);
    }

    const std::string m_root; // canonical; empty for "/"
    std::vector<std::vector<std::string>> m_rootPaths; // components of the canonical root, then of the given one
    const StopRequest& m_stopRequested;
    bool m_stopped = false;
    std::vector<Folder> m_folders;
    std::unordered_map<std::string, std::size_t> m_folderIds;
    std::unordered_map<std::string, Entry> m_entries; // by folder and component
};

struct Resolved
{
    Refusal refusal = Refusal::NotFound;
    std::string path;     // the DICOMDIR's folder as given, then the names on disk
    bool several = false; // a component chose among several names matching ignoring case
    dev_t device = 0;
    ino_t inode = 0;
};

Resolved Resolve(FileSet& files, const std::string& dicomDirFolder, const std::vector<std::string>& components,
                 const struct stat* dicomDir)
{
    Resolved resolved;
    resolved.path = dicomDirFolder;
    std::size_t folder = FileSet::kRoot;
    for (std::size_t i = 0; i < components.size(); ++i)
    {
        if (files.Stopped())
        {
            resolved.refusal = Refusal::Stopped;
            return resolved;
        }
        const FileSet::Entry& entry = files.Lookup(folder, components[i]);
        resolved.several = resolved.several || entry.several;
        if (entry.refusal != Refusal::None)
        {
            resolved.refusal = files.Stopped() ? Refusal::Stopped : entry.refusal;
            return resolved;
        }
        const bool last = i + 1 == components.size();
        if (last ? !S_ISREG(entry.mode) : !S_ISDIR(entry.mode))
            return resolved;
        resolved.path += entry.name;
        if (!last)
        {
            resolved.path += kSeparator;
            folder = entry.folder;
            continue;
        }
        resolved.device = entry.device;
        resolved.inode = entry.inode;
        // A record that leads back to a DICOMDIR would expand it again and again.
        const bool itself = dicomDir && dicomDir->st_dev == resolved.device && dicomDir->st_ino == resolved.inode;
        resolved.refusal = itself || entry.dicomDirName || EqualsIgnoringCase(entry.name, "DICOMDIR")
                               ? Refusal::DicomDir
                               : Refusal::None;
    }
    return resolved;
}

// Records of one kind, said in one line once the DICOMDIR has been read: a media of 100,000
// broken records is worth a few lines, not 100,000.
class RecordTally
{
public:
    void Add(Refusal refusal, const std::string& id) { m_tally.Add(refusal, id); }

    // Skipped for a reason other than a file named before.
    bool AnyRefused() const
    {
        return std::any_of(m_tally.Causes().begin(), m_tally.Causes().end(), [](const Tally::Cause& kind) {
            return kind.key != Refusal::SeveralNames && kind.key != Refusal::NamedBefore;
        });
    }

    // The file IDs come last, after "file IDs: ", each marked as a path. A scan of many DICOMDIRs
    // counts their lines by cause too.
    void Log(const std::string& dicomDirPath) const
    {
        for (const Tally::Cause& kind : m_tally.Causes())
        {
            const bool several = kind.key == Refusal::SeveralNames;
            const std::string cause = several ? "DICOMDIR records matched several names ignoring case"
                                              : std::string("DICOMDIR records skipped (") + Why(kind.key) + ")";
            std::ostringstream text;
            text << ": " << kind.count << (kind.count == 1 ? " record " : " records ")
                 << (several ? "matched several names ignoring case, the first in byte order taken"
                             : std::string("skipped (") + Why(kind.key) + ")")
                 << "; file IDs: " << Tally::Names(kind);
            if (kind.key == Refusal::NamedBefore)
                LOG_FILE_LINE(INFO, dicomDirPath, cause, text.str());
            else
                LOG_FILE_LINE(WARN, dicomDirPath, cause, text.str());
        }
    }

private:
    using Tally = CauseTally<Refusal>;

    static const char* Why(Refusal refusal)
    {
        switch (refusal)
        {
        case Refusal::NotBelow:
            return "the file ID is not a path below the DICOMDIR's folder";
        case Refusal::Outside:
            return "the file leads outside the DICOMDIR's folder";
        case Refusal::TooManyLinks:
            return "the file lies behind too many links";
        case Refusal::DicomDir:
            return "the record names a DICOMDIR";
        case Refusal::NamedBefore:
            return "the file is named by an earlier record";
        default:
            return "the file is not found";
        }
    }

    Tally m_tally;
};

} // namespace

bool ReadDicomDir(const std::string& dicomDirPath, const std::shared_ptr<DcmDataset>& dataset, DicomFileGroups& groups,
                  const StopRequest& stopRequested)
{
    if (!dataset)
        return false;
    DcmSequenceOfItems* records = nullptr;
    if (dataset->findAndGetSequence(DCM_DirectoryRecordSequence, records).bad() || !records || records->card() == 0)
    {
        LOG_FILE_LINE(INFO, dicomDirPath, "DICOMDIR names no image file");
        return false;
    }
    // File IDs are relative to the root of the file-set, the DICOMDIR's own folder, and to
    // nothing else: a file beside the media or in the working folder is another patient's.
    const std::string dicomDirFolder = FolderOf(dicomDirPath);
    std::error_code error;
    const fs::path root = fs::canonical(dicomDirFolder.empty() ? fs::path(".") : fs::path(dicomDirFolder), error);
    if (error)
    {
        LOG_FILE_LINE(WARN, dicomDirPath, "its folder cannot be examined",
                      ": its folder cannot be examined (" + error.message() + ")");
        return false;
    }
    struct stat dicomDir;
    const bool dicomDirKnown = ::stat(dicomDirPath.c_str(), &dicomDir) == 0;

    FileSet files(root, dicomDirFolder.empty() ? fs::path(".") : fs::path(dicomDirFolder), stopRequested);
    RecordTally tally;
    // The same file named again (through another case or a link too) is loaded once, where first named.
    std::set<std::pair<dev_t, ino_t>> named;
    DicomFileGroups found;
    std::vector<std::string> current;
    std::string currentFolder;
    // Walked from item to item: getItem(i) counts from the first item each time.
    for (DcmObject* item = records->nextInContainer(nullptr); item; item = records->nextInContainer(item))
    {
        if (files.Stopped())
            return false;
        auto* record = dynamic_cast<DcmItem*>(item);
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
            tally.Add(Refusal::NotBelow, fileId);
            continue;
        }
        const Resolved resolved = Resolve(files, dicomDirFolder, components, dicomDirKnown ? &dicomDir : nullptr);
        if (resolved.refusal == Refusal::Stopped)
            return false;
        if (resolved.several)
        {
            std::string taken = resolved.path.substr(dicomDirFolder.size());
            if (!taken.empty() && taken.back() == kSeparator)
                taken.pop_back();
            tally.Add(Refusal::SeveralNames, fileId + " as " + taken);
        }
        if (resolved.refusal != Refusal::None)
        {
            tally.Add(resolved.refusal, fileId);
            continue;
        }
        if (!named.emplace(resolved.device, resolved.inode).second)
        {
            tally.Add(Refusal::NamedBefore, fileId);
            continue;
        }

        const std::string folder = FolderOf(resolved.path);
        if (!current.empty() && folder != currentFolder)
        {
            found.push_back(std::move(current));
            current.clear();
        }
        currentFolder = folder;
        current.push_back(resolved.path);
    }
    if (!current.empty())
        found.push_back(std::move(current));
    tally.Log(dicomDirPath);
    if (!found.empty())
    {
        groups.insert(groups.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        return true;
    }
    // Records refused above said why; a DICOMDIR naming no image file at all says so once.
    if (!tally.AnyRefused())
        LOG_FILE_LINE(INFO, dicomDirPath, "DICOMDIR names no image file");
    return false;
}

} // namespace QevDatapackage
