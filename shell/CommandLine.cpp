/*
 * Turns the process's arguments into an answer that tells the caller either to go on or to print a
 * text and end with a status. One pass sorts the arguments into help, version, test switches, Qt
 * options, paths and unknown options. Help and version return at once, while an unknown option is
 * only remembered and becomes an error after the loop. Nothing is printed here and the arguments
 * stay as they are; an answer left at its defaults means that the viewer runs.
 */
#include "shell/CommandLine.h"

#include <algorithm>
#include <iterator>

#include "shell/BuildRevision.h"

namespace
{
// Qt takes these from the command line itself (QGuiApplication, QApplication, its X11 platform);
// they pass untouched. Qt accepts them with one dash or two, and a value after a blank or '='.
const char* const kQtOptionsWithValue[] = {"platform",
                                           "platformpluginpath",
                                           "platformtheme",
                                           "plugin",
                                           "qwindowgeometry",
                                           "geometry",
                                           "qwindowicon",
                                           "icon",
                                           "qwindowtitle",
                                           "title",
                                           "session",
                                           "display",
                                           "name",
                                           "visual",
                                           "ncols",
                                           "style",
                                           "stylesheet"};
const char* const kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "cmap", "testability"};

// The options of the tests of the executable (CloseWhenReady).
const char* const kTestSwitches[] = {"--close-when-ready", "--close-while-scanning"};

// N is deduced from the array, so a table can grow without a count to keep in step. The whole
// string must match, case included: "Style" is not "style".
template <std::size_t N>
bool IsOneOf(const char* const (&names)[N], const std::string& name)
{
    return std::any_of(std::begin(names), std::end(names), [&name](const char* item) { return name == item; });
}

std::string ProgramName(const std::vector<std::string>& arguments)
{
    if (arguments.empty() || arguments.front().empty())
        return "kastorin";
    const std::string& path = arguments.front();
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so "/usr/bin/kastorin" and
    // "kastorin" both give "kastorin".
    return path.substr(path.find_last_of('/') + 1);
}
std::string Help()
{
    return "Usage: kastorin [OPTION]... [FOLDER | FILE | DICOMDIR]\n"
           "Shows the DICOM images of a folder and its subfolders, of a file or of a DICOMDIR, grouped by\n"
           "patient, study and series. Without a path, or with one that does not exist, it shows its start\n"
           "page. KASTORIN is not a medical product.\n"
           "\n"
           "  -h, --help                print this help and exit\n"
           "      --version             print the version and exit\n"
           "      --close-when-ready    for tests: once nothing is left to scan or load, print the status\n"
           "                            (\"status: Ready\") and a line per series (its UID and image count),\n"
           "                            then close the main window\n"
           "      --close-while-scanning\n"
           "                            for tests: close the main window half a second into the scan\n"
           "      --                    the next argument is the path, even when it begins with '-'\n"
           "\n"
           "Qt's own options are taken as Qt takes them: -platform NAME, -display DISPLAY, -style NAME,\n"
           "-stylesheet FILE, -geometry GEOMETRY, -reverse and the others Qt documents.\n"
           "\n"
           "Exit status: 0 when the viewer ends as usual; 1 when it cannot start; 2 for an unknown option,\n"
           "and under --close-when-ready or --close-while-scanning when the path does not exist.\n"
           "The log, KASTORIN.log, is written beside the executable, or in ~/.local/share/KASTORIN when\n"
           "that folder is not writable.\n";
}
} // namespace

CommandLineAnswer ReadCommandLine(const std::vector<std::string>& arguments)
{
    CommandLineAnswer answer;
    std::string unknown;
    for (std::size_t i = 1; i < arguments.size(); ++i)
    {
        const std::string& argument = arguments[i];
        if (argument == "--")
            break; // the path follows, whatever it begins with
        // A path, an empty argument and a lone "-" are no options. Past this line a character
        // follows the dash, which the choice between one dash and two relies on.
        if (argument.size() < 2 || argument[0] != '-')
            continue;
        if (argument == "--help" || argument == "-h")
        {
            answer.run = false;
            answer.out = Help();
            return answer; // wherever it stands, an unknown option before it too
        }
        if (argument == "--version")
        {
            answer.run = false;
            answer.out = std::string("KASTORIN ") + kBuildVersion + " (" + kBuildRevision + ")\n";
            return answer;
        }
        if (IsOneOf(kTestSwitches, argument))
            continue;
        // Both dash forms come down to one spelling: "--style=fusion" gives bare "style=fusion"
        // and name "style", while "-style" gives "style" for both.
        const std::string bare = argument.substr(argument[1] == '-' ? 2 : 1);
        const std::string name = bare.substr(0, bare.find('='));
        // Flags are compared with any '=' part still on, so "-sync" passes but "-sync=1" ends up
        // as unknown.
        if (IsOneOf(kQtFlags, bare))
            continue;
        if (IsOneOf(kQtOptionsWithValue, name))
        {
            // No '=' was cut off, so the next argument is the value and is skipped unread: in
            // "-title --help" the second word is a title. As the last argument, the option just
            // ends the loop.
            if (name == bare)
                ++i; // its value
            continue;
        }
        // The first unknown option is kept as it was typed, and the loop goes on because a later
        // --help or --version still wins.
        if (unknown.empty())
            unknown = argument;
    }
    if (!unknown.empty())
    {
        answer.run = false;
        answer.status = 2;
        const std::string program = ProgramName(arguments);
        answer.err =
            program + ": unknown option '" + unknown + "'\nTry '" + program + " --help' for more information.\n";
    }
    return answer;
}
