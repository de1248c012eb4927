#pragma once

#include <string>

/// Where the viewer writes its files: the log and crash reports go next to the executable when
/// that folder is writable, else to the user's data folder; extracted documents go to a folder of
/// the user's own. Paths are UTF-8 and end without a slash.
class ApplicationFolders
{
public:
    /// The folder of the running executable (/proc/self/exe); the application folder when that
    /// cannot be read; empty when neither is known.
    static std::string ExecutableFolder();
    /// The per-user data folder (not created here); empty when unknown.
    static std::string UserDataFolder();
    /// The per-user folder for extracted documents (created, readable by the user alone); empty
    /// when it cannot be made.
    static std::string DocumentFolder();

    /// Whether files can be created in `folder` (which must exist).
    static bool IsWritableFolder(const std::string& folder);
    /// `preferred` when it is writable, else `fallback` (created when missing) when that is
    /// writable, else empty.
    static std::string ChooseWritableFolder(const std::string& preferred, const std::string& fallback);
    /// The folder for the log and crash reports: the executable's folder, else the user data folder.
    static std::string OutputFolder();
};
