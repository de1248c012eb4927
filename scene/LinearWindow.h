#pragma once

namespace VornDicomScene
{

/// The DICOM linear window, prepared once from a stored centre and width and applied per value.
struct LinearWindow
{
    double slope = 1.0;
    double intercept = 0.0;
    double low = 0.0;
    double high = 0.0;
    /// Grey falls as the stored value rises (a negative rescale slope): 255 below low, 0 at or
    /// above high, the line in between. Otherwise 0 at or below low, 255 above high.
    bool falling = false;

    /// Derives slope, intercept and the band (low, high] from a window in stored units. A width
    /// within 1e-5 of 1 gets slope 255 through the middle of the range at the centre.
    static LinearWindow FromStored(double storedCenter, double storedWidth);
    /// The window (width, centre) of rescaled values, on stored values s (shown as s * slope +
    /// intercept), for either sign of the slope: a rescaled value gets the same palette index as
    /// the DICOM window gives it (a width below 1 taken exactly, see WindowToStoredUnits). A slope
    /// of (nearly) zero or not finite counts as 1.
    static LinearWindow FromRescaled(double width, double center, double rescaleSlope, double rescaleIntercept);

    /// Palette index of a (possibly fractional) stored value, rounded first as ApplyLinearWindow does.
    unsigned char Apply(double value) const;
};

/// Palette index of a (possibly fractional) stored value: 0 at or below the band, 255 above it,
/// the line in between, clamped to 0..255 (a non-finite window gives 0 inside its band).
unsigned char ApplyLinearWindow(double value, double slope, double intercept, double low, double high);

/// ApplyLinearWindow with the parameters of a stored window.
unsigned char ValueToPaletteIndex(double value, double storedWidth, double storedCenter);

/// Converts a window in rescaled (modality) units to the stored window that the kernels take, such
/// that the kernels' window on a stored value s equals the DICOM window on s * slope + intercept:
/// width (W - 1) / slope + 1 and centre (C - 0.5 - intercept) / slope + 0.5 (with slope 1 simply
/// W and C - intercept). A width between 0 and 1, which the DICOM linear function cannot take (a
/// dose in Gy, say), is taken exactly: width W / slope + 1 and centre (C - intercept) / slope + 0.5,
/// so that the band C - W / 2 .. C + W / 2 spans the grey scale. A slope of (nearly) zero, as in a
/// malformed file, counts as 1. A negative
/// slope turns the window round, which a stored width and centre cannot say: scenes build their
/// window with LinearWindow::FromRescaled.
void WindowToStoredUnits(double width, double center, double rescaleSlope, double rescaleIntercept, double& storedWidth,
                         double& storedCenter);

/// floor(value + 0.5) without a library call; exact for every double.
double RoundHalfUp(double value);

} // namespace VornDicomScene
