#pragma once

#include <string>

/// What the viewer's process does before its window, in main and in the children of the
/// benchmarks, which time the process users start and so must be set up as it is:
/// - its OpenMP threads sleep while they wait (UsePassiveOpenMPWaits: the process may start again),
/// - what the C library reserves beside what it uses is bounded (BoundProcessReservations: the
///   stacks of the threads to come, and the malloc heaps where a limit counts them),
/// - a limit of address space that leaves too little to show the windows ends the start, said on
///   standard error (false),
/// - the toolkit's data dictionary is made, on this thread before any other; should it fail, the
///   application's start says why and ends.
/// Call first thing, before any thread is made, with main's own argument vector.
bool StartViewerProcess(char** argv);

/// What main does once Qt's application object is made: it names the application, and has numbers
/// read and written with '.' whatever the user's locale (Qt switched the C locale to it).
void StartViewerApplication();

/// The settings the two above make, read from this process as it runs now: the OpenMP wait
/// policy, the stack of the threads to come, the malloc heaps, the calling thread's priority, the
/// decimal point and the limits of address space and data. One line, for the log.
std::string ViewerProcessSettings();
