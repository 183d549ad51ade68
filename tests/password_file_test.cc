/*
 * Checks read_password_file on any platform, then how run uses its result. The password is the
 * file's first line without its LF or CR LF and without a leading UTF-8 byte-order mark; blanks
 * and inner marks are kept, up to 4096 bytes. A file with a UTF-16 mark in either byte order is
 * converted to UTF-8 first, and a NUL byte without a mark is refused with a hint. Every error
 * starts with "password file" and the path. run sends the file's password at login and stops
 * before connecting when the file fails or conflicts with the arguments.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/password_file.h"
#include "session/run.h"
#include "tests/support/fixtures.h"
#include "tests/support/password_files.h"

namespace {

// ASCII text as UTF-16 little endian, without the mark.
std::string utf16_le(const std::string& ascii)
{
    // Each character is followed by a zero byte, so 4096 'x' with CR LF become 8196 bytes.
    std::string out;
    for (char c : ascii)
        out += std::string(1, c) + '\0';
    return out;
}

const std::string nul_without_mark = "its first line holds a NUL byte: saved as UTF-16 without a "
                                     "byte-order mark? Save it as UTF-8, or as UTF-16 with its mark";

} // namespace

TEST(password_file, first_line_without_its_end_and_mark)
{
    // The 4096-byte limit applies to the password after conversion: 4096 'x' in UTF-16 take 8192
    // bytes of the file and still pass, while 4097 fail.
    struct {
        const char* name;
        std::string content, password, error;
    } cases[] = {
        {"blanks kept", "  pa ss\t \nsecond line\n", "  pa ss\t ", ""},
        {"CR LF", "pa ss\r\nsecond\r\n", "pa ss", ""},
        {"no line end", "pa ss", "pa ss", ""},
        {"byte-order mark", "\xEF\xBB\xBFpa ss\r\n", "pa ss", ""},
        {"a mark inside stays", "pa\xEF\xBB\xBFss\n", "pa\xEF\xBB\xBFss", ""},
        {"a CR inside stays", "pa\rss\n", "pa\rss", ""},
        {"longest", std::string(4096, 'x') + "\n", std::string(4096, 'x'), ""},
        {"empty", "", "", "the file is empty"},
        {"mark alone", "\xEF\xBB\xBF", "", "the first line is empty"},
        {"empty first line", "\npa ss\n", "", "the first line is empty"},
        {"CR LF alone", "\r\npa ss\n", "", "the first line is empty"},
        {"too long", std::string(4097, 'x') + "\n", "", "the password is longer than 4096 bytes"},
        // Notepad's "Unicode" and PowerShell 5's ">" write UTF-16 with a mark.
        {"UTF-16 LE", std::string("\xFF\xFEp\0a\0 \0s\0s\0\r\0\n\0x\0", 18), "pa ss", ""},
        {"UTF-16 BE", std::string("\xFE\xFF\0p\0a\0 \0s\0s\0\n", 14), "pa ss", ""},
        {"UTF-16 beyond ASCII", std::string("\xFF\xFE\xE9\0\xE5\x65\x3D\xD8\0\xDE", 10),
         "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", ""},
        {"UTF-16 longest", "\xFF\xFE" + utf16_le(std::string(4096, 'x') + "\r\n"),
         std::string(4096, 'x'), ""},
        {"UTF-16 too long", "\xFF\xFE" + utf16_le(std::string(4097, 'x')), "",
         "the password is longer than 4096 bytes"},
        {"UTF-16 mark alone", "\xFF\xFE", "", "the first line is empty"},
        {"UTF-16 half a pair", std::string("\xFF\xFEp\0\x3D\xD8q\0", 8), "",
         "it is not UTF-16 as its byte-order mark says"},
        {"UTF-16 odd byte", std::string("\xFF\xFEp\0a", 5), "",
         "it is not UTF-16 as its byte-order mark says"},
        {"UTF-16 LE without the mark", std::string("p\0w\0\r\0\n\0", 8), "", nul_without_mark},
        {"UTF-16 BE without the mark", std::string("\0p\0w\0\n", 6), "", nul_without_mark},
    };
    scratch_folder folder;
    for (const auto& c : cases) {
        std::string path = folder.file("password", c.content);
        // Each case writes the same file name anew. The password is compared only when the read
        // succeeds, and the full error text only when it fails.
        std::string password = "unchanged", error;
        bool ok = read_password_file(path, password, error);
        EXPECT_EQ(ok, c.error.empty()) << c.name;
        if (ok) {
            EXPECT_EQ(password, c.password) << c.name;
        } else {
            EXPECT_EQ(error, "password file " + path + ": " + c.error) << c.name;
        }
    }
}

TEST(password_file, a_missing_file_cannot_be_read)
{
    scratch_folder folder;
    // A missing file is reported with the system's own text after "cannot be read".
    std::string path = folder.path + "/none", password, error;
    EXPECT_FALSE(read_password_file(path, password, error));
    EXPECT_EQ(error, "password file " + path + ": cannot be read: No such file or directory");
}

TEST(password_file, a_device_or_a_folder_is_refused_at_once)
{
#ifdef _WIN32
    const std::string device = "NUL";
#else
    const std::string device = "/dev/null";
#endif
    scratch_folder folder;
    // A device fails as no regular file; a folder fails with the system's text for reading a
    // directory.
    for (const std::string& path : {device, folder.path}) {
        std::string password, error;
        EXPECT_FALSE(read_password_file(path, password, error)) << path;
        EXPECT_EQ(error, "password file " + path + ": cannot be read: " +
                             (path == device ? "it is not a regular file" : "Is a directory"));
    }
}

namespace {

struct run_result {
    int status;
    std::string out, err;
};

// The input stream holds a line of its own, so a run that prompted would read "from input". A
// request carrying the file's password instead shows that no prompt took place.
run_result run_with(std::vector<const char*> args, const settings& hosts)
{
    std::istringstream in("from input\n");
    std::ostringstream out, err;
    int status = run(static_cast<int>(args.size()), args.data(), hosts, in, out, err);
    return {status, out.str(), err.str()};
}

} // namespace

TEST(password_file, run_sends_the_file_password_and_never_prompts)
{
    scratch_folder folder;
    // The byte-order mark and the CR LF are both dropped, which leaves "pa ss".
    std::string path = folder.file("password", "\xEF\xBB\xBFpa ss\r\n");
    std::string option = "--password-file=" + path;
    struct {
        std::vector<const char*> args;
    } cases[] = {
        {{"w", "--password-file", path.c_str(), "me@x"}},
        {{"w", option.c_str(), "me@x", "", "-1"}},
        // The word after the address is the interval, when it reads as one.
        {{"w", "--password-file", path.c_str(), "me@x", "60"}},
        {{"w", "--password-file", path.c_str(), "me@x", "5m"}},
    };
    for (const auto& c : cases) {
        // The server answers one request with 200 and an empty body, which run takes as a failed
        // login; what is checked is the request it made.
        loopback_server platform({{send_step(response("HTTP/1.1 200 OK", {}, ""))}});
        run_result r = run_with(c.args, hosts_at(platform.port, unused_port()));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Error: login failed.\n");
        std::string request = platform.requests().at(0);
        // The password is the last form field, with its blank sent as %20.
        EXPECT_EQ(request.substr(request.rfind("&") + 1), "password=pa%20ss");
    }
}

TEST(password_file, a_file_without_a_password_ends_the_run_before_any_connection)
{
    scratch_folder folder;
    std::string empty = folder.file("empty", "");
    std::string good = folder.file("good", "pw\n");
    // Every refusal of the arguments begins with this usage line, while an empty file's message
    // comes alone.
    const std::string usage = "usage: w [options] mail [passwd] [interval]\n";
    struct {
        std::vector<const char*> args;
        std::string err;
    } cases[] = {
        {{"w", "--password-file", empty.c_str(), "me@x"},
         "password file " + empty + ": the file is empty\n"},
        {{"w", "--password-file", good.c_str(), "me@x", "pw"},
         usage + "a password argument and --password-file: give one of them\n"},
        {{"w", "--password-file", good.c_str(), "me@x", "1.5"},
         usage + "interval \"1.5\" is not a number of seconds or a count with s, m, h or d\n"},
        {{"w", "--password-file", good.c_str(), "me@x", "pw", "60"},
         usage + "a password argument and --password-file: give one of them\n"},
        {{"w", "--password-file"}, "usage: w [options] mail [passwd] [interval]\n"
                                   "--password-file needs the name of a file\n"},
        {{"w", "--password-file=", "me@x"}, "usage: w [options] mail [passwd] [interval]\n"
                                            "--password-file needs the name of a file\n"},
    };
    for (const auto& c : cases) {
        // A stage that ran would have written its error line.
        run_result r = run_with(c.args, hosts_at(unused_port(), unused_port()));
        // Nothing reaches the output stream; only the refusal goes to the error stream.
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.out, "") << c.err;
        EXPECT_EQ(r.err, c.err);
    }
}

