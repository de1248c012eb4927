#pragma once

/// Makes the OpenMP threads of this process sleep while they wait instead of spinning, by
/// starting the process again with OMP_WAIT_POLICY=PASSIVE when the variable is not set (the
/// runtime reads it once, before main). Spinning workers hold cores that the loading, render and
/// UI threads and every other program need: on a busy machine a loading command's threads waited
/// for each other up to two and a half times as long, and the volume kernels ten times. A policy
/// the user set is kept. Returns only when nothing had to be done or the restart failed.
/// Call first thing in main, with main's own argument vector.
void UsePassiveOpenMPWaits(char** argv);
