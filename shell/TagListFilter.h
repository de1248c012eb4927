#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "dicomdata/privacy/PatientPrivacy.h"
#include "dicomdata/records/DicomTagList.h"

/// Whether the rows of a tag listing show a filter's text in upper case, asked row after row. A
/// row's texts are made one at a time, the cheap ones first, and none is kept: a search costs
/// time, not memory. The dictionary's name of each tag is looked up once for the listing (a
/// number a row into the few names there are) and matched once per name. UI thread only.
class TagListFilter
{
public:
    /// What the value of row `index` that does not identify the patient shows while patient data is
    /// hidden (the patient masked in it); empty: the value itself.
    using Mask = std::function<std::string(std::size_t index, const std::string& value)>;

    /// A new filter over the same listing. `hidden`: identifying values show
    /// PatientPrivacy::kHiddenText and the others what `mask` makes of them; a value is masked
    /// only when the filter could be in what it shows.
    void Start(const QString& filter, bool hidden, Mask mask);
    /// Row `index` of `rows` (the same listing since the last Clear) shows the filter in one of its
    /// six texts. `patientData`: its value identifies the patient.
    bool Matches(const QevDatapackage::DicomTagRows& rows, std::size_t index, bool patientData);
    /// Forgets the listing's names.
    void Clear();
    /// Bytes kept for the listing.
    std::size_t GetBytes() const;

private:
    std::uint16_t NameOf(const QevDatapackage::DicomTagRows& rows, std::size_t index);
    /// `text` (UTF-8) in upper case, as QString::toUpper makes it, contains the filter.
    bool Found(const char* text, std::size_t size) const;
    bool Found(const std::string& text) const { return Found(text.data(), text.size()); }

    QString m_upper;
    std::string m_ascii; // m_upper, when it is all ASCII
    bool m_isAscii = true;
    bool m_hasStar = false;     // masking puts stars where there were none
    bool m_hiddenShows = false; // PatientPrivacy::kHiddenText shows the filter
    bool m_hidden = false;
    Mask m_mask;

    static constexpr std::uint16_t kNoName = 0xFFFF;
    std::vector<std::uint16_t> m_nameOfRow; // into m_names; kNoName before it is looked up
    std::vector<const char*> m_names;       // the dictionary's own texts
    std::unordered_map<const char*, std::uint16_t> m_nameIds;
    std::vector<std::int8_t> m_nameShows; // per name, for this filter: -1 not known yet, 0, 1
};
