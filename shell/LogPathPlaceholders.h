#pragma once

#include <string>

/// A log line as a crash report shows it: every path marked in it (foundation/LogPath.h) replaced
/// by "<path HASH.ext>", keeping only a known file extension and a short hash of the whole path;
/// the rest of the line stays as it is. The hash is keyed afresh in every process, so it tells the
/// paths of one report apart without saying anything of their names.
std::string WithPathPlaceholders(const std::string& line);
