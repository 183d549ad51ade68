// What the page of the village shows, kept between polls and carried in
// the page itself, so that a watcher started again draws on where the last
// one stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "session/reading.h"

struct page_poll {
    std::int64_t time = 0;
    // False where the page did not show the field ("?" in the report); a
    // poll that failed shows none.
    bool shown[resource_count] = {};
    long long amount[resource_count] = {};
};

// The last 14 days of polls, or the last 20,000 of them, whichever is less,
// and the sign-ins among them.
struct page_history {
    std::int32_t interval = 30;
    std::deque<page_poll> polls;
    std::deque<std::int64_t> sign_ins;
    // The bytes the polls take in the data block, kept as they come and go
    // so that the bound on the block costs nothing per poll.
    std::size_t poll_bytes = 0;
};

const std::int64_t history_span = 14 * 86400;
const std::size_t history_polls = 20000;
// Far more than 20,000 polls of real amounts take; it holds the page under
// its limit whatever the amounts' digits.
const std::size_t history_block_limit = 1200000;

// A whole number in plain digits, a "-" before it allowed, within a long
// long: the amounts of the block and of a report line.
bool read_whole_number(const std::string& word, long long& value);

// Adds a poll, and lets go of those that fall out of the bounds.
void history_add_poll(page_history& history, const page_poll& poll);
void history_add_sign_in(page_history& history, std::int64_t time);

// The data block's text: one line per poll and per sign-in, between a
// first line that names the format and a last that counts them, so that a
// cut or edited block is told from a whole one.
std::string history_block(const page_history& history);

// Reads a block's text back. False, with reason set to what was wrong in
// it, for a block that is not whole and well-formed; history is then left
// as it was.
bool read_history_block(const std::string& text, page_history& history, std::string& reason);
