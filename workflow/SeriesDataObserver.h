#pragma once

#include <memory>

#include "workflow/CellObserver.h"

class SeriesDataModel;

/// Applies a cascade window's SeriesDataModel to its cells (code: ModelChange bits): the series,
/// consecutive images from the first visible index (cell k shows image first + k), the window,
/// colour table, pan, zoom and orientation, each only where the cell differs; changed cells are
/// rendered unless ChangeNoRefresh is set. UI thread only.
class SeriesDataObserver : public CellObserver
{
public:
    SeriesDataObserver();
    ~SeriesDataObserver() override;

    void Update(int changes) override;

    /// Kept weakly.
    void SetSeriesDataModel(const std::shared_ptr<SeriesDataModel>& model);
    std::shared_ptr<SeriesDataModel> GetSeriesDataModel() const { return m_model.lock(); }

private:
    std::weak_ptr<SeriesDataModel> m_model;
};
