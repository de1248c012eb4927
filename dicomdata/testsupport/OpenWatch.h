#pragma once

#include <map>
#include <string>
#include <vector>

namespace KastorinTest
{

/// Sees every open of a file, through any path or link, and every listing of a folder in the
/// folders it watches (not below them), by any process: inotify, which needs no tracing.
class OpenWatch
{
public:
    OpenWatch();
    ~OpenWatch();
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool Watch(const std::string& folder);
    /// What was opened since the previous call, as "folder/name", or "folder/" for a watched
    /// folder itself.
    std::vector<std::string> Opened();

private:
    int m_fd;
    std::map<int, std::string> m_folders;
};

} // namespace KastorinTest
