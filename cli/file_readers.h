// Who besides its owner may read a file on Windows, told from the file's
// access list. The rule is kept apart from the system's calls so that it is
// tested on every build: the Windows side hands over the entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An entry of the access list that allows access and applies to the file
// itself: its account as a SID in text (S-1-1-0), that account's name where
// it is known, and the access it allows.
struct access_entry {
    std::string sid;
    std::string name;
    std::uint32_t mask = 0;
};

struct access_list {
    // No list at all lets everyone in; an empty list lets nobody in.
    bool present = true;
    // A drive without access lists (FAT, exFAT) shows files without one.
    bool drive_keeps_lists = true;
    std::string owner_sid; // the file's owner
    std::string user_sid;  // the account this program runs as
    std::vector<access_entry> allowed;
};

enum class file_readers {
    owner_only,    // the owner, the system and the administrators
    others,        // others are named in readers_found::who
    no_list,       // no access list: everyone
    drive_without_lists,
};

struct readers_found {
    file_readers verdict = file_readers::owner_only;
    std::string who; // with others: who they are, ", " between them
};

readers_found who_reads(const access_list& list);

// Empty when only the owner reads the file; else one line saying who else
// does and how to close the file to user_name.
std::string readers_fault(const readers_found& found, const std::string& path,
                          const std::string& user_name);
