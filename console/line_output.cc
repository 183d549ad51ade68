/*
 * Collects characters and blocks into pending, and only on a flush hands them to write_whole in
 * one piece; last keeps that write's status for last_line_status to report.
 */
#include "console/line_output.h"

std::streambuf::int_type line_buffer::overflow(int_type c)
{
    if (!traits_type::eq_int_type(c, traits_type::eof()))
        pending += traits_type::to_char_type(c);
    return traits_type::not_eof(c);
}

std::streamsize line_buffer::xsputn(const char* s, std::streamsize n)
{
    pending.append(s, static_cast<std::size_t>(n));
    return n;
}

int line_buffer::sync()
{
    if (pending.empty())
        return 0;
    last = write_whole(descriptor, pending);
    // A line that did not go out is dropped, not sent later beside another.
    pending.clear();
    // A -1 here makes the flushing stream set badbit.
    return last == line_written ? 0 : -1;
}

line_status last_line_status(const std::ostream& out)
{
    const line_buffer* buffer = dynamic_cast<const line_buffer*>(out.rdbuf());
    if (buffer)
        return buffer->last;
    return out.bad() ? line_not_written : line_written;
}
