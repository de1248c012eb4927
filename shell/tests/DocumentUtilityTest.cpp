/*
 * Checks where the help and the licence agreement are taken from and how they are opened. A copy
 * in the current folder wins; otherwise the text built into the program is written to the
 * documents folder and that file is used. The first tests pass both folders to LocateDocument,
 * while OpenDocument takes none, so its tests change the process's current folder and environment
 * and put them back. The desktop is replaced by UrlRecorder in one test and is out of reach on the
 * offscreen platform in the other.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QObject>
#include <QResource>
#include <QTimer>
#include <QUrl>

#include "dicomdata/testsupport/TemporaryFolder.h"
#include "shell/ApplicationFolders.h"
#include "shell/DocumentUtility.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
// Reads in binary mode, so that the comparison with the built-in text is byte for byte. A file
// that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string ResourceText(int id)
{
    QResource resource(QString(":/doc/%1.html").arg(id));
    // Unpacks the data if the resource compiler compressed it, so the result can be compared with
    // the file written out.
    const QByteArray bytes = resource.uncompressedData();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}
} // namespace

// QDesktopServices calls its handler's slot by name, which needs Qt's meta-object; for a class
// defined in a .cpp file, that is why the .moc file is included at the end.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void Open(const QUrl& url) { urls.push_back(url); }
};

TEST(DocumentUtilityTest, BothDocumentsAreCarried)
{
    for (const DocumentUtility::Document document : {DocumentUtility::Help, DocumentUtility::LicenseAgreement})
    {
        const std::string text = ResourceText(DocumentUtility::ResourceId(document));
        EXPECT_NE(text.find("not a medical product"), std::string::npos) << DocumentUtility::FileName(document);
    }
}

TEST(DocumentUtilityTest, CopyInTheCurrentFolderWinsAndNothingIsWritten)
{
    KastorinTest::TemporaryFolder current;
    KastorinTest::TemporaryFolder documents;
    const std::string local = current.File("KASTORIN.html");
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // document is looked up.
    std::ofstream(local) << "local help";

    EXPECT_EQ(DocumentUtility::LocateDocument(DocumentUtility::Help, current.Path(), documents.Path()), local);
    EXPECT_TRUE(std::filesystem::is_empty(documents.Path()));
}

TEST(DocumentUtilityTest, MissingLocalCopyIsWrittenAfreshOnEveryRequest)
{
    KastorinTest::TemporaryFolder current;
    KastorinTest::TemporaryFolder documents;
    // The name is appended without a separator, so Path() has to end with one.
    const std::string expected = documents.Path() + "LicenseAgreement.html";

    EXPECT_EQ(DocumentUtility::LocateDocument(DocumentUtility::LicenseAgreement, current.Path(), documents.Path()),
              expected);
    EXPECT_EQ(ReadFile(expected), ResourceText(240));

    // The second request must bring back the built-in text, which shows that a file already in the
    // documents folder is replaced and not reused.
    std::ofstream(expected) << "tampered";
    EXPECT_EQ(DocumentUtility::LocateDocument(DocumentUtility::LicenseAgreement, current.Path(), documents.Path()),
              expected);
    EXPECT_EQ(ReadFile(expected), ResourceText(240));
}

TEST(DocumentUtilityTest, FailedWriteIsNeverOpened)
{
    KastorinTest::TemporaryFolder current;
    KastorinTest::TemporaryFolder documents;
    // Something planted where the document goes that cannot be replaced.
    std::filesystem::create_directories(documents.Path() + "KASTORIN.html/planted");
    // A directory that is not empty holds the document's name, so no file can be written there,
    // and the answer is an empty path.
    EXPECT_EQ(DocumentUtility::LocateDocument(DocumentUtility::Help, current.Path(), documents.Path()), "");

    // A folder that cannot exist.
    const std::string aFile = documents.File("plain");
    std::ofstream(aFile) << "x";
    std::string name = "KASTORIN.html";
    // The target folder is a regular file here, and below the resource number is 999. Both calls
    // must report failure and leave the name they were given unchanged.
    EXPECT_FALSE(DocumentUtility::ReleaseToFolder(239, aFile, name));
    EXPECT_EQ(name, "KASTORIN.html");
    EXPECT_FALSE(DocumentUtility::ReleaseToFolder(999, documents.Path(), name));
    EXPECT_EQ(name, "KASTORIN.html");
}

TEST(DocumentUtilityTest, OpenHandsTheLocalCopyToTheDesktop)
{
    KastorinTest::TemporaryFolder current;
    const std::string local = current.File("LicenseAgreement.html");
    std::ofstream(local) << "local agreement";
    // The current folder belongs to the whole process, so it is kept here and restored for the
    // tests that follow.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(current.Path())));

    UrlRecorder recorder;
    QDesktopServices::setUrlHandler("file", &recorder, "Open");
    const bool opened = DocumentUtility::OpenDocument(DocumentUtility::LicenseAgreement, nullptr);
    // Removed before the recorder goes out of scope, since Qt would otherwise still hold a handler
    // that no longer exists.
    QDesktopServices::unsetUrlHandler("file");
    QDir::setCurrent(previous);

    EXPECT_TRUE(opened);
    ASSERT_EQ(recorder.urls.size(), 1);
    // Both paths are resolved first, because the temporary folder may be reached through a
    // symbolic link and then be spelled in two ways.
    EXPECT_EQ(std::filesystem::canonical(recorder.urls.front().toLocalFile().toStdString()),
              std::filesystem::canonical(local));
}

// Offscreen, no browser can be started: the message says so and names the file that was there
// to be shown, whether it lay in the current folder or was written out.
TEST(DocumentUtilityTest, WithoutABrowserTheMessageSaysSoAndNamesTheFile)
{
    ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
    for (const bool localCopy : {true, false})
    {
        KastorinTest::TemporaryFolder current;
        KastorinTest::TemporaryFolder cache;
        if (localCopy)
            std::ofstream(current.File("KASTORIN.html")) << "local help";
        const QString previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(current.Path())));
        // The array is null if the variable was not set, which differs from set but empty; the
        // restoring code below uses this to choose between unsetting and writing back.
        const QByteArray previousCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(cache.Path()));

        QString shown;
        // OpenDocument does not return until its message box is closed. The timer is queued
        // beforehand and fires in the box's own event loop, where it copies the text and closes
        // the box. If no message box is active then, the text stays empty and the last check
        // fails.
        QTimer::singleShot(0, [&shown] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            {
                shown = box->text();
                box->close();
            }
        });
        const bool opened = DocumentUtility::OpenDocument(DocumentUtility::Help, nullptr);
        // Asked while the current folder and the cache variable still point to the temporary
        // folders; after they are restored, the answer would be a different path.
        const std::string path = DocumentUtility::LocateDocument(DocumentUtility::Help, current.Path(),
                                                                 ApplicationFolders::DocumentFolder());
        QDir::setCurrent(previous);
        if (previousCache.isNull())
            qunsetenv("XDG_CACHE_HOME");
        else
            qputenv("XDG_CACHE_HOME", previousCache);

        EXPECT_FALSE(opened);
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // path begins with the expected folder: the current one for a local copy, the cache for
        // one written out.
        EXPECT_EQ(path.rfind(localCopy ? current.Path() : cache.Path(), 0), 0u) << path;
        EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
        EXPECT_EQ(shown.toStdString(), "No browser could be started to show " + path);
    }
}

#include "DocumentUtilityTest.moc"
