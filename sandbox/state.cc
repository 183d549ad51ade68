/*
 * Keeps what the three services remember, behind the one mutex in sandbox_state. Each public
 * function except start_state and seconds_since_start holds state.lock for its whole body, and the
 * helpers named *_locked expect that lock already held, so they must never call a public function.
 * issue_session pairs a platform session with a raw token, issue_game_login remembers a p/ts/cd
 * triple, and issue_world_session opens an SSID whose pages take_village_page counts. When those
 * counts reach the settings' limits, the session ends, maintenance starts or the platform goes
 * down. start_state must run first, because it seeds the generator and starts the clock.
 */
#include "sandbox/state.h"

#include <ctime>

const char* const account_member_id = "0031337";
const char* const app_id = "6598";

namespace {

// Callers hold state.lock.
std::string hex_locked(sandbox_state& state, int digits)
{
    // Each digit comes from the low four bits of one generator draw, so each of the 16 characters
    // is equally likely.
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < digits; ++i)
        out += hex[state.random() & 15];
    return out;
}

// Letters of both cases, digits, "+" and "/": the raw token must hold
// characters that have to be escaped inside a URL.
std::string token_letters_locked(sandbox_state& state, int count)
{
    static const char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (int i = 0; i < count; ++i)
        out += letters[state.random() % 64];
    return out;
}

// Spaces join the three parts, so a triple matches a remembered login only if all three texts are
// exactly equal; a number written with other digits, such as ts "0123" for "123", does not match.
std::string login_key(const game_login& login) { return login.ts + " " + login.cd + " " + login.p; }

} // namespace

void start_state(sandbox_state& state)
{
    std::random_device device;
    // Four words from random_device seed the 64-bit generator, so every run gives other sessions,
    // tokens and triples.
    std::seed_seq seed{device(), device(), device(), device()};
    state.random.seed(seed);
    state.started = std::chrono::steady_clock::now();
}

long long seconds_since_start(sandbox_state& state)
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                            state.started)
        .count();
}

std::string random_hex(sandbox_state& state, int digits)
{
    std::lock_guard<std::mutex> hold(state.lock);
    return hex_locked(state, digits);
}

std::string issue_session(sandbox_state& state)
{
    std::lock_guard<std::mutex> hold(state.lock);
    // The session value is the member id, an underscore and 24 random hex digits.
    std::string session = std::string(account_member_id) + "_" + hex_locked(state, 24);
    // Always holds ":", "+", "/" and "=", whatever the random letters are.
    std::string token = std::string(app_id) + ":" + account_member_id + ":" +
        token_letters_locked(state, 6) + "+/=" + hex_locked(state, 16);
    state.session_tokens[session] = token;
    state.tokens.insert(token);
    return session;
}

bool session_token(sandbox_state& state, const std::string& session, std::string& token)
{
    std::lock_guard<std::mutex> hold(state.lock);
    std::map<std::string, std::string>::const_iterator found = state.session_tokens.find(session);
    if (found == state.session_tokens.end())
        return false;
    token = found->second;
    return true;
}

bool token_issued(sandbox_state& state, const std::string& token)
{
    std::lock_guard<std::mutex> hold(state.lock);
    return state.tokens.count(token) != 0;
}

game_login issue_game_login(sandbox_state& state)
{
    std::lock_guard<std::mutex> hold(state.lock);
    game_login login;
    // p is fresh for every login, never handed out twice.
    do {
        // The modulo gives 10000000 to 99999999, always eight digits. A value already in issued_p
        // is drawn again, so two logins never share a p.
        login.p = std::to_string(10000000 + state.random() % 90000000);
    } while (state.issued_p.count(login.p) != 0);
    state.issued_p.insert(login.p);
    // ts is wall-clock seconds at issue, while the village amounts use the steady clock in
    // started.
    login.ts = std::to_string(static_cast<long long>(std::time(nullptr)));
    login.cd = "c0ffee_" + hex_locked(state, 12);
    state.game_logins.insert(login_key(login));
    return login;
}

bool game_login_issued(sandbox_state& state, const game_login& login)
{
    std::lock_guard<std::mutex> hold(state.lock);
    return state.game_logins.count(login_key(login)) != 0;
}

std::string issue_world_session(sandbox_state& state)
{
    std::lock_guard<std::mutex> hold(state.lock);
    std::string ssid = hex_locked(state, 32);
    // A new session starts with no pages shown; take_village_page counts from here.
    state.world_sessions[ssid] = 0;
    return ssid;
}

bool take_village_page(sandbox_state& state, const std::string& ssid,
                       const sandbox_settings& settings)
{
    std::lock_guard<std::mutex> hold(state.lock);
    std::map<std::string, long long>::iterator session = state.world_sessions.find(ssid);
    if (session == state.world_sessions.end())
        return false;
    // The increment comes before the test, so with session_polls 3 the third page erases the
    // session yet still returns true, and the fourth finds nothing. A limit the count never
    // reaches, such as 0, leaves sessions open.
    if (++session->second == settings.session_polls)
        state.world_sessions.erase(session);
    // Only pages shown to a known session count, and they count across every session in the world.
    ++state.village_pages;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    // Equality makes this fire only once, on the page that reaches the limit. Clearing the map
    // drops every session, including the one being served, but this page is still shown.
    if (state.village_pages == settings.maintenance_after) {
        state.world_sessions.clear();
        state.maintenance_until = now + std::chrono::seconds(settings.maintenance_seconds);
    }
    // The platform's downtime fires once, on the same world-wide page count, and leaves world
    // sessions alone.
    if (state.village_pages == settings.platform_down_after)
        state.platform_down_until = now + std::chrono::seconds(settings.platform_down_seconds);
    return true;
}

bool in_maintenance(sandbox_state& state)
{
    std::lock_guard<std::mutex> hold(state.lock);
    // Before any trigger maintenance_until is a default time_point at the clock's epoch, so this
    // is false.
    return std::chrono::steady_clock::now() < state.maintenance_until;
}

bool platform_down(sandbox_state& state)
{
    std::lock_guard<std::mutex> hold(state.lock);
    return std::chrono::steady_clock::now() < state.platform_down_until;
}
