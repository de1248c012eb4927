/*
 * Asks the toolkit whether its dictionary is loaded and, only when it is not, probes the files it
 * would come from to tell the reason.
 */
#include "dcmtk/config/osconfig.h"

#include "dicomdata/loading/DataDictionary.h"

#include <cstdlib>
#include <exception>

#include <unistd.h>

#include "dcmtk/dcmdata/dcdict.h"

namespace QevDatapackage
{

namespace
{

// The files the toolkit reads its dictionary from: those DCMDICTPATH names, else its own.
std::vector<std::string> DictionaryFiles(bool& named)
{
    const char* variable = std::getenv(DCM_DICT_ENVIRONMENT_VARIABLE);
    named = variable && *variable;
    // A variable set but empty counts as not set, so the default path is split instead.
    const std::string list = named ? variable : DCM_DICT_DEFAULT_PATH;
    std::vector<std::string> files;
    std::string::size_type start = 0;
    for (;;)
    {
        const std::string::size_type end = list.find(ENVIRONMENT_PATH_SEPARATOR, start);
        // Empty entries are dropped: with ':' as separator, "a::b" gives a and b.
        const std::string file = list.substr(start, end == std::string::npos ? end : end - start);
        if (!file.empty())
            files.push_back(file);
        if (end == std::string::npos)
            return files;
        start = end + 1;
    }
}

} // namespace

bool LoadDataDictionary(DataDictionaryFailure& failure)
{
    // Set before each step that may throw, so the handler needs no memory to name a cause; it is
    // set on success too, so only the result tells.
    failure.cause = "the memory it needs could not be had";
    try
    {
        if (dcmDataDict.isDictionaryLoaded())
            return true;
        failure.cause = "none of its files can be read";
        // One readable file is enough to change the cause, while the unreadable ones are still
        // listed.
        for (const std::string& file : DictionaryFiles(failure.named))
            if (::access(file.c_str(), R_OK) != 0)
                failure.files.push_back(file);
            else
                failure.cause = "its files hold no dictionary";
    }
    catch (const std::exception&)
    {
        // The cause stays what was being done.
    }
    return false;
}

} // namespace QevDatapackage
