#pragma once

/// What the viewer was built from, for crash reports: the project's version and the source
/// revision (the commit's short hash, "-dirty" when tracked files differed from it, "unknown"
/// outside a git checkout). The definitions are generated at every build by
/// cmake/BuildRevision.cmake; only that one small file is rewritten, and only when its text changes.
extern const char kBuildVersion[];
extern const char kBuildRevision[];
