/*
 * Makes the page a watch output: two callbacks sharing one page_output record each sign-in that
 * worked and each poll, and every cause they return goes to the cause log.
 */
#include "session/page_watch.h"

#include <memory>

namespace {

page_poll page_poll_of(const village_reading& reading)
{
    page_poll poll;
    poll.time = reading.time;
    for (int i = 0; i < resource_count; ++i)
        poll.shown[i] = amount_number(reading.amounts[i], poll.amount[i]);
    return poll;
}

} // namespace

watch_output page_watch_output(const page_settings& settings, cause_log& causes)
{
    // Both callbacks keep the one page.
    auto page = std::make_shared<page_output>();
    write_cause(causes, page_start(*page, settings));
    return {[page, &causes](const sign_in_news& news) {
                if (news.worked)
                    write_cause(causes, page_on_sign_in(*page, news.time));
            },
            [page, &causes](const village_reading& reading) {
                write_cause(causes, page_on_poll(*page, page_poll_of(reading)));
            }};
}
