/*
 * Finds or creates the HTML file of a built-in document and hands it to the desktop. OpenDocument
 * asks LocateDocument for a path, which prefers a copy in the current folder and otherwise has
 * ReleaseToFolder write the embedded resource out. An empty path means there is nothing to open
 * and selects the message shown to the user.
 */
#include "shell/DocumentUtility.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QResource>
#include <QSaveFile>
#include <QString>
#include <QUrl>

#include "foundation/LogPath.h"
#include "shell/ApplicationFolders.h"
#include "shell/ShellLogger.h"
#include "shell/StringTable.h"

#include <filesystem>
#include <system_error>

// Anything other than Help is treated as the licence agreement, here and in ResourceId and
// MissingMessage, so a new Document value needs a branch in all three.
std::string DocumentUtility::FileName(Document document)
{
    return document == Help ? "KASTORIN.html" : "LicenseAgreement.html";
}

int DocumentUtility::ResourceId(Document document)
{
    return document == Help ? IDR_HELP_DOCUMENT : IDR_LICENSE_AGREEMENT;
}

std::string DocumentUtility::MissingMessage(Document document)
{
    return StringTable::Load(document == Help ? StringTable::kHelpMissing : StringTable::kAgreementMissing)
        .toStdString();
}

// `name` goes in as a bare file name and comes out as a full path, so reset it before using the
// same variable for another call.
bool DocumentUtility::ReleaseToFolder(int resourceId, const std::string& folder, std::string& name)
{
    QResource resource(QString(":/doc/%1.html").arg(resourceId));
    if (!resource.isValid() || resource.size() == 0 || folder.empty())
        return false;
    const QByteArray bytes = resource.uncompressedData();
    const std::string path = (std::filesystem::path(folder) / name).string();

    QSaveFile file(QString::fromStdString(path));
    // The order matters: commit runs only after a full-length write, and a QSaveFile destroyed
    // without commit discards its temporary file and leaves the existing target untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    {
        OFLOG_INFO(ShellLogger(), "ReleaseToTempFolder: cannot write " << LogPath(path));
        return false;
    }
    name = path;
    return true;
}

bool DocumentUtility::ReleaseToTempFolder(int resourceId, std::string& name)
{
    return ReleaseToFolder(resourceId, ApplicationFolders::DocumentFolder(), name);
}

std::string DocumentUtility::LocateDocument(Document document, const std::string& currentFolder,
                                            const std::string& documentFolder)
{
    std::error_code error;
    const std::filesystem::path local = std::filesystem::path(currentFolder) / FileName(document);
    // An empty folder would leave a bare relative name that resolves against the working
    // directory, hence the check. The error_code overload reports a failed lookup as false instead
    // of throwing.
    if (!currentFolder.empty() && std::filesystem::is_regular_file(local, error))
        return local.string();
    std::string name = FileName(document);
    if (!ReleaseToFolder(ResourceId(document), documentFolder, name))
        return std::string();
    return name;
}

std::string DocumentUtility::NoBrowserMessage(const std::string& path)
{
    return "No browser could be started to show " + path;
}

bool DocumentUtility::OpenDocument(Document document, QWidget* parent)
{
    const std::string path =
        LocateDocument(document, QDir::currentPath().toStdString(), ApplicationFolders::DocumentFolder());
    if (!path.empty() && QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path))))
        return true;
    // A path that is not empty here means the file exists but openUrl refused it, so the message
    // names the file for the user to open by hand.
    const std::string message = path.empty() ? MissingMessage(document) : NoBrowserMessage(path);
    QMessageBox::information(parent, StringTable::Load(StringTable::kTitle), QString::fromStdString(message),
                             QMessageBox::Ok);
    return false;
}
