#pragma once

#include <string>

namespace QevDatapackage
{

/// The values that name one patient, in UTF-8: what Hide Patient Data masks in every text it
/// covers (PatientPrivacy::PatientMask), the same set for each of them.
struct PatientIdentity
{
    std::string patientId;
    std::string patientName;
    std::string otherPatientIds;   // all values, separated by "\"
    std::string otherPatientNames; // all values, separated by "\"
    std::string accessionNumber;
    std::string birthDate; // as a file writes it (YYYYMMDD)

    bool operator==(const PatientIdentity& other) const
    {
        return patientId == other.patientId && patientName == other.patientName &&
               otherPatientIds == other.otherPatientIds && otherPatientNames == other.otherPatientNames &&
               accessionNumber == other.accessionNumber && birthDate == other.birthDate;
    }
};

} // namespace QevDatapackage
