// Standard output as the watcher writes it: every line reaches the file or
// pipe whole, or nothing of it does, so that a reader never sees a cut line
// glued to the next one.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

enum line_status {
    line_written,
    line_not_written, // the disk is full, say: a later line may get through
    line_reader_gone, // the pipe's reader has gone: no line will get through
};

// Writes the bytes to the descriptor in as many calls as it takes; when one
// fails, what went out of them on a regular file is taken back.
line_status write_whole(int descriptor, const std::string& bytes);

// Keeps what the stream puts in until the stream is flushed, then writes
// it with write_whole; a failure sets the stream's badbit.
struct line_buffer : std::streambuf {
    explicit line_buffer(int descriptor) : descriptor(descriptor) {}
    ~line_buffer() override { sync(); }

    int descriptor;
    std::string pending;
    line_status last = line_written;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;
};

// How the stream's last flush went: for a stream on a line_buffer, as that
// says; for any other, not written when the stream is bad.
line_status last_line_status(const std::ostream& out);
