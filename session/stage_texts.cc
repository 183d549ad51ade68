/*
 * Holds each stage's label, host option, error line and unusable line, indexed by the stage enum,
 * and puts the game domain into error lines.
 */
#include "session/stage_texts.h"

#include "text/text.h"

namespace {

// In the order of the enum. The game's sign-in names its own domain.
const stage_texts table[] = {
    {"platform sign-in", "--platform", "Error: login failed.", "Error: mixi id."},
    {"application page", "--platform", "Error: iframe.", "Error: url parse error."},
    {"signed request", "", "Error", ""},
    {"game sign-in", "--world", "Error: GAME_DOMAIN login failed.", ""},
    {"village page", "--world", "", ""},
};

// A stage without a row, or a row without a stage, stops the build.
static_assert(sizeof table / sizeof table[0] == stage_village_page + 1, "one row per stage");

} // namespace

const stage_texts& texts_of(stage which)
{
    return table[which];
}

std::string error_line(stage which, const settings& hosts)
{
    return replace_all(table[which].error_line, "GAME_DOMAIN", hosts.game_domain);
}
