// A stand-in for the platform, its gadget proxy and the game's world server,
// listening on loopback so the watcher can be run end to end without the
// real services.
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "sandbox/listener.h"
#include "sandbox/options.h"
#include "sandbox/services.h"
#include "sandbox/state.h"
#include "sandbox/tls.h"

int main(int argc, char** argv)
{
    sandbox_settings settings;
    std::string error;
    if (!parse_options(std::vector<std::string>(argv + 1, argv + argc), settings, error)) {
        std::fprintf(stderr, "sandbox: %s\n%s", error.c_str(), sandbox_usage);
        return 2;
    }
    if (settings.help) {
        std::fputs(sandbox_usage, stdout);
        return 0;
    }

    if (!settings.log_path.empty()) {
        settings.log_file = std::fopen(settings.log_path.c_str(), "ae");
        if (!settings.log_file) {
            std::perror(("sandbox: " + settings.log_path).c_str());
            return 1;
        }
        // Whole lines, at once, for a reader who follows the log.
        std::setvbuf(settings.log_file, nullptr, _IOLBF, 0);
    }

    // SIGINT and SIGTERM are taken by sigwait below; they are blocked before
    // any thread starts so no other thread receives them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // Written once at shutdown and never read, so it stays readable and
    // every thread polling it sees the stop.
    int stop_pipe[2];
    if (pipe(stop_pipe) != 0) {
        std::perror("sandbox: pipe");
        return 1;
    }

    ssl_ctx_st* tls = nullptr;
    if (!settings.tls_certificate.empty()) {
        tls = load_tls_server(settings.tls_certificate, settings.tls_key, error);
        if (!tls) {
            std::fprintf(stderr, "sandbox: cannot use the certificate: %s\n", error.c_str());
            return 1;
        }
    }
    listener listeners[3] = {{"platform", -1, platform_answer, tls},
                             {"proxy", -1, proxy_answer, tls},
                             {"world", -1, world_answer, tls}};
    int* const ports[3] = {&settings.platform_port, &settings.proxy_port, &settings.world_port};
    for (int i = 0; i < 3; ++i) {
        listeners[i].fd = open_listener(settings.listen_address, *ports[i], error);
        if (listeners[i].fd < 0) {
            std::fprintf(stderr, "sandbox: cannot listen on %s %s\n", listeners[i].name,
                         error.c_str());
            for (int j = 0; j < i; ++j)
                close(listeners[j].fd);
            free_tls_server(tls);
            return 1;
        }
        // The pages name the proxy by its port, so a free port taken here
        // must be known before the first answer.
        *ports[i] = listening_port(listeners[i].fd);
    }

    sandbox_state state;
    start_state(state);
    std::vector<std::thread> threads;
    for (const listener& l : listeners)
        threads.emplace_back(serve, std::cref(l), stop_pipe[0], std::ref(state),
                             std::cref(settings));

    // The one line that tells a waiting script the world is up, and where:
    // error messages go to standard error and begin with "sandbox:". Under
    // TLS each host carries its scheme; the plain line stays as it was.
    const char* scheme = tls ? "https://" : "";
    const std::string host = service_host(settings);
    std::printf("# sandbox ready platform=%s%s:%d proxy=%s%s:%d world=%s%s:%d\n", scheme,
                host.c_str(), settings.platform_port, scheme, host.c_str(), settings.proxy_port,
                scheme, host.c_str(), settings.world_port);
    std::fflush(stdout);

    int signal_number = 0;
    while (sigwait(&stop_signals, &signal_number) != 0) { }
    if (settings.verbose)
        std::fprintf(stderr, "sandbox: stopping on signal %d\n", signal_number);
    if (write(stop_pipe[1], "x", 1) != 1)
        std::perror("sandbox: write");
    for (std::thread& t : threads)
        t.join();
    for (const listener& l : listeners)
        close(l.fd);
    free_tls_server(tls);
    close(stop_pipe[0]);
    close(stop_pipe[1]);
    if (settings.log_file)
        std::fclose(settings.log_file);
    return 0;
}
