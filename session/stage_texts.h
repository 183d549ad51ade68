// The requests of a run, in the order they go out, and what the lines of a
// run say about each.
#pragma once

#include <string>

#include "cli/settings.h"

// The browser identification sent to the game's world server, at the
// sign-in and with every poll.
inline constexpr char user_agent[] = "Mozilla/5.0 (test) Firefox/3";

// The pages that the sign-in cookies are sent to: the platform's session
// to the application page, the game's to the village page.
inline constexpr char application_page_path[] = "/run_appli.pl?id=6598";
inline constexpr char village_page_path[] = "/village.php";

enum stage {
    stage_platform_sign_in,
    stage_application_page,
    stage_signed_request,
    stage_game_sign_in,
    stage_village_page,
};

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
