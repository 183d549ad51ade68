// For the tests: starts the sandbox program and talks raw HTTP to it.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

typedef std::vector<std::pair<std::string, std::string>> header_list;

struct sandbox_process {
    pid_t pid = -1;
    int platform_port = 0;
    int proxy_port = 0;
    int world_port = 0;
    int stdout_fd = -1;
    std::string ready_line; // as printed, LF included
    // Set by a test of a world under TLS: the root its certificate is
    // checked against. The steps then speak TLS to every service.
    std::string ca_file;

    sandbox_process() = default;
    sandbox_process(const sandbox_process&) = delete;
    sandbox_process& operator=(const sandbox_process&) = delete;
    // Stops the program if a test left it running.
    ~sandbox_process();
};

// Starts the sandbox on free ports, plus the extra arguments. True once it
// has printed its ready line, which names the ports. With stderr_path, its
// stderr goes to that file.
bool start_sandbox(sandbox_process& box, const std::vector<std::string>& extra,
                   const std::string& stderr_path = std::string());

// Sends the signal and waits up to wait_ms for the program to end. Returns
// its wait status, or -1 when it had to be killed.
int stop_sandbox(sandbox_process& box, int signal_number, int wait_ms = 3000);

// Runs the sandbox with exactly these arguments and waits for it to end by
// itself; its exit code, or -1 when it was still running after wait_ms.
int run_sandbox_to_exit(const std::vector<std::string>& args, int wait_ms);

struct raw_response {
    bool received = false; // any bytes came back
    int status = 0;
    header_list headers; // in the order sent
    std::string body; // with a chunked coding undone
    // Under "Transfer-Encoding: chunked": the body as sent, and whether its
    // last chunk came.
    std::string chunked_body;
    bool last_chunk = false;
    bool crlf_head = false; // every head line ended in CRLF
    bool length_matches = false; // Content-Length was sent and equals the body size
    // round_trip: the server ended the connection, rather than the wait
    // for it running out.
    bool ended_by_server = false;
};

// Values of the headers with exactly this name (letter case included).
std::vector<std::string> header_values(const raw_response& response, const std::string& name);

// Connects to 127.0.0.1:port; -1 on failure.
int connect_to(int port);

// Sends text on a new connection and reads until the server closes it.
// With end_sending the client closes its sending side after the text, as a
// client that gives up mid-request would.
raw_response round_trip(int port, const std::string& text, bool end_sending = false);

// round_trip, or tls_round_trip with the box's root when it has one; over
// TLS the request's head lines end in CR LF, as a client of an https://
// host sends them.
raw_response exchange(const sandbox_process& box, int port, const std::string& text);

// Splits what a server sent into status, headers and body.
raw_response parse_raw_response(const std::string& raw);

// A request as the watcher writes it: LF line ends, the given headers in
// order, then Host, Connection: close, and Content-Length when there is a
// body.
std::string request_text(const std::string& method, const std::string& target,
                         const header_list& headers, const std::string& body = std::string());

// The watcher's own encoding: letters and digits stay, everything else is
// %xx in lower-case hex.
std::string encode_lower(const std::string& text);

// Decodes %xx in either case; a text with a malformed escape comes back
// unchanged.
std::string decode_escapes(const std::string& text);
