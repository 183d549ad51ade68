/*
 * Drives the sandbox program for tests. spawn forks it with its stdout on a pipe, start_sandbox
 * waits for the ready line on that pipe and reads the three ports from it, and stop_sandbox or the
 * sandbox_process destructor signals it, reaps it and closes the pipe. Requests go out over plain
 * loopback sockets in round_trip, or through tls_round_trip when exchange finds a root file on the
 * box. Either way the bytes end in parse_response, which fills a raw_response with status,
 * headers, body and framing checks. request_text builds the LF-ended requests that exchange turns
 * into CR LF over TLS.
 */
#include "sandbox/test_client.h"

#include "sandbox/percent.h"
#include "sandbox/test_tls_client.h"
#include "tests/support/chunked_body.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef SANDBOX_PATH
#error "SANDBOX_PATH must name the sandbox program"
#endif

namespace {

// A steady clock is used so that a change to the wall clock cannot move a deadline.
typedef std::chrono::steady_clock clock_type;

// Milliseconds until the deadline, clamped at 0. The result can go straight into poll as a
// timeout, and a passed deadline reads as zero rather than negative.
long long ms_left(clock_type::time_point deadline)
{
    long long left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
    return left < 0 ? 0 : left;
}

// Waits up to wait_ms for the child to end; its wait status or -1.
int wait_for(pid_t pid, int wait_ms)
{
    clock_type::time_point deadline = clock_type::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        int status = 0;
        // WNOHANG checks without blocking. A result of 0 means the child is still running, so the
        // loop sleeps 10 ms between checks until the deadline.
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return status;
        // A waitpid error, such as a child already reaped, ends the wait at once with -1, the same
        // result as a timeout.
        if (done < 0 || ms_left(deadline) == 0)
            return -1;
        usleep(10000);
    }
}

// Forks and runs SANDBOX_PATH with args after it. On success it returns the pid and sets stdout_fd
// to the read end of a pipe carrying the child's stdout. On a pipe or fork failure it returns -1
// and leaves stdout_fd untouched.
pid_t spawn(const std::vector<std::string>& args, int& stdout_fd, const std::string& stderr_path)
{
    int out[2];
    if (pipe(out) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        // In the child only, stdout becomes the pipe and both original pipe ends are closed, so fd
        // 1 is the only writer left.
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        // Without a path, or when the file cannot be opened, the child keeps the parent's stderr.
        if (!stderr_path.empty()) {
            int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err >= 0)
                dup2(err, 2);
        }
        std::vector<char*> argv;
        std::string program = SANDBOX_PATH;
        argv.push_back(&program[0]);
        // execv needs non-const char pointers, so the arguments are copied into strings the child
        // owns; they live until execv replaces the process.
        std::vector<std::string> copies = args;
        for (std::string& a : copies)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // This is reached only when execv fails. _exit skips the atexit handlers and stdio buffers
        // that fork duplicated, and 127 marks the failed start.
        _exit(127);
    }
    // The parent must drop its write end, or reads would never see end of file after the child
    // exits.
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return -1;
    }
    stdout_fd = out[0];
    return pid;
}

// True once the ready line has been read, into seen; false when the
// program ends or stays silent too long.
bool wait_ready(int fd, std::string& seen)
{
    clock_type::time_point deadline = clock_type::now() + std::chrono::seconds(5);
    // Reading continues until the text starts with the ready prefix and holds a full line. Output
    // that starts with anything else never passes this test, so the wait then ends at the 5-second
    // deadline or at end of file.
    while (seen.compare(0, 16, "# sandbox ready ") != 0 || seen.find('\n') == std::string::npos) {
        pollfd p = {fd, POLLIN, 0};
        // poll gets only the time left, so the 5 seconds cover all reads together, not each read.
        if (poll(&p, 1, static_cast<int>(ms_left(deadline))) <= 0)
            return false;
        char chunk[256];
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got <= 0)
            return false;
        // Everything read is kept, including any bytes past the first newline.
        seen.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
}

// The head's LFs as CR LF; the body stays as it is.
std::string crlf_head(const std::string& text)
{
    // Only LFs up to and including the blank line get a CR. The request line, the Host line and
    // the blank line gain CRs, while an LF inside the body stays bare. With no blank line at all,
    // every LF is converted.
    std::string::size_type head_end = text.find("\n\n");
    std::string out;
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (head_end == std::string::npos || i <= head_end + 1))
            out += '\r';
        out += text[i];
    }
    return out;
}

// Fills response from raw. received is set first, so bytes with no blank line still count as
// received while status stays 0 and the headers and body stay empty. A CR LF CR LF end is looked
// for first, and a bare LF LF end is the fallback.
void parse_response(const std::string& raw, raw_response& response)
{
    response.received = !raw.empty();
    std::string::size_type end = raw.find("\r\n\r\n");
    std::string::size_type body_start = end + 4;
    if (end == std::string::npos) {
        end = raw.find("\n\n");
        if (end == std::string::npos)
            return;
        body_start = end + 2;
    }
    // The head keeps the line end of its last line, so every head line is followed by an LF for
    // the split below. In the LF LF case the head also keeps the blank line, whose empty entry
    // clears crlf_head and matches no header.
    std::string head = raw.substr(0, end + 2);
    response.body = raw.substr(body_start);

    response.crlf_head = true;
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (std::string::size_type lf; (lf = head.find('\n', start)) != std::string::npos;
         start = lf + 1) {
        std::string line = head.substr(start, lf - start);
        // A line without a trailing CR clears crlf_head for the whole head. The CR is stripped
        // only from lines that have one.
        if (line.empty() || line.back() != '\r')
            response.crlf_head = false;
        else
            line.pop_back();
        lines.push_back(line);
    }
    // Only HTTP/1.1 status lines are read. Anything else leaves status 0 and no headers, although
    // body has already been set.
    if (lines.empty() || lines[0].compare(0, 9, "HTTP/1.1 ") != 0)
        return;
    // atoi reads the leading digits, so HTTP/1.1 302 Found gives 302.
    response.status = std::atoi(lines[0].c_str() + 9);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Each header is split at its first colon-space; a line without one is dropped. Names keep
        // their letter case for header_values.
        std::string::size_type colon = lines[i].find(": ");
        if (colon != std::string::npos)
            response.headers.push_back({lines[i].substr(0, colon), lines[i].substr(colon + 2)});
    }
    // Decoding happens only when exactly one Transfer-Encoding header has the exact value chunked.
    // The coded text is saved in chunked_body before decode_chunked is given body, and the call's
    // result becomes last_chunk.
    if (header_values(response, "Transfer-Encoding") == std::vector<std::string>{"chunked"}) {
        response.chunked_body = response.body;
        response.last_chunk = decode_chunked(response.body);
    }
    // This needs exactly one Content-Length whose text equals the decimal size of body as it
    // stands after any decoding. For a 12-byte body, 12 matches, while 012 or two equal headers do
    // not.
    std::vector<std::string> lengths = header_values(response, "Content-Length");
    response.length_matches =
        lengths.size() == 1 && lengths[0] == std::to_string(response.body.size());
}

// The port the ready line names for service, or 0; the host may carry
// https://.
int ready_port(const std::string& line, const std::string& service)
{
    for (std::string host : {"127.0.0.1:", "https://127.0.0.1:"}) {
        std::string::size_type at = line.find(" " + service + "=" + host);
        if (at != std::string::npos)
            return std::atoi(line.c_str() + at + service.size() + 2 + host.size());
    }
    return 0;
}

} // namespace

// A box that was never started, or was already stopped, has pid -1, so only a live child is
// signalled here.
sandbox_process::~sandbox_process()
{
    if (pid > 0)
        stop_sandbox(*this, SIGTERM);
}

bool start_sandbox(sandbox_process& box, const std::vector<std::string>& extra,
                   const std::string& stderr_path)
{
    // Free ports of the system's choosing, which the ready line names.
    std::vector<std::string> args = {"--platform", "0", "--proxy", "0", "--world", "0"};
    // The extra arguments follow the zero ports on the command line.
    args.insert(args.end(), extra.begin(), extra.end());
    int out = -1;
    pid_t pid = spawn(args, out, stderr_path);
    if (pid < 0)
        return false;
    std::string ready;
    // On a silent or failed start the child is killed and reaped here, because box gets no pid and
    // its destructor would not do it.
    if (!wait_ready(out, ready)) {
        close(out);
        kill(pid, SIGKILL);
        wait_for(pid, 3000);
        return false;
    }
    // From here on, box owns the child and the pipe even if a port is missing below, so the
    // destructor still stops the child.
    box.pid = pid;
    box.stdout_fd = out;
    // ready_line keeps the first line with its LF, while the ports are searched for in all the
    // text read so far.
    box.ready_line = ready.substr(0, ready.find('\n') + 1);
    box.platform_port = ready_port(ready, "platform");
    box.proxy_port = ready_port(ready, "proxy");
    box.world_port = ready_port(ready, "world");
    // A zero port means the text read did not name that service.
    return box.platform_port > 0 && box.proxy_port > 0 && box.world_port > 0;
}

int stop_sandbox(sandbox_process& box, int signal_number, int wait_ms)
{
    if (box.pid <= 0)
        return -1;
    // If the wait times out, the child is killed with SIGKILL and reaped for up to 3 seconds, and
    // -1 is returned instead of a status.
    kill(box.pid, signal_number);
    int status = wait_for(box.pid, wait_ms);
    if (status == -1) {
        kill(box.pid, SIGKILL);
        wait_for(box.pid, 3000);
    }
    // pid and stdout_fd are reset so that a second call, or the destructor, returns at once.
    box.pid = -1;
    if (box.stdout_fd >= 0)
        close(box.stdout_fd);
    box.stdout_fd = -1;
    return status;
}

int run_sandbox_to_exit(const std::vector<std::string>& args, int wait_ms)
{
    int out = -1;
    // The child's stdout goes to a pipe that is never read, and its stderr goes to /dev/null.
    pid_t pid = spawn(args, out, "/dev/null");
    if (pid < 0)
        return -1;
    int status = wait_for(pid, wait_ms);
    close(out);
    if (status == -1) {
        kill(pid, SIGKILL);
        wait_for(pid, 3000);
        return -1;
    }
    // Only a normal exit gives its code; a child ended by a signal also yields -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Values come back in the order the headers were received, and the result is empty when no header
// matches.
std::vector<std::string> header_values(const raw_response& response, const std::string& name)
{
    std::vector<std::string> values;
    for (const std::pair<std::string, std::string>& h : response.headers) {
        if (h.first == name)
            values.push_back(h.second);
    }
    return values;
}

int connect_to(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    // The port is sent in network byte order to the loopback address. connect blocks until the
    // connection is accepted or refused.
    address.sin_port = htons(static_cast<unsigned short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// When connecting fails, the response comes back with received false and everything else at its
// defaults.
raw_response round_trip(int port, const std::string& text, bool end_sending)
{
    raw_response response;
    int fd = connect_to(port);
    if (fd < 0)
        return response;
    std::string::size_type sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error rather than SIGPIPE. A failed
        // send ends sending, but the reply is still read.
        ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::string::size_type>(n);
    }
    if (end_sending)
        shutdown(fd, SHUT_WR);
    std::string raw;
    bool ended = false;
    // One 10-second deadline covers the whole read. When it runs out, ended stays false and
    // whatever arrived is still parsed.
    clock_type::time_point deadline = clock_type::now() + std::chrono::seconds(10);
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(ms_left(deadline))) <= 0)
            break;
        char chunk[16384];
        ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        // End of file and recv errors both count as the server ending the connection.
        if (got <= 0) {
            ended = true;
            break;
        }
        raw.append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
    parse_response(raw, response);
    response.ended_by_server = ended;
    return response;
}

raw_response exchange(const sandbox_process& box, int port, const std::string& text)
{
    // Without a root file the text goes over plain TCP as given. With one, its head is converted
    // to CR LF and only the TLS answer's bytes are parsed, so received stays false when the
    // handshake fails and ended_by_server is never set.
    if (box.ca_file.empty())
        return round_trip(port, text);
    return parse_raw_response(tls_round_trip(port, crlf_head(text), box.ca_file).bytes);
}

raw_response parse_raw_response(const std::string& raw)
{
    raw_response response;
    parse_response(raw, response);
    return response;
}

std::string request_text(const std::string& method, const std::string& target,
                         const header_list& headers, const std::string& body)
{
    // A GET of /x with no headers and no body gives the request line, Host, Connection: close and
    // a blank line, all ending in LF. Content-Length is added only for a non-empty body, so a POST
    // with an empty body carries none.
    std::string text = method + " " + target + " HTTP/1.1\n";
    for (const std::pair<std::string, std::string>& h : headers)
        text += h.first + ": " + h.second + "\n";
    text += "Host: 127.0.0.1\nConnection: close\n";
    if (!body.empty())
        text += "Content-Length: " + std::to_string(body.size()) + "\n";
    return text + "\n" + body;
}

std::string encode_lower(const std::string& text)
{
    return percent_encode(text, false);
}

std::string decode_escapes(const std::string& text)
{
    std::string decoded;
    // percent_decode's output is used only when it succeeds; otherwise the input comes back
    // unchanged.
    return percent_decode(text, decoded) ? decoded : text;
}
