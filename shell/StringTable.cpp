/*
 * Finds the text of an id, first among a few fixed strings and then in the command table, so a
 * fixed string wins if an id is in both. The map is built at the first call and kept.
 */
#include "shell/StringTable.h"

#include <unordered_map>

#include "shell/CommandTable.h"

QString StringTable::Load(unsigned int id)
{
    static const std::unordered_map<unsigned int, const char*> strings = {
        {kOleInitFailed, "OLE initialization failed.  Make sure that the OLE libraries are the correct version."},
        {kCustomize, "Customize..."},
        {kTitle, "KASTORIN"},
        {kNotMedicalProduct, "KASTORIN is not a medical product"},
        {kVersion, "KASTORIN, Version R001.0.0.2"},
        {kHelpMissing, "KASTORIN help file does not exist"},
        {kAgreementMissing, "KASTORIN lisence agreement file does not exist"},
    };
    if (const auto found = strings.find(id); found != strings.end())
        return QString::fromUtf8(found->second);
    const CommandRow* command = CommandTable::Find(id);
    // A command without text gives an empty string, as an unknown id does.
    return command && command->text ? QString::fromUtf8(command->text) : QString();
}
