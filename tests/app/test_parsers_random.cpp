// The two parsers of outside input, the command-line tail and the channel
// option, against small models of their rules written apart from the
// product, over many generated inputs. Each test prints its seed; set
// RUN_PARSER_SEED to that number to repeat a run.
#include <gtest/gtest.h>

#include "app/app.h"
#include "support.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <regex>
#include <string>

namespace {

// ---- Seeds and reports ----

unsigned parser_seed()
{
    std::string given = get_env("RUN_PARSER_SEED");
    if (!given.empty())
        return (unsigned)std::strtoul(given.c_str(), nullptr, 10);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (unsigned)(now.QuadPart ^ (now.QuadPart >> 32)) ^ (GetCurrentProcessId() << 16);
}

std::string seed_note(unsigned seed)
{
    return "seed " + std::to_string(seed) + " (RUN_PARSER_SEED=" + std::to_string(seed) + " repeats this run)";
}

// The bytes as C source would spell them, so that a report shows tabs,
// line ends and bytes of 0x80 and above.
std::string visible(const std::string &text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += (char)c;
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c >= 0x7F) {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

// ---- Generated text ----

struct generator {
    std::mt19937 random;
    explicit generator(unsigned seed) : random(seed) {}

    int below(int limit) { return std::uniform_int_distribution<int>(0, limit - 1)(random); }
    bool chance(int percent) { return below(100) < percent; }
    char pick(const std::string &bytes) { return bytes[(size_t)below((int)bytes.size())]; }

    // Every byte but NUL, with more weight on those the rules look at.
    char any_byte()
    {
        switch (below(10)) {
        case 0:
            return pick(" \t");
        case 1:
            return '"';
        case 2:
            return pick("\r\n\v\f");
        case 3:
            return pick("0123456789");
        case 4:
            return pick("+-=");
        case 5:
            return (char)(0x80 + below(0x80));
        case 6:
            return (char)(1 + below(0x1F));
        case 7:
            return pick("abcdefghijklmnopqrstuvwxyzCHANEL");
        default:
            return (char)(0x20 + below(0x5F));
        }
    }

    std::string bytes(int max_length)
    {
        std::string text;
        for (int i = below(max_length + 1); i > 0; i--)
            text += any_byte();
        return text;
    }

    // Bytes 0x20 and 0x09 to 0x0D, now and then mixed with bytes that
    // look like white space and are none (0x1F, 0x0E, 0x08, 0x85, 0xA0).
    std::string white_run(int max_length)
    {
        std::string text;
        for (int i = below(max_length + 1); i > 0; i--)
            text += chance(85) ? pick(" \t\n\v\f\r") : pick("\x1f\x0e\x08\x85\xa0");
        return text;
    }

    std::string blank_run(int max_length)
    {
        std::string text;
        for (int i = below(max_length + 1); i > 0; i--)
            text += pick(" \t");
        return text;
    }

    // Bytes without a blank or a quote: one item of a command line.
    std::string word(int max_length)
    {
        std::string text;
        for (int i = 1 + below(max_length); i > 0; i--) {
            char c = any_byte();
            text += (c == ' ' || c == '\t' || c == '"') ? 'w' : c;
        }
        return text;
    }

    std::string digits(int max_count)
    {
        std::string text;
        for (int i = below(max_count + 1); i > 0; i--)
            text += pick("0123456789");
        return text;
    }
};

// ---- The command-line tail ----

// The first item and the blanks around it, as one pattern: blanks, then a
// quote up to the next quote (or to the end), or else bytes up to a blank,
// then blanks. The tail begins where the match ends.
size_t model_tail_offset(const std::string &line)
{
    static const std::regex first_item("^[ \\t]*(\"[^\"]*\"?|[^ \\t]*)[ \\t]*");
    std::smatch match;
    if (!std::regex_search(line, match, first_item))
        return std::string::npos;
    return (size_t)match.length(0);
}

// A command line as a program gets it: an executable, quoted or not, maybe
// unclosed, maybe glued to what follows, then arguments; or any bytes.
std::string generated_command_line(generator &g)
{
    if (g.chance(30))
        return g.bytes(40);
    std::string line = g.blank_run(3);
    if (g.chance(50)) {
        line += "\"" + g.bytes(12);
        if (g.chance(80))
            line += "\"";
    } else {
        line += g.word(12);
    }
    switch (g.below(4)) {
    case 0:
        break;
    case 1:
        line += g.blank_run(4);
        break;
    case 2:
        line += g.white_run(4);
        break;
    default:
        line += "\"";
        break;
    }
    return line + g.bytes(24);
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

TEST(CommandLineTailRandom, AgreesWithTheFirstItemRule)
{
    const unsigned seed = parser_seed();
    SCOPED_TRACE(seed_note(seed));
    RecordProperty("seed", std::to_string(seed));
    generator g(seed);
    for (int i = 0; i < 20000; i++) {
        const std::string line = generated_command_line(g);
        const size_t expected = model_tail_offset(line);
        ASSERT_NE(expected, std::string::npos) << "the model takes no command line " << visible(line);
        const char *tail = command_line_tail(line.c_str());
        ASSERT_NE(tail, nullptr) << "case " << i << ", command line " << visible(line);
        const ptrdiff_t offset = tail - line.c_str();
        if (offset != (ptrdiff_t)expected) {
            ADD_FAILURE() << "case " << i << ", command line " << visible(line) << ": the tail begins at " << offset
                          << ", the rule says " << expected << "\n  product tail " << visible(tail)
                          << "\n  model tail   " << visible(line.substr(expected));
            return;
        }
    }
}

TEST(CommandLineTailRandom, AQuotedItemKeepsItsBlanksAndTheArgumentsStayWhole)
{
    const unsigned seed = parser_seed();
    SCOPED_TRACE(seed_note(seed));
    generator g(seed);
    int checked = 0;
    for (int i = 0; i < 20000; i++) {
        // A quoted executable that may hold blanks, then arguments.
        const std::string item = "\"" + g.bytes(16) + "\"";
        if (item.find('"', 1) != item.size() - 1)
            continue;
        const std::string arguments = g.bytes(24);
        const std::string line = g.blank_run(2) + item + g.blank_run(3) + arguments;
        const std::string tail = command_line_tail(line.c_str());
        size_t skipped = 0;
        while (skipped < arguments.size() && is_blank(arguments[skipped]))
            skipped++;
        if (tail != arguments.substr(skipped)) {
            ADD_FAILURE() << "case " << i << ", command line " << visible(line) << "\n  tail     " << visible(tail)
                          << "\n  expected " << visible(arguments.substr(skipped));
            return;
        }
        checked++;
    }
    EXPECT_GT(checked, 5000);
}

// ---- The channel option ----

bool is_white(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// What the runtime's atoi makes of a number past 32 bits, which the C
// language leaves open: the runtime either wraps modulo 2^32 or clamps.
enum class overflow_rule { wraps, clamps, unknown };

overflow_rule runtime_overflow_rule()
{
    int wrapped = std::atoi("4294967304");
    int negative = std::atoi("-4294967304");
    if (wrapped == 8 && negative == -8)
        return overflow_rule::wraps;
    if (wrapped == INT_MAX && negative == INT_MIN)
        return overflow_rule::clamps;
    return overflow_rule::unknown;
}

// atoi as the option needs it: one optional sign, then decimal digits up to
// the first other byte; no digits give 0.
int32_t model_atoi(const std::string &text, size_t at, overflow_rule rule)
{
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    uint32_t wrapped = 0;
    uint64_t exact = 0;
    bool past = false;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; at++) {
        uint32_t digit = (uint32_t)(text[at] - '0');
        wrapped = wrapped * 10u + digit;
        if (!past) {
            exact = exact * 10 + digit;
            past = exact > (uint64_t)INT_MAX + 1;
        }
    }
    if (rule == overflow_rule::clamps) {
        if (past || (!negative && exact > (uint64_t)INT_MAX))
            return negative ? INT_MIN : INT_MAX;
        return negative ? (int32_t)(0 - exact) : (int32_t)exact;
    }
    return (int32_t)(negative ? 0u - wrapped : wrapped);
}

struct option_outcome {
    size_t rest;     // offset of the rest in the tail
    bool recognised; // the tail began with the option
    bool tried;      // a non-zero value was tried as a handle
    int32_t value;
};

// The option's rule: white space, then "--channel=" in any letter case with
// at least one byte behind it; a white-space byte there ends the matter;
// otherwise the value is tried, the whole token goes, and so does the white
// space behind it.
option_outcome model_channel_option(const std::string &tail, overflow_rule rule)
{
    static const std::string option = "--channel=";
    size_t t = 0;
    while (t < tail.size() && is_white(tail[t]))
        t++;
    if (tail.size() - t <= option.size())
        return { t, false, false, 0 };
    for (size_t i = 0; i < option.size(); i++) {
        char c = tail[t + i];
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
        if (c != option[i])
            return { t, false, false, 0 };
    }
    size_t v = t + option.size();
    if (is_white(tail[v]))
        return { v, true, false, 0 };
    int32_t value = model_atoi(tail, v, rule);
    size_t end = v;
    while (end < tail.size() && !is_white(tail[end]))
        end++;
    while (end < tail.size() && is_white(tail[end]))
        end++;
    return { end, true, value != 0, value };
}

std::string option_spelling(generator &g)
{
    std::string spelling = "--channel=";
    for (char &c : spelling)
        if (c >= 'a' && c <= 'z' && g.chance(30))
            c = (char)(c - 'a' + 'A');
    if (g.chance(15)) {
        // One byte off: dropped, replaced or added.
        size_t at = (size_t)g.below((int)spelling.size());
        switch (g.below(3)) {
        case 0:
            spelling.erase(at, 1);
            break;
        case 1:
            spelling[at] = g.any_byte();
            break;
        default:
            spelling.insert(at, 1, g.any_byte());
            break;
        }
    }
    return spelling;
}

// The token behind the equals sign: the live handle in many spellings
// (signs, leading zeros, bytes glued on, 2^32 added), or other numbers,
// huge ones among them, or no number at all.
std::string value_token(generator &g, HANDLE live)
{
    const uint32_t handle_value = (uint32_t)(INT_PTR)live;
    std::string token;
    switch (g.below(8)) {
    case 0:
    case 1:
        token =
            std::string(g.chance(20) ? "+" : "") + std::string((size_t)g.below(3), '0') + std::to_string(handle_value);
        break;
    case 2:
        // Past 32 bits: the same handle once wrapped, or a clamped value.
        token = std::to_string((uint64_t)handle_value + ((uint64_t)(1 + g.below(3)) << 32));
        if (g.chance(30))
            token = "-" + std::to_string(((uint64_t)1 << 32) - handle_value);
        break;
    case 3:
        token = std::string(1, g.pick("+-")) + g.digits(3);
        if (g.chance(30))
            token = std::string(g.chance(50) ? "+-" : "--") + std::to_string(handle_value);
        break;
    case 4:
        token = g.digits(25);
        break;
    case 5:
        token = std::string((size_t)(1 + g.below(3)), '0') + (g.chance(30) ? "-0" : "");
        break;
    case 6:
        token = "";
        break;
    default:
        token = g.word(6);
        break;
    }
    if (g.chance(30))
        token += g.word(4);
    return token;
}

std::string generated_launcher_tail(generator &g, HANDLE live)
{
    if (g.chance(10))
        return g.bytes(30);
    std::string tail = g.white_run(3) + option_spelling(g);
    if (g.chance(10))
        tail += g.white_run(2);
    tail += value_token(g, live);
    if (g.chance(70))
        tail += g.white_run(3);
    if (g.chance(60))
        tail += g.bytes(20);
    if (g.chance(10))
        tail += " --channel=" + std::to_string((uint32_t)(INT_PTR)live);
    return tail;
}

TEST(ParseChannelOptionRandom, AgreesWithTheOptionRule)
{
    const unsigned seed = parser_seed();
    SCOPED_TRACE(seed_note(seed));
    RecordProperty("seed", std::to_string(seed));
    const overflow_rule rule = runtime_overflow_rule();
    ASSERT_NE(rule, overflow_rule::unknown) << "atoi(\"4294967304\") gives " << std::atoi("4294967304");
    generator g(seed);
    int adopted = 0, tried_in_vain = 0, not_tried = 0, not_recognised = 0, skipped = 0;
    for (int i = 0; i < 6000; i++) {
        HANDLE live = inheritable_event();
        ASSERT_NE(live, nullptr);
        const std::string tail = generated_launcher_tail(g, live);
        const option_outcome expected = model_channel_option(tail, rule);
        const HANDLE named = (HANDLE)(INT_PTR)expected.value;
        // The product closes whatever handle the value names: a value that
        // happens to name another handle of this program is not given to it.
        if (expected.tried && named != live && is_open(named)) {
            CloseHandle(live);
            skipped++;
            continue;
        }
        const bool adopts = expected.tried && named == live;
        channel_handle = INVALID_HANDLE_VALUE;
        const char *rest = parse_channel_option(tail.c_str());
        const HANDLE taken = channel_handle;
        channel_handle = INVALID_HANDLE_VALUE;

        std::string failure;
        if (rest == nullptr) {
            failure = "no rest";
        } else if (rest != tail.c_str() + expected.rest) {
            failure = "the rest begins at " + std::to_string(rest - tail.c_str()) + ", the rule says " +
                      std::to_string(expected.rest) + "\n  product rest " + visible(rest) + "\n  model rest   " +
                      visible(tail.substr(expected.rest));
        } else if (adopts &&
                   (taken == INVALID_HANDLE_VALUE || taken == live || !is_open(taken) || is_inheritable(taken))) {
            failure = "the live handle was not adopted as an uninheritable duplicate";
        } else if (adopts && is_open(live)) {
            failure = "the inherited handle stayed open";
        } else if (!adopts && taken != INVALID_HANDLE_VALUE) {
            failure = "a channel was adopted from the value " + std::to_string(expected.value);
        } else if (!adopts && !is_open(live)) {
            failure =
                "the live handle was closed though the value " + std::to_string(expected.value) + " does not name it";
        }
        if (taken != INVALID_HANDLE_VALUE && taken != live)
            CloseHandle(taken);
        if (is_open(live))
            CloseHandle(live);
        if (!failure.empty()) {
            ADD_FAILURE() << "case " << i << ", tail " << visible(tail) << " (live handle " << (int)(INT_PTR)live
                          << "): " << failure;
            return;
        }
        if (adopts)
            adopted++;
        else if (expected.tried)
            tried_in_vain++;
        else if (expected.recognised)
            not_tried++;
        else
            not_recognised++;
    }
    std::printf("adopted %d, tried in vain %d, recognised without a value %d, not recognised %d, skipped %d\n", adopted,
                tried_in_vain, not_tried, not_recognised, skipped);
    // The generator must reach every branch of the rule often.
    EXPECT_GT(adopted, 600);
    EXPECT_GT(tried_in_vain, 300);
    EXPECT_GT(not_tried, 300);
    EXPECT_GT(not_recognised, 300);
    EXPECT_LT(skipped, 600);
}

TEST(ParseChannelOptionRandom, ARuntimeThatWrapsTakesAHandlePast32Bits)
{
    if (runtime_overflow_rule() != overflow_rule::wraps)
        GTEST_SKIP() << "this runtime's atoi clamps values past 32 bits";
    // Each spelling names the live handle once taken modulo 2^32.
    for (const char *pattern : { "{H+2^32}", "{H+2^33}", "-{2^32-H}", "+{H+2^32}x" }) {
        HANDLE live = inheritable_event();
        ASSERT_NE(live, nullptr);
        const uint64_t h = (uint32_t)(INT_PTR)live;
        std::string token = pattern;
        const std::pair<const char *, uint64_t> forms[] = { { "{H+2^32}", h + (1ull << 32) },
                                                            { "{H+2^33}", h + (1ull << 33) },
                                                            { "{2^32-H}", (1ull << 32) - h } };
        for (const auto &form : forms)
            if (token.find(form.first) != std::string::npos)
                token.replace(token.find(form.first), strlen(form.first), std::to_string(form.second));
        const std::string tail = "--channel=" + token + " rest";
        channel_handle = INVALID_HANDLE_VALUE;
        EXPECT_STREQ(parse_channel_option(tail.c_str()), "rest") << tail;
        EXPECT_NE(channel_handle, INVALID_HANDLE_VALUE) << tail;
        EXPECT_FALSE(is_open(live)) << tail;
        if (channel_handle != INVALID_HANDLE_VALUE)
            CloseHandle(channel_handle);
        channel_handle = INVALID_HANDLE_VALUE;
        if (is_open(live))
            CloseHandle(live);
    }
}

// ---- Both ends together ----

// Whatever tail the supervisor was given, its launcher child adopts the
// channel and keeps, as the application's arguments, the same tail less the
// white space at its front.
TEST(LaunchChannelRandom, TheLaunchersRestIsTheSupervisorsTail)
{
    const unsigned seed = parser_seed();
    SCOPED_TRACE(seed_note(seed));
    generator g(seed);
    for (int i = 0; i < 3000; i++) {
        const std::string supervisor_line = generated_command_line(g);
        const std::string supervisor_tail = command_line_tail(supervisor_line.c_str());
        HANDLE write_end = inheritable_event();
        ASSERT_NE(write_end, nullptr);
        char *launcher_line = nullptr;
        ASSERT_EQ(format_launcher_command_line(write_end, supervisor_tail.c_str(), &launcher_line), 0u);
        const std::string line = launcher_line;
        free(launcher_line);
        channel_handle = INVALID_HANDLE_VALUE;
        const char *launcher_tail = command_line_tail(line.c_str());
        const char *rest = parse_channel_option(launcher_tail);
        const HANDLE taken = channel_handle;
        channel_handle = INVALID_HANDLE_VALUE;
        size_t skipped = 0;
        while (skipped < supervisor_tail.size() && is_white(supervisor_tail[skipped]))
            skipped++;
        const bool closed = !is_open(write_end);
        if (taken != INVALID_HANDLE_VALUE)
            CloseHandle(taken);
        if (!closed)
            CloseHandle(write_end);
        if (rest == nullptr || std::string(rest) != supervisor_tail.substr(skipped) || taken == INVALID_HANDLE_VALUE ||
            !closed) {
            ADD_FAILURE() << "case " << i << ", supervisor tail " << visible(supervisor_tail) << "\n  launcher line "
                          << visible(line) << "\n  rest " << (rest != nullptr ? visible(rest) : "(none)")
                          << (taken == INVALID_HANDLE_VALUE ? "\n  no channel adopted" : "")
                          << (closed ? "" : "\n  the inherited write end stayed open");
            return;
        }
    }
}

} // namespace
