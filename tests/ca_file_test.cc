// The CA file as the TLS back-end reads it: only a regular file, opened
// without waiting, at most ca_file_limit bytes, holding a certificate.
#include <gtest/gtest.h>

#include "http/ca_file.h"
#include "http/tls.h"
#include "tests/support/password_files.h"
#ifndef _WIN32
#include "tests/support/fifo.h"
#endif

namespace {

// A root made for these tests alone; only its form matters here.
const char* const root_pem = "-----BEGIN CERTIFICATE-----\n"
                             "MIIBkjCCATegAwIBAgIUJpBxoGsDP2oQV2BbGzmUhCiI90gwCgYIKoZIzj0EAwIw\n"
                             "HTEbMBkGA1UEAwwSdmlsbGFnZS13YXRjaCB0ZXN0MCAXDTI2MTIxNzEyMDI1OFoY\n"
                             "DzIxMjYxMTIzMTIwMjU4WjAdMRswGQYDVQQDDBJ2aWxsYWdlLXdhdGNoIHRlc3Qw\n"
                             "WTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAAQpGEGk4fExjtMUlvpbgMAqiXJHbs6e\n"
                             "p8/FKKQCbfnXU/5hAfKSIQt+bWZ/Qk+qQiZ1umAfE69FUSCBbIrUbz8Uo1MwUTAd\n"
                             "BgNVHQ4EFgQUHr23omnvRS5ltfa2wBslIzz+vzAwHwYDVR0jBBgwFoAUHr23omnv\n"
                             "RS5ltfa2wBslIzz+vzAwDwYDVR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNJADBG\n"
                             "AiEAymWnWbGSaBb3Wvpurv+p0W3uCcCpj5uUq90lG/ESaSICIQDQIw5iwl2Ki4n/\n"
                             "u3OSgGDdepfRLwjNeRCtymJKswuM+A==\n"
                             "-----END CERTIFICATE-----\n";

#ifdef _WIN32
const char* const device = "NUL";
#else
const char* const device = "/dev/null";
#endif

// The root, then text outside any certificate up to size bytes in all.
std::string bundle_of(std::size_t size)
{
    std::string pem = root_pem;
    pem.resize(size - 1, '#');
    return pem + "\n";
}

} // namespace

TEST(ca_file, only_a_regular_file_within_the_limit_serves)
{
    scratch_folder folder;
    struct {
        const char* name;
        std::string path;
        // Empty when the file serves.
        std::string error;
    } cases[] = {
        {"one root", folder.file("root.pem", root_pem), ""},
        {"a bundle at the limit", folder.file("full.pem", bundle_of(ca_file_limit)), ""},
        {"a byte past the limit", folder.file("over.pem", bundle_of(ca_file_limit + 1)),
         "it is larger than 4 MiB, more than any bundle of roots"},
        {"a key, no certificate", folder.file("key.pem", "-----BEGIN PRIVATE KEY-----\n"), "-"},
        {"empty", folder.file("empty.pem", ""), "-"},
        {"missing", folder.path + "/none.pem", "-"},
        {"a folder", folder.path, "it is a folder"},
        {"a device", device, "it is not a regular file"},
#ifndef _WIN32
        // A device that never ends.
        {"zeros", "/dev/zero", "it is not a regular file"},
#endif
    };
    for (const auto& c : cases) {
        std::string error;
        std::shared_ptr<tls_context> context = tls_new_context(c.path, error);
        EXPECT_EQ(context != nullptr, c.error.empty()) << c.name;
        if (c.error == "-") {
            EXPECT_EQ(error, "the CA file " + c.path + " cannot be read or holds no certificate")
                << c.name;
        } else if (!c.error.empty()) {
            EXPECT_EQ(error, "the CA file " + c.path + " cannot be read: " + c.error) << c.name;
        }
    }
}

#ifndef _WIN32
TEST(ca_file, a_fifo_is_refused_without_waiting_for_a_writer)
{
    std::string error;
    EXPECT_TRUE(returns_on_a_fifo([&](const std::string& path) {
        EXPECT_FALSE(tls_new_context(path, error));
        EXPECT_EQ(error, "the CA file " + path + " cannot be read: it is not a regular file");
    }));
}
#endif
