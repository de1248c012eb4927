#pragma once

#include <string>

/// A log message as a crash report shows it: every path in it (the folders and files of the
/// user's data, whose names are often patients' names) replaced by "<path HASH.ext>", keeping only
/// a known file extension and a short hash of the whole path. The hash is keyed afresh in every
/// process, so it tells the paths of one report apart without saying anything of their names.
/// Found are: a message that starts with a path before ": " (as the readers' lines do); paths that
/// start with "/", "./", "../" or "~/"; words with a backslash, the file IDs after "referenced
/// file" and the list of them after "file IDs: " (DICOMDIR records); a path in parentheses, brackets or quotes runs to its closer, any
/// other to ": ", "; ", " is ", " leads ", " not found" or the end, spaces and all.
std::string WithPathPlaceholders(const std::string& message);
