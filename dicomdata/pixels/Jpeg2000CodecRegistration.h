#pragma once

namespace QevDatapackage {

/// Registers the JPEG 2000 decoder (and the unused encoders) with the DICOM toolkit's codec list.
/// Called once per process by the loader, after the toolkit's own codecs and before its threads
/// start. True when the JPEG 2000 engine was initialised and the codecs are registered.
bool RegisterJpeg2000Codecs();
/// Undoes RegisterJpeg2000Codecs at process exit; nothing when it registered nothing.
void CleanupJpeg2000Codecs();

} // namespace QevDatapackage
