#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "console/replace_file.h"
#include "tests/support/password_files.h"

namespace {

std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    while (dirent* entry = dir ? readdir(dir) : nullptr) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    if (dir)
        closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// replace_file on its own thread. A call still waiting after 20 s on a
// FIFO planted at fifo is let go by opening the FIFO's other ends, so that
// a writer that hangs fails its test instead of holding the test program.
bool replace_returns(const std::string& path, const std::string& contents, const std::string& fifo,
                     bool& replaced, std::string& cause)
{
    std::atomic<bool> done{false};
    bool let_go = false;
    std::thread call([&] {
        replaced = replace_file(path, contents, cause);
        done = true;
    });
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done && !fifo.empty()) {
        let_go = true;
        int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        call.join();
        if (reader >= 0)
            close(reader);
        if (writer >= 0)
            close(writer);
    } else {
        call.join();
    }
    return !let_go;
}

} // namespace

// What a neighbour who can write the folder may have put at the name the
// new file went to in earlier versions (NAME.tmp) or at the target itself:
// nothing it points to is written, truncated or given another mode, no
// FIFO is waited on, the target ends up a file of its own holding the new
// contents, readable by all whatever the umask, and nothing is left beside.
TEST(replace_file, what_stands_beside_or_at_the_target_is_never_written_through)
{
    enum planted { nothing, link_to_victim, dangling_link, hard_link_to_victim, fifo, folder };
    struct {
        const char* name;
        planted at_old_name, at_target;
        bool works;
        std::string cause_start;
    } cases[] = {
        {"nothing", nothing, nothing, true, ""},
        {"a link to the victim at the old name", link_to_victim, nothing, true, ""},
        {"a link to a missing file at the old name", dangling_link, nothing, true, ""},
        {"a FIFO at the old name", fifo, nothing, true, ""},
        {"a folder at the old name", folder, nothing, true, ""},
        {"a link to the victim at the target", nothing, link_to_victim, true, ""},
        {"a hard link to the victim at the target", nothing, hard_link_to_victim, true, ""},
        {"a FIFO at the target", nothing, fifo, true, ""},
        {"a link to a missing file at the target", nothing, dangling_link, true, ""},
        {"a folder at the target", nothing, folder, false, "cannot rename the new file over "},
    };
    const std::string victim_text = "root's own file\n";
    mode_t saved_umask = umask(077);
    for (const auto& c : cases) {
        scratch_folder here, elsewhere;
        const std::string victim = elsewhere.file("victim", victim_text);
        ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
        const std::string path = here.path + "/m.prom";
        const std::string old_name = path + ".tmp";
        const std::string missing = elsewhere.path + "/missing";
        std::string fifo_path;
        std::vector<std::string> left = {"m.prom"};
        auto plant = [&](planted what, const std::string& at) {
            if (what == link_to_victim) {
                ASSERT_EQ(symlink(victim.c_str(), at.c_str()), 0);
            }
            if (what == dangling_link) {
                ASSERT_EQ(symlink(missing.c_str(), at.c_str()), 0);
            }
            if (what == hard_link_to_victim) {
                ASSERT_EQ(link(victim.c_str(), at.c_str()), 0);
            }
            if (what == fifo) {
                ASSERT_EQ(mkfifo(at.c_str(), 0666), 0);
                fifo_path = at;
            }
            if (what == folder) {
                ASSERT_EQ(mkdir(at.c_str(), 0755), 0);
            }
        };
        plant(c.at_old_name, old_name);
        plant(c.at_target, path);
        if (c.at_old_name != nothing)
            left.push_back("m.prom.tmp");

        bool replaced = false;
        std::string cause;
        EXPECT_TRUE(replace_returns(path, "new\n", fifo_path, replaced, cause)) << c.name;
        EXPECT_EQ(replaced, c.works) << c.name;
        EXPECT_EQ(cause.substr(0, c.cause_start.size()), c.cause_start) << c.name << ": " << cause;
        EXPECT_EQ(names_in(here.path), left) << c.name;

        struct stat about;
        ASSERT_EQ(stat(victim.c_str(), &about), 0) << c.name;
        EXPECT_EQ(about.st_mode & 07777, 0600u) << c.name;
        EXPECT_EQ(file_text(victim), victim_text) << c.name;
        EXPECT_NE(access(missing.c_str(), F_OK), 0) << c.name;
        if (c.works) {
            ASSERT_EQ(lstat(path.c_str(), &about), 0) << c.name;
            EXPECT_EQ(about.st_mode & 07777, 0644u) << c.name;
            EXPECT_EQ(about.st_nlink, 1u) << c.name;
            // Reading a FIFO there would wait for ever.
            EXPECT_TRUE(S_ISREG(about.st_mode)) << c.name;
            if (S_ISREG(about.st_mode)) {
                EXPECT_EQ(file_text(path), "new\n") << c.name;
            }
        }
    }
    umask(saved_umask);
}

// The new file's name: its random part in full, and ".tmp" at the end,
// which a collector reading "*.prom" leaves alone.
TEST(replace_file, new_names_are_random_and_end_in_tmp)
{
    const unsigned char bytes[8] = {0x00, 0x01, 0x7f, 0x80, 0xab, 0xcd, 0xef, 0xff};
    EXPECT_EQ(replacement_path("/x/m.prom", replacement_suffix(bytes)),
              "/x/m.prom.00017f80abcdefff.tmp");
}

// A disk that fills up halfway through the new file (here a limit on the
// size of files): the reader still finds the old file whole, not the new
// one cut short, and no part is left beside it.
TEST(replace_file, a_write_that_fails_halfway_leaves_the_old_file_whole)
{
    scratch_folder folder;
    const std::string old_text = "# the old file\nvillage_watch_polls_total 1\n";
    const std::string path = folder.file("m.prom", old_text);
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 4096;
    // Past the limit the write fails instead of the signal ending the test.
    void (*saved_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string cause;
    bool replaced = replace_file(path, std::string(10000, 'x'), cause);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, saved_handler);

    EXPECT_FALSE(replaced);
    EXPECT_EQ(cause, "cannot write the new " + path + ": File too large");
    EXPECT_EQ(file_text(path), old_text);
    EXPECT_EQ(names_in(folder.path), std::vector<std::string>{"m.prom"});
}
