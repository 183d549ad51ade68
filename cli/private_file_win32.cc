#include "cli/private_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <windows.h>
// After windows.h, which these need.
#include <aclapi.h>
#include <sddl.h>

#include "cli/file_readers.h"

namespace {

std::string sid_text(PSID sid)
{
    char* text = nullptr;
    if (!sid || !ConvertSidToStringSidA(sid, &text))
        return "";
    std::string result = text;
    LocalFree(text);
    return result;
}

std::string utf8(const wchar_t* text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return "";
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &result[0], size, nullptr, nullptr);
    result.resize(static_cast<std::size_t>(size - 1));
    return result;
}

// The account's name, with its domain (PC\alice, BUILTIN\Guests) or
// without; empty when the SID names no account known here.
std::string account_name(PSID sid, bool with_domain)
{
    wchar_t name[256], domain[256];
    DWORD name_size = 256, domain_size = 256;
    SID_NAME_USE use;
    if (!LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use))
        return "";
    return with_domain && domain[0] ? utf8(domain) + "\\" + utf8(name) : utf8(name);
}

// Empty when only the owner, the system and the administrators may read
// the file opened; else why not, as read_private_file says it.
std::string readers_of(HANDLE file, const std::string& path)
{
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return "cannot tell who can read it: its access list cannot be read";
    access_list list;
    list.owner_sid = sid_text(owner);
    list.present = dacl != nullptr;
    if (!list.present) {
        DWORD flags = 0;
        if (GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0))
            list.drive_keeps_lists = (flags & FS_PERSISTENT_ACLS) != 0;
    }
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header)))
            continue;
        // An entry only for what is created in a folder is not the file's.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        PSID sid = &allowed->SidStart;
        list.allowed.push_back({sid_text(sid), account_name(sid, true), allowed->Mask});
    }
    LocalFree(descriptor);

    // The user this program runs as: its name goes into the command.
    std::string user_name = "%USERNAME%";
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
        DWORD size = 0;
        if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
            PSID user = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
            list.user_sid = sid_text(user);
            std::string name = account_name(user, false);
            if (!name.empty())
                user_name = name;
        }
        CloseHandle(token);
    }
    return readers_fault(who_reads(list), path, user_name);
}

} // namespace

// As chmod 600 on Linux: the file's access list lets none but its owner,
// the system and the administrators read it.
bool read_private_file(const std::string& path, std::size_t limit, std::string& content,
                       std::string& reason)
{
    // Opening a device or a pipe does not wait; only a file on a disk is
    // read, since a console or a pipe could hold the read for ever.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Worded as the C library words them, as on the other platforms.
        DWORD error = GetLastError();
        DWORD attributes = GetFileAttributesA(path.c_str());
        int code = EACCES;
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            code = EISDIR;
        else if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            code = ENOENT;
        reason = std::string("cannot be read: ") + std::strerror(code);
        return false;
    }
    content.clear();
    if (GetFileType(file) != FILE_TYPE_DISK)
        reason = "cannot be read: it is not a regular file";
    else
        reason = readers_of(file, path);
    while (reason.empty() && content.size() < limit) {
        char chunk[4096];
        DWORD want =
            static_cast<DWORD>(std::min<std::size_t>(limit - content.size(), sizeof chunk));
        DWORD got = 0;
        if (!ReadFile(file, chunk, want, &got, nullptr))
            reason = "cannot be read";
        if (got == 0)
            break;
        content.append(chunk, got);
    }
    CloseHandle(file);
    return reason.empty();
}

std::string owner_only_help()
{
    return "                    readable by its owner only, as in cmd.exe:\n"
           "                    icacls FILE /inheritance:r /grant:r \"%USERNAME%:R\"\n";
}
