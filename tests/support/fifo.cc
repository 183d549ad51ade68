/*
 * Runs a call against a FIFO in a scratch folder while a guard thread waits for it to return, and
 * frees a call that is still stuck after 20 s.
 */
#include "tests/support/fifo.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "tests/support/password_files.h"

bool returns_on_a_fifo(const std::function<void(const std::string& path)>& call)
{
    scratch_folder folder;
    const std::string path = folder.path + "/fifo";
    if (mkfifo(path.c_str(), 0600) != 0)
        return false;
    // let_go records that the guard had to free the call, and it becomes the false return.
    std::atomic<bool> done{false}, let_go{false};
    std::thread guard([&] {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (done)
            return;
        // A writer that comes and goes ends both an open and a read.
        let_go = true;
        // With O_NONBLOCK this open does not wait itself: when no reader holds the FIFO it fails
        // at once and there is nothing to close.
        int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            close(fd);
    });
    call(path);
    done = true;
    guard.join();
    return !let_go;
}
