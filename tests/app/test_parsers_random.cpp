// The two parsers of outside input, the command-line tail and the channel
// option, against small models of their rules over many generated inputs.
// The seed is printed with every failure; RUN_TEST_SEED replays one.
#include <gtest/gtest.h>

#include "app/app.h"
#include "support.h"

#include <cstdlib>
#include <random>
#include <string>

namespace {

unsigned pick_seed()
{
    std::string given = get_env("RUN_TEST_SEED");
    if (!given.empty())
        return (unsigned)strtoul(given.c_str(), nullptr, 10);
    return std::random_device{}();
}

std::string random_text(std::mt19937 &random, const std::string &alphabet, size_t max_length)
{
    std::string text(random() % (max_length + 1), ' ');
    for (char &c : text)
        c = alphabet[random() % alphabet.size()];
    return text;
}

// The tail: the first item ends at its closing quote (quoted) or at the
// first space or tab; blanks around it go. Only space and tab are blanks.
std::string model_tail(const std::string &line)
{
    size_t i = 0;
    auto blank = [&](size_t at) { return at < line.size() && (line[at] == ' ' || line[at] == '\t'); };
    while (blank(i))
        i++;
    if (i < line.size() && line[i] == '"') {
        size_t close = line.find('"', i + 1);
        i = close == std::string::npos ? line.size() : close + 1;
    } else {
        while (i < line.size() && !blank(i))
            i++;
    }
    while (blank(i))
        i++;
    return line.substr(i);
}

TEST(RandomizedParsers, CommandLineTailMatchesItsModel)
{
    unsigned seed = pick_seed();
    std::mt19937 random(seed);
    const std::string alphabet = " \t\"\"ab\\\r\n\v\x80\xff-0";
    for (int i = 0; i < 20000; i++) {
        std::string line = random_text(random, alphabet, 24);
        const char *tail = command_line_tail(line.c_str());
        ASSERT_EQ(std::string(tail), model_tail(line)) << "seed " << seed << ", line [" << line << "]";
        ASSERT_TRUE(tail >= line.c_str() && tail <= line.c_str() + line.size()) << "seed " << seed;
    }
}

bool model_white(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string lower(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return text;
}

// The rest of the tail and whether the handle was adopted. Values here are
// the live handle's own digits, zero, or numbers that name no handle.
struct option_outcome {
    std::string rest;
    bool adopted;
};

option_outcome model_option(const std::string &tail, const std::string &handle_digits)
{
    size_t i = 0;
    while (i < tail.size() && model_white(tail[i]))
        i++;
    std::string t = tail.substr(i);
    if (t.size() <= 10 || lower(t.substr(0, 10)) != "--channel=")
        return { t, false };
    std::string v = t.substr(10);
    if (model_white(v[0]))
        return { v, false };
    // The number: an optional sign, then digits; leading zeros change nothing.
    size_t at = 0;
    bool negative = false;
    if (v[at] == '+' || v[at] == '-')
        negative = v[at++] == '-';
    size_t digits_start = at;
    while (at < v.size() && v[at] >= '0' && v[at] <= '9')
        at++;
    std::string digits = v.substr(digits_start, at - digits_start);
    size_t nonzero = digits.find_first_not_of('0');
    digits = nonzero == std::string::npos ? "" : digits.substr(nonzero);
    bool adopted = !negative && digits == handle_digits;
    size_t end = 0;
    while (end < v.size() && !model_white(v[end]))
        end++;
    while (end < v.size() && model_white(v[end]))
        end++;
    return { v.substr(end), adopted };
}

HANDLE new_inheritable_handle()
{
    SECURITY_ATTRIBUTES attributes = { sizeof attributes, nullptr, TRUE };
    return CreateEventA(&attributes, TRUE, FALSE, nullptr);
}

TEST(RandomizedParsers, ChannelOptionMatchesItsModel)
{
    unsigned seed = pick_seed();
    std::mt19937 random(seed);
    const std::string words = " \t\r\n\v\fxY\"\x80\xff-+0";
    HANDLE live = new_inheritable_handle();
    ASSERT_NE(live, nullptr);
    for (int i = 0; i < 3000; i++) {
        std::string digits = std::to_string((int)(INT_PTR)live);
        // A value: the live handle (maybe behind a sign or zeros), zero, a
        // number far above any handle here, one past 32 bits, or none.
        std::string value;
        switch (random() % 7) {
        case 0: value = digits; break;
        case 1: value = "+" + std::string(random() % 3, '0') + digits; break;
        case 2: value = "-" + digits; break;
        case 3: value = std::string(1 + random() % 3, '0'); break;
        case 4: value = std::to_string(0x40000000 + random() % 0x3FFFFFFF); break;
        case 5: value = "99999999999999999999"; break;
        default: break;
        }
        std::string option = random() % 2 ? "--channel=" : (random() % 2 ? "--CHANNEL=" : "--Channel=");
        if (random() % 8 == 0)
            option = option.substr(0, random() % option.size());
        std::string tail = random_text(random, words, 3) + option + random_text(random, words, 2) + value +
                           random_text(random, words, 6);
        channel_handle = INVALID_HANDLE_VALUE;
        const char *rest = parse_channel_option(tail.c_str());
        option_outcome expected = model_option(tail, digits);
        ASSERT_NE(rest, nullptr);
        ASSERT_EQ(std::string(rest), expected.rest) << "seed " << seed << ", tail [" << tail << "]";
        ASSERT_EQ(channel_handle != INVALID_HANDLE_VALUE, expected.adopted) << "seed " << seed << ", tail [" << tail << "]";
        if (expected.adopted) {
            // The inherited handle was closed; the next case needs a new one.
            CloseHandle(channel_handle);
            channel_handle = INVALID_HANDLE_VALUE;
            live = new_inheritable_handle();
        }
    }
    CloseHandle(live);
}

} // namespace
