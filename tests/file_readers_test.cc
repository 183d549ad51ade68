/*
 * Checks who_reads and readers_fault. who_reads sorts an access list (the file's owner, the user
 * running the program and the entries allowed in) into a verdict plus the names of the other
 * readers. readers_fault turns that result into a message for the user. The first test runs one
 * list per table row, always as alice, then the cases with no list; the second feeds ready-made
 * results to readers_fault with a fixed path and user name.
 */
#include <gtest/gtest.h>

#include "cli/file_readers.h"

namespace {

// Every case runs as alice; bob differs from her only in the last part of the SID, and counts as
// another user.
const std::string alice = "S-1-5-21-1-2-3-1001";
const std::string bob = "S-1-5-21-1-2-3-1002";
const std::string administrators = "S-1-5-32-544";
// Access masks named by what the rows use them for; other rows write single bits inline, with the
// row's label naming them.
constexpr std::uint32_t full = 0x1f01ff, read_execute = 0x1200a9, modify = 0x1301bf;

// The entries a file in alice's profile gets: herself, the system and the
// administrators, each with full access.
std::vector<access_entry> profile()
{
    return {{alice, "PC\\alice", full}, {"S-1-5-18", "NT AUTHORITY\\SYSTEM", full},
            {administrators, "BUILTIN\\Administrators", full}};
}

// Takes both lists by value, so each row extends its own copy of profile() and no row sees
// another's entries.
std::vector<access_entry> plus(std::vector<access_entry> entries,
                               std::vector<access_entry> more)
{
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
}

} // namespace

TEST(file_readers, only_the_owner_the_system_and_the_administrators_may_read)
{
    struct {
        const char* what;
        std::string owner;
        std::vector<access_entry> allowed;
        // who is empty for owner_only; otherwise it names each reader once, in the order first
        // met: Everyone, bob, then Everyone again gives "Everyone, PC\\bob".
        file_readers verdict;
        std::string who;
    } cases[] = {
        {"a profile's file", alice, profile(), file_readers::owner_only, ""},
        {"after icacls /inheritance:r /grant:r", alice, {{alice, "PC\\alice", 0x1200a9}},
         file_readers::owner_only, ""},
        {"an empty list: nobody", alice, {}, file_readers::owner_only, ""},
        // Files an administrator made belong to the group; the user is
        // still the one who reads.
        {"owned by the administrators", administrators, profile(), file_readers::owner_only, ""},
        {"another owner, and its entry", bob, plus(profile(), {{bob, "PC\\bob", full}}),
         file_readers::owner_only, ""},
        {"OWNER RIGHTS", alice, plus(profile(), {{"S-1-3-4", "OWNER RIGHTS", full}}),
         file_readers::owner_only, ""},
        {"C:\\'s inheritance", alice,
         plus(profile(), {{"S-1-5-32-545", "BUILTIN\\Benutzer", read_execute},
                          {"S-1-5-11", "NT-AUTORITÄT\\Authentifizierte Benutzer", modify}}),
         file_readers::others, "Users, Authenticated Users"},
        {"Everyone", alice, plus(profile(), {{"S-1-1-0", "Everyone", 0x120089}}),
         file_readers::others, "Everyone"},
        {"another user, data only", alice, plus(profile(), {{bob, "PC\\bob", 0x1}}),
         file_readers::others, "PC\\bob"},
        {"GENERIC_READ", alice, plus(profile(), {{"S-1-5-32-546", "BUILTIN\\Guests", 0x80000000}}),
         file_readers::others, "BUILTIN\\Guests"},
        {"GENERIC_ALL, an account unknown here", alice,
         plus(profile(), {{"S-1-5-21-9-9-9-1100", "", 0x10000000}}), file_readers::others,
         "S-1-5-21-9-9-9-1100"},
        {"named once for two entries", alice,
         plus(profile(), {{"S-1-1-0", "", 0x1}, {bob, "PC\\bob", 0x1}, {"S-1-1-0", "", full}}),
         file_readers::others, "Everyone, PC\\bob"},
        // Seeing that a file is there, or writing to it, shows no data.
        {"attributes and the list only", alice,
         plus(profile(), {{"S-1-1-0", "", 0x20080}, {"S-1-5-32-545", "", 0x100080}}),
         file_readers::owner_only, ""},
        {"writing only", alice, plus(profile(), {{"S-1-1-0", "", 0x2 | 0x4 | 0x40000000}}),
         file_readers::owner_only, ""},
    };
    for (const auto& c : cases) {
        access_list list;
        list.owner_sid = c.owner;
        // With the user fixed as alice, her own entry never counts as another reader; in the bob
        // row the owner's entry does not count either.
        list.user_sid = alice;
        list.allowed = c.allowed;
        // The German names in the inheritance row come out as "Users, Authenticated Users", Guests
        // keeps its given name, and an unknown account without a name is shown by its SID.
        readers_found found = who_reads(list);
        EXPECT_EQ(found.verdict, c.verdict) << c.what;
        EXPECT_EQ(found.who, c.who) << c.what;
    }

    // No list at all lets everyone in, whatever entries came with it; a
    // drive without lists can do nothing else.
    access_list none;
    // The table rows rely on present and drive_keeps_lists being true unless set; with both false,
    // drive_without_lists wins over no_list.
    none.present = false;
    none.owner_sid = none.user_sid = alice;
    EXPECT_EQ(who_reads(none).verdict, file_readers::no_list);
    none.drive_keeps_lists = false;
    EXPECT_EQ(who_reads(none).verdict, file_readers::drive_without_lists);
}

TEST(file_readers, the_fault_names_the_readers_and_the_command_that_closes_the_file)
{
    const std::string path = "C:\\village watch\\password.txt";
    // The command drops inherited entries and replaces explicit ones with read access for the user
    // name passed in; it closes the no_list and others messages, while the FAT one asks to move
    // the file instead.
    const std::string fix =
        "(icacls \"C:\\village watch\\password.txt\" /inheritance:r /grant:r \"alice:R\")";
    struct {
        readers_found found;
        std::string fault;
    } cases[] = {
        {{file_readers::owner_only, ""}, ""},
        {{file_readers::others, "Users, PC\\bob"},
         "other users than its owner can read it: Users, PC\\bob " + fix},
        {{file_readers::no_list, ""}, "it has no access list, so anyone can read it " + fix},
        {{file_readers::drive_without_lists, ""},
         "its drive keeps no access lists (FAT), so anyone can read it: keep it on an NTFS "
         "drive such as C:"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readers_fault(c.found, path, "alice"), c.fault) << c.found.who;
}
