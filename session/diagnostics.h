// Lines on standard error that tell the user why a step or a poll failed,
// in terms they can act on: the server's host and port, and the cause. They
// hold nothing the user or a server sent (no password, cookie value, token
// or signed value): only the host part of an address and fixed texts.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "http/http_client.h"

// While one lives, cause lines go to err; without one they go nowhere, as
// in the tests of a single stage.
struct cause_lines_to {
    explicit cause_lines_to(std::ostream& err);
    ~cause_lines_to();
    cause_lines_to(const cause_lines_to&) = delete;
    cause_lines_to& operator=(const cause_lines_to&) = delete;
};

// After a failed step ("platform sign-in"), with the URL it asked for last
// and the client as that request left it: the network's cause when the
// request failed, otherwise content_cause.
void report_step_failure(const char* step, const std::string& url, const http_client& client,
                         const char* content_cause);

// After a report line that did not reach standard output: its reader has
// gone, or the write failed (a full disk).
void report_unwritten_line(bool reader_gone);

// After each poll, with the names of the fields its page did not show. A
// cause is written when it differs from the one before; a poll that shows
// every field ends the run of failures, so the next one is written again.
// A poll that shows fields after polls that showed none says so once:
// "answering again after N polls".
void report_poll(const std::string& url, const http_client& client,
                 const std::vector<std::string>& missing, std::size_t field_count);
