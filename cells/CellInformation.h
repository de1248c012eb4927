#pragma once

/// A node of the cell layout tree. Its shares are parts of the parent's available width and height.
class CellInformation
{
public:
    CellInformation() = default;
    CellInformation(double widthShare, double heightShare) : m_widthShare(widthShare), m_heightShare(heightShare) {}
    virtual ~CellInformation() = default;

    /// 0 for a plain node, 1 for a container (LayoutCellInformation), 2 for a leaf (ControlCellInformation).
    virtual int GetType() const { return 0; }

    double GetWidthShare() const { return m_widthShare; }
    double GetHeightShare() const { return m_heightShare; }
    void SetWidthShare(double share) { m_widthShare = share; }
    void SetHeightShare(double share) { m_heightShare = share; }

private:
    double m_widthShare = 1.0;
    double m_heightShare = 1.0;
};
