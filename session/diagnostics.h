// Lines on standard error that tell the user why a step or a poll failed,
// in terms they can act on: the server's host and port, and the cause. They
// hold nothing the user sent and no secret a server sent (no password,
// cookie value, token or signed value): fixed texts, the host part of an
// address, and of an answer that was no success its status, its reason
// phrase and the path a redirection names, these only as plain short text
// and the path without its query or parameters.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "http/http_client.h"
#include "session/stage_texts.h"

// After a failed stage, with the URL it asked for last and the client as
// that request left it: the network's cause when the request failed, the
// status when the answer was no success (and where a redirection sent the
// request), otherwise content_cause.
std::string step_cause(stage which, const std::string& url, const http_client& client,
                       const char* content_cause);

// A line about the stage at url with a cause of the caller's.
std::string stage_cause(stage which, const std::string& url, const std::string& cause);

// After a stage whose answer was too large for the memory there is.
std::string memory_cause(stage which, const std::string& url);

// After a poll, with the names of the fields its page did not show; empty
// when it showed them all.
std::string poll_cause(const std::string& url, const http_client& client,
                       const std::vector<std::string>& missing, std::size_t field_count);

// Where the cause lines of one run go; nowhere without a stream, as in the
// tests of a single stage.
struct cause_log {
    std::ostream* err = nullptr;
    // A poll's cause is written when it differs from the one before; a poll
    // that shows every field ends the run of failures.
    std::string last_poll_cause;
    // Polls in a row that showed none of the fields: the length of an
    // outage, told when the page answers again.
    long long failed_polls = 0;
};

void write_cause(cause_log& causes, const std::string& line);

void write_poll_cause(cause_log& causes, const std::string& line);

// After each poll, before its cause: a poll that shows fields after polls
// that showed none says so once, "answering again after N polls".
void count_poll(cause_log& causes, bool showed_fields, const std::string& url);

// After a report line that did not reach standard output: its reader has
// gone, or the write failed (a full disk).
void write_unwritten_line(cause_log& causes, bool reader_gone);
