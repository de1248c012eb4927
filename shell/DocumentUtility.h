#pragma once

#include <string>

#include "cells/CommandIds.h"

class QWidget;

/// The two documents the viewer carries: help (IDR_HELP_DOCUMENT) and the licence agreement
/// (IDR_LICENSE_AGREEMENT), both HTML, opened with the desktop's viewer.
///
/// A copy in the current folder wins. Otherwise the document is written from the resource into the
/// user's own document folder (see ApplicationFolders) on every request, atomically; a document
/// whose write failed is never opened, so no stale or planted file is shown in its place.
class DocumentUtility
{
public:
    enum Document
    {
        Help,
        LicenseAgreement
    };

    static std::string FileName(Document document);
    static int ResourceId(Document document);
    /// "KASTORIN help file does not exist" or "KASTORIN lisence agreement file does not exist".
    static std::string MissingMessage(Document document);
    /// "No browser could be started to show " and the document's path.
    static std::string NoBrowserMessage(const std::string& path);

    /// Writes resource ":/doc/<id>.html" to `folder`/`name` through a temporary file that replaces
    /// the target only when complete. On success `name` becomes the full path and the result is
    /// true; on any failure `name` is unchanged and false comes back.
    static bool ReleaseToFolder(int resourceId, const std::string& folder, std::string& name);
    /// ReleaseToFolder into the user's document folder.
    static bool ReleaseToTempFolder(int resourceId, std::string& name);

    /// The path to open: `currentFolder`/file name when that file exists, else the fresh copy in
    /// `documentFolder`; empty when neither is to be had.
    static std::string LocateDocument(Document document, const std::string& currentFolder,
                                      const std::string& documentFolder);

    /// Locates the document (current folder, user's document folder) and asks the desktop to
    /// open it; when there is none, shows the missing-document message over `parent`, and when
    /// the desktop cannot open it, the no-browser message naming the file. True when it was
    /// handed to the desktop.
    static bool OpenDocument(Document document, QWidget* parent);
};
