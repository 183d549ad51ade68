// The five searches one poll makes on the village page, as poll_village
// spells them.
#pragma once

const char* const village_patterns[] = {
    "<span class=\"normal\" id=\"wood\">([^<]+)</span>",
    "<span class=\"normal\" id=\"stone\">([^<]+)</span>",
    "<span class=\"normal\" id=\"iron\">([^<]+)</span>",
    "<span class=\"normal\" id=\"rice\">([^<]+)</span>",
    "<img[^>]+ico_human.gif[^>]+> (\\d+) <span",
};
