#pragma once

#include <QByteArray>

#include <string>

/// The record that carries a series from the navigation pane to a cell window in a drag: Patient
/// ID, Study Instance UID and Series Instance UID, each as a 32-bit little-endian byte count
/// followed by that many bytes without terminator.
///
/// It travels under a MIME type of its own, so that a cell window can accept exactly this and let
/// other drops (files and folders from the desktop) reach the frame.
class SeriesDragRecord
{
public:
    static constexpr const char* kMimeType = "application/x-kastorin-series";

    /// The record of the three texts (what the drag source puts under kMimeType).
    static QByteArray Write(const std::string& patientId, const std::string& studyUid, const std::string& seriesUid);

    /// A reader over a copy of `data`; fields are read one after the other with ReadField.
    explicit SeriesDragRecord(const QByteArray& data);

    /// Reads the next field: the text up to its first zero byte, if any. False, with `text`
    /// untouched and nothing consumed, when the length is incomplete, negative or runs past the
    /// bytes that remain.
    bool ReadField(std::string& text);

private:
    QByteArray m_data;
    qsizetype m_offset = 0;
};
