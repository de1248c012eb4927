#pragma once

/// Turns wheel deltas (1/8 degree, 120 per notch of a classic wheel) into whole notches. Touchpads
/// and high-resolution wheels send many small deltas; without this each of them would page nothing.
class WheelAccumulator
{
public:
    static constexpr int kNotch = 120;

    /// Adds a delta and returns the part of the sum that makes whole notches (a multiple of 120 with
    /// the delta's sign, 0 when no notch is complete yet); the rest is kept for the next call. A turn
    /// in the other direction first drops what was kept.
    int Add(int delta);
    /// Forgets what was kept.
    void Reset() { m_rest = 0; }
    int GetRest() const { return m_rest; }

private:
    int m_rest = 0; // always within (-120, 120)
};
