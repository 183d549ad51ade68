// The stages of a run, in the order they run. Each gives back what
// happened and writes nothing: the watch loop writes every line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/settings.h"
#include "http/http_client.h"

// The browser identification sent to the game's world server, at the
// sign-in and with every poll.
inline constexpr char user_agent[] = "Mozilla/5.0 (test) Firefox/3";

// The pages that the sign-in cookies are sent to: the platform's session
// to the application page, the game's to the village page.
inline constexpr char application_page_path[] = "/run_appli.pl?id=6598";
inline constexpr char village_page_path[] = "/village.php";

// The requests of a run, in the order they go out.
enum stage {
    stage_platform_sign_in,
    stage_application_page,
    stage_signed_request,
    stage_game_sign_in,
    stage_village_page,
};

// What the lines of a run say about a stage.
struct stage_texts {
    // Names it in the cause lines: "platform sign-in at mixi.jp:80: ...".
    const char* label;
    // The option that names its host for a run (in place of the build's
    // setting); "" where a page names it.
    const char* host_option;
    // On standard output when its answer lacks what it asks for; "" for
    // the poll, which prints "?" instead.
    const char* error_line;
    // When the answer held it, but in a form the next stage cannot use;
    // "" where the stage has no such check.
    const char* unusable_line;
};

const stage_texts& texts_of(stage which);

// The stage's error line, with the game's domain of the settings in it.
std::string error_line(stage which, const settings& hosts);

// What a stage has to say. A stage that failed has its fixed error line
// and, for standard error, the line that tells why; progress lines come
// before either.
struct stage_report {
    std::vector<std::string> progress;
    std::string error;
    std::string cause;
    // For standard error, before the cause: what a stage that went on
    // left out (cookies past a host's limits).
    std::vector<std::string> notes;
    bool failed() const { return !error.empty(); }
};

// The values the gadget proxy signs for the game login.
struct signed_login {
    std::string p, ts, cd;
};

// The account a run signs in with. The password is kept here, apart from
// the sign-in form that the signed request empties, for signing in again.
struct account {
    std::string email;
    std::string password;
};

struct platform_result {
    stage_report report;
    std::string session_cookie, member_id;
};

struct signed_result {
    stage_report report;
    signed_login login;
};

struct game_result {
    stage_report report;
    std::string game_cookie;
};

platform_result platform_login(const form_fields& fields, http_client& client,
                               const settings& hosts);

signed_result signed_request(const std::string& session_cookie, const std::string& member_id,
                             form_fields& fields, http_client& client, const settings& hosts);

game_result game_login(const signed_login& login, std::int32_t interval, http_client& client,
                       const settings& hosts);

// A new client with the request limits of the settings.
http_client client_for(const settings& hosts);

// The three sign-in stages in turn: platform, signed request and game, on a
// new client, so that every sign-in goes out as the first one of a run
// does, with nothing of an earlier request. Its lookups go through names,
// the run's resolver, whose bound holds for all the run's clients. The
// report holds the progress lines of every stage that ran.
game_result sign_in(const account& who, std::int32_t interval, const settings& hosts,
                    const resolver& names);

// What one poll brought back.
enum poll_outcome {
    poll_fields,    // the page showed at least one of the five fields
    poll_no_fields, // a page came, its head read to the end, but showed none
    poll_no_page,   // the request failed before the end of a response head
};

struct poll_result {
    poll_outcome outcome = poll_no_page;
    // The five fields of the report line, each with its tab: the amount,
    // or "?" where the page did not show it.
    std::string fields;
    // For standard error: why fields are missing; empty when none is.
    std::string cause;
    // The address asked for, for the line that says the page answers again.
    std::string url;
};

// Fetches the village page once.
poll_result poll_once(http_client& client, const std::string& game_cookie,
                      const settings& hosts);
