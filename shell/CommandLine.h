#pragma once

#include <string>
#include <vector>

/// The viewer's command line as it is read before Qt starts (Qt needs a display): `--help` and
/// `--version` are answered there, and an option neither the viewer nor Qt knows is refused.
struct CommandLineAnswer
{
    /// False: end the process with `status` once `out` and `err` are printed.
    bool run = true;
    int status = 0;
    std::string out; ///< for standard output
    std::string err; ///< for standard error
};

/// `arguments` as main() has them, the program's name first.
CommandLineAnswer ReadCommandLine(const std::vector<std::string>& arguments);
