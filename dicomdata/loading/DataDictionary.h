#pragma once

#include <string>
#include <vector>

namespace QevDatapackage
{

/// Why the toolkit's data dictionary is not loaded.
struct DataDictionaryFailure
{
    const char* cause = "";         ///< a literal: said even when no memory can be had
    bool named = false;             ///< the files are those DCMDICTPATH names, not the toolkit's own
    std::vector<std::string> files; ///< those that cannot be read
};

/// Makes the toolkit's data dictionary now. The toolkit makes it at the first look-up of a tag, on
/// whatever thread that is: on a reading thread that found no memory the making failed, and was
/// made again at every look-up after (39,000 allocations and a tenth of a second each time), a
/// scan spinning for good. Call on the main thread at start-up, before any worker thread; later
/// calls only answer. False, with `failure` filled, when the dictionary is not loaded.
bool LoadDataDictionary(DataDictionaryFailure& failure);

} // namespace QevDatapackage
