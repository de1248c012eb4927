/*
 * Works out folder paths from the running process, Qt's standard locations and checks on the file
 * system. OutputFolder ties the others together: it offers the executable's folder and the user
 * data folder to ChooseWritableFolder, which takes the first that passes IsWritableFolder. Nothing
 * is cached, so the answer can change between calls. The path functions report failure as an empty
 * string.
 */
#include "shell/ApplicationFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QString>

#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace
{
std::string WithoutTrailingSlash(std::string path)
{
    // The size test keeps the root: "/" stays "/", while "/a//" becomes "/a".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Creates the folder (and its parents) when missing; empty when that fails.
std::string MadeFolder(const QString& folder)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return std::string();
    return WithoutTrailingSlash(folder.toStdString());
}
} // namespace

std::string ApplicationFolders::ExecutableFolder()
{
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && exe.has_parent_path())
        return WithoutTrailingSlash(exe.parent_path().string());
    // applicationDirPath needs an application object, so a call made before there is one gets the
    // empty string instead.
    if (QCoreApplication::instance())
        return WithoutTrailingSlash(QCoreApplication::applicationDirPath().toStdString());
    return std::string();
}

std::string ApplicationFolders::UserDataFolder()
{
    return WithoutTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation).toStdString());
}

std::string ApplicationFolders::DocumentFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty())
        return std::string();
    const std::string folder = MadeFolder(cache + "/documents");
    if (folder.empty())
        return folder;
    // Nobody else may plant or swap the documents we open.
    std::error_code error;
    // Replacing the mode also narrows a folder that was already there with wider rights. If that
    // fails, the caller gets no folder at all rather than one that others may enter.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                 error);
    return error ? std::string() : folder;
}

bool ApplicationFolders::IsWritableFolder(const std::string& folder)
{
    std::error_code error;
    // Creating a file takes both write and search permission on the folder, hence both flags.
    return !folder.empty() && std::filesystem::is_directory(folder, error) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string ApplicationFolders::ChooseWritableFolder(const std::string& preferred, const std::string& fallback)
{
    if (IsWritableFolder(preferred))
        return WithoutTrailingSlash(preferred);
    if (fallback.empty())
        return std::string();
    std::error_code error;
    // The error is not looked at, because the check on the next line decides: a folder that could
    // not be made is not writable either.
    std::filesystem::create_directories(fallback, error);
    return IsWritableFolder(fallback) ? WithoutTrailingSlash(fallback) : std::string();
}

std::string ApplicationFolders::OutputFolder()
{
    return ChooseWritableFolder(ExecutableFolder(), UserDataFolder());
}
