#include "cli/file_readers.h"

#include <algorithm>

namespace {

// The access bits that let the data be read: to read it (FILE_READ_DATA),
// and the generic rights that include reading (GENERIC_READ, GENERIC_ALL).
constexpr std::uint32_t read_data = 0x1;
constexpr std::uint32_t generic_read = 0x80000000;
constexpr std::uint32_t generic_all = 0x10000000;

// The accounts that may read any file of the owner's anyway: the owner
// (the file's, and OWNER RIGHTS, which stands for it), the system and the
// administrators. Everyone else, the groups of all users above all, counts
// as another user.
bool trusted(const std::string& sid, const access_list& list)
{
    return sid == list.owner_sid || sid == list.user_sid || sid == "S-1-3-4" ||
           sid == "S-1-5-18" || sid == "S-1-5-32-544";
}

std::string name_of(const access_entry& entry)
{
    // Named as Windows names them in English, whatever the language of
    // the system, whose names the user might not recognise as groups.
    if (entry.sid == "S-1-1-0")
        return "Everyone";
    if (entry.sid == "S-1-5-32-545")
        return "Users";
    if (entry.sid == "S-1-5-11")
        return "Authenticated Users";
    return entry.name.empty() ? entry.sid : entry.name;
}

} // namespace

readers_found who_reads(const access_list& list)
{
    readers_found found;
    if (!list.present) {
        found.verdict = list.drive_keeps_lists ? file_readers::no_list
                                               : file_readers::drive_without_lists;
        return found;
    }
    std::vector<std::string> names;
    for (const access_entry& entry : list.allowed) {
        if (!(entry.mask & (read_data | generic_read | generic_all)) || trusted(entry.sid, list))
            continue;
        // An account may have several entries: it is named once.
        std::string name = name_of(entry);
        if (std::find(names.begin(), names.end(), name) != names.end())
            continue;
        names.push_back(name);
        found.verdict = file_readers::others;
        found.who += (found.who.empty() ? "" : ", ") + name;
    }
    return found;
}

std::string readers_fault(const readers_found& found, const std::string& path,
                          const std::string& user_name)
{
    // The list of the file alone, without what it inherits from its folder,
    // and reading for its owner only: the command of the README.
    std::string fix = "icacls \"" + path + "\" /inheritance:r /grant:r \"" + user_name + ":R\"";
    switch (found.verdict) {
    case file_readers::owner_only:
        return "";
    case file_readers::others:
        return "other users than its owner can read it: " + found.who + " (" + fix + ")";
    case file_readers::no_list:
        return "it has no access list, so anyone can read it (" + fix + ")";
    case file_readers::drive_without_lists:
        return "its drive keeps no access lists (FAT), so anyone can read it: keep it on an "
               "NTFS drive such as C:";
    }
    return "";
}
