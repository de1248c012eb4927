#pragma once

#include <array>
#include <memory>

#include "cells/CommandIds.h"
#include "cells/ImageDataModel.h"

namespace QevDatapackage
{
class QevDicomImage3D;
}

/// Kind of 3D cell, for the display items a VolumeDataModel keeps per volume.
enum ViewKind : int
{
    ViewKindMPR = 1, ///< the MPR cells, layout indexes 0 to 8
    ViewKindVR = 2   ///< the volume-rendering cells, 9 to 11
};

/// The volumes of a 3D window: the primary volume, an optional fusion volume placed over it (for
/// example PET over CT), their windows and colour tables per kind of view and volume group, and the
/// blend ratio of the fused views. Never notifies by itself. UI thread only.
///
/// The fusion volume is registered into the primary's model space on a copy of its record (same
/// voxels, own model matrix): the volume its series caches, and that other windows may show, is
/// never changed.
class VolumeDataModel : public ImageDataModel
{
public:
    /// Volume groups of the 3D cells: one volume alone (0 the primary, 1 the second) or fused (2).
    static constexpr int kGroupPrimary = 0;
    static constexpr int kGroupSecond = 1;
    static constexpr int kGroupFused = 2;
    /// The table the fused views get by default (HotMetal).
    static constexpr int kFusedColorTableId = ID_COLOR_TABLE_HOT_METAL;

    /// What one kind of view shows of a volume.
    class StoredParam
    {
    public:
        class StoredItemParam
        {
        public:
            virtual ~StoredItemParam();
            /// Copies the 768 bytes; null frees the stored table.
            void SetTable(const unsigned char* table);
            const unsigned char* GetTable() const { return m_table ? m_table->data() : nullptr; }

            double width = 40.0;
            double center = 300.0;
            int colorTableId = -1;

        private:
            std::unique_ptr<std::array<unsigned char, 768>> m_table;
        };

        /// Four items with their defaults.
        StoredParam();

        /// Item 1 + (MPR ? 0 : 1) + (fused ? 2 : 0): 1 MPR alone, 2 VR alone, 3 MPR fused, 4 VR fused.
        std::shared_ptr<StoredItemParam> GetItem(int viewKind, int group) const;
        /// Items 1 to 4; empty for other numbers.
        std::shared_ptr<StoredItemParam> GetItemByNumber(int number) const;

        /// The volume as the window shows it (for a fusion volume: the registered copy) while the
        /// volume it was made from lives; empty otherwise.
        std::shared_ptr<QevDatapackage::QevDicomImage3D> GetVolume() const;
        /// True for the shown volume and for the volume it was made from, while that lives.
        bool Holds(const std::shared_ptr<QevDatapackage::QevDicomImage3D>& volume) const;

        /// The volume the record was made from (the series' own).
        std::weak_ptr<QevDatapackage::QevDicomImage3D> source;
        /// The registered copy of a fusion volume (it shares the voxels, so they stay as long as the
        /// record); empty for the primary.
        std::shared_ptr<QevDatapackage::QevDicomImage3D> registered;
        std::array<std::shared_ptr<StoredItemParam>, 4> items;
    };

    VolumeDataModel();
    ~VolumeDataModel() override;

    /// ViewKindVR for the cell indexes 9 to 11, ViewKindMPR for the others.
    static int ViewKindOf(int cellIndex);

    /// Blend ratio 0.5; both volumes and their items released.
    void Reset() override;
    /// Always 1.
    int GetImageCount() const override;
    /// The primary's fused MPR item, or its plain one when there is no fusion volume.
    bool SetColorTable(const unsigned char* table, int colorTableId) override;
    const unsigned char* GetColorTable() const override;
    /// The fused MPR item's id of the fusion volume when there is one, else of the primary.
    int GetColorTableId() const override;
    /// The primary's MPR views.
    bool SetWindow(const double& width, const double& center) override;
    bool GetWindow(double& width, double& center) const override;

    /// Makes the volume the primary with new items at its default window; the fusion volume stays.
    void SetPrimaryVolume(const std::shared_ptr<QevDatapackage::QevDicomImage3D>& volume);
    std::shared_ptr<QevDatapackage::QevDicomImage3D> GetPrimaryVolume() const;
    /// Registers a copy of the volume into the primary's model space and makes it the fusion volume,
    /// with the fused items in HotMetal; nothing without a live primary; empty releases the fusion.
    void SetFusionVolume(const std::shared_ptr<QevDatapackage::QevDicomImage3D>& volume);
    /// The registered copy; empty when none or its volume has gone.
    std::shared_ptr<QevDatapackage::QevDicomImage3D> GetFusionVolume() const;

    /// The record of the primary or the fusion volume (primary tried first); empty for others.
    std::shared_ptr<StoredParam> FindParam(const std::shared_ptr<QevDatapackage::QevDicomImage3D>& volume) const;

    /// Both items of that view kind (alone and fused); false for a volume the model does not hold.
    bool SetVolumeWindow(const std::shared_ptr<QevDatapackage::QevDicomImage3D>& volume, const double& width,
                         const double& center, int viewKind);
    /// The fused item's window of that view kind; false, outputs untouched, for an unknown volume.
    bool GetVolumeWindow(const std::shared_ptr<QevDatapackage::QevDicomImage3D>& volume, double& width,
                         double& center, int viewKind) const;
    /// False for an unknown volume, and for the primary's fused item while a fusion volume lives (the
    /// fused views take the fusion volume's table). A null table in a fused item means HotMetal.
    bool SetVolumeColorTable(const std::shared_ptr<QevDatapackage::QevDicomImage3D>& volume,
                             const unsigned char* table, int colorTableId, int viewKind, int group);
    const unsigned char* GetVolumeColorTable(const std::shared_ptr<QevDatapackage::QevDicomImage3D>& volume,
                                             int viewKind, int group) const;
    int GetVolumeColorTableId(const std::shared_ptr<QevDatapackage::QevDicomImage3D>& volume, int viewKind,
                              int group) const;

    /// Share of the primary volume in the fused views; written directly, and whoever writes it
    /// notifies ChangeBlendRatio.
    double BlendRatio = 0.5;

private:
    /// The item to use for (viewKind, group) of `param`: while there is no fusion volume the
    /// primary's plain item stands in for its fused one (and `group` becomes 0).
    std::shared_ptr<StoredParam::StoredItemParam> ResolveItem(const std::shared_ptr<StoredParam>& param, int viewKind,
                                                              int& group) const;
    bool HasLiveFusion() const;

    std::shared_ptr<StoredParam> m_primary;
    std::shared_ptr<StoredParam> m_fusion;
};
