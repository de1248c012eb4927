#pragma once

/// The viewer keeps nothing between runs, yet Qt's own dialogs keep their state through QSettings
/// (the file dialog its history and last folder, often named after a patient, in the user's
/// QtProject.conf). This points the user's settings files at a folder that cannot be made, so that
/// they read nothing and writing them fails quietly. For the whole process; call it before a
/// dialog opens. On Windows the file dialog's settings go to the registry, which this leaves alone.
void KeepNoSettings();
