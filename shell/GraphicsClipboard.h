#pragma once

#include <QByteArray>
#include <QString>

#include <string>

class Cell;

/// The system clipboard's block of measurement graphics: the length in bytes of the XML text in
/// decimal and "\n", then the XML text, a "GraphicList" document of the graphics written by their
/// classes. It travels under the private format "Moxaline_ClipBoard". Readers take exactly the
/// announced length, but never more than the block holds. UI thread only.
class GraphicsClipboard
{
public:
    /// The document of the cell's selected measurements among those shown (Cell::ShowsGraphic),
    /// in the cell's order. Cutting (not `keep`) removes each one written and repaints the cell.
    /// Empty when none was written.
    static std::string WriteSelected(Cell& cell, bool keep);
    /// Adds to the cell every graphic of the document's first element (whatever its name) that the
    /// factory knows and that loads; the number added. When one was, the graphics added are the
    /// cell's only selected measurements and the cell repaints.
    static int ReadInto(Cell& cell, const std::string& xml);

    /// The registered name of the format.
    static const char* const kFormatName;

    /// The MIME type carrying the format: on Windows Qt registers it as the clipboard format of
    /// that name, elsewhere it is the type's own name.
    static QString MimeType();

    /// Length line and text.
    static QByteArray MakeBlock(const std::string& xml);
    /// The text of a block. The length is untrusted: one beyond the bytes that follow the length
    /// line takes what is there; a negative, missing or unreadable one gives no text, as does a
    /// block without a length line.
    static std::string ReadBlock(const QByteArray& block);

    /// Replaces the clipboard's content with the block of `xml`; false without a clipboard.
    static bool Put(const std::string& xml);
    /// The text of the clipboard's block; false when the clipboard holds none.
    static bool Get(std::string& xml);
};
