#pragma once

// Ids of the window messages the viewer posts between its threads and windows.
// The values keep the WM_USER-based numbering so logs and tables read the same everywhere.

constexpr unsigned int WM_USER = 0x0400;

constexpr unsigned int WM_CELL_REDRAW = WM_USER + 8;        ///< render thread -> cell window; no payload
constexpr unsigned int WM_SCANNING_FOLDER = WM_USER + 9;    ///< scan thread -> main frame; ScanningFolderPayload
constexpr unsigned int WM_SCANNED_FOLDER = WM_USER + 10;    ///< scan thread -> main frame; no payload
constexpr unsigned int WM_PRELOADING_FILES = WM_USER + 11;  ///< loading thread -> main frame; PreLoadingPayload
constexpr unsigned int WM_PRELOADED_FILES = WM_USER + 12;   ///< loading thread -> main frame; PreLoadedPayload
constexpr unsigned int WM_LOADING_IMAGES = WM_USER + 13;    ///< loading thread -> main frame; LoadingPayload
constexpr unsigned int WM_LOADED_IMAGES = WM_USER + 14;     ///< loading thread -> main frame; LoadedPayload
constexpr unsigned int WM_SERIES_SELECTED = WM_USER + 15;   ///< series panel -> navigation pane / main frame
constexpr unsigned int WM_SCROLLBAR_CHANGED = WM_USER + 16; ///< scroll bar -> its parent window
