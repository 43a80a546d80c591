// SPDX-License-Identifier: MIT
// The manual page's messages against the program's table of them
// (src/app/messages.hpp), both ways: every message of the table is shown
// on the page as the program prints it, and every message that the page
// quotes is one of the table's or a system's error text.  So a message
// reworded in the program, or on the page alone, fails here.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/messages.hpp"

namespace {

// The page as a reader sees its words: roff's font changes dropped, its
// escapes for a hyphen, a quote and nothing turned into what they print.
std::string plain(std::string line) {
    static const std::regex font(R"(\\f[BIRP])");
    line = std::regex_replace(line, font, "");
    const std::pair<const char*, const char*> escapes[] = {
        {"\\-", "-"}, {"\\(dq", "\""}, {"\\&", ""}, {"\\e", "\\"}};
    for (const auto& [from, to] : escapes) {
        for (std::size_t at = line.find(from); at != std::string::npos;
             at = line.find(from, at + std::strlen(to)))
            line.replace(at, std::strlen(from), to);
    }
    return line;
}

std::vector<std::string> page_lines() {
    std::ifstream page(TENVIK_MANUAL_PAGE);
    EXPECT_TRUE(page) << "cannot read " << TENVIK_MANUAL_PAGE;
    std::vector<std::string> lines;
    for (std::string line; std::getline(page, line);) lines.push_back(line);
    return lines;
}

std::string regex_quoted(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// A message of the table as a pattern: each %s any text of one line.
std::regex pattern_of(const char* text) {
    std::string pattern;
    const std::string whole = text;
    std::size_t from = 0;
    for (std::size_t at = whole.find("%s"); at != std::string::npos; at = whole.find("%s", from)) {
        pattern += regex_quoted(whole.substr(from, at - from)) + "[^\n]+";
        from = at + 2;
    }
    return std::regex(pattern + regex_quoted(whole.substr(from)));
}

// The system's texts for every error number it has, as strerror(3) gives them.
const std::set<std::string>& system_texts() {
    static const std::set<std::string> texts = [] {
        std::set<std::string> all;
        for (int error = 1; error < 256; ++error) all.insert(std::strerror(error));
        return all;
    }();
    return texts;
}

// Whether `text`, a message without the name before it, is the program's or
// the system's: a message of the table, its %s filled by any system text or
// word of the table, or a system text alone.
bool known_text(const std::string& text) {
    if (system_texts().count(text) != 0) return true;
    // A system's text, then where the stage with the new content is kept.
    const std::size_t kept = text.find(tenvik::messages::kept_in);
    if (kept != std::string::npos)
        return system_texts().count(text.substr(0, kept)) != 0 &&
               text.size() > kept + std::strlen(tenvik::messages::kept_in);
    for (const auto& message : tenvik::messages::all) {
        if (std::regex_match(text, pattern_of(message.text))) return true;
    }
    return false;
}

// A message as the page quotes it, "name: text" or the text alone: the
// name is the page's placeholder (input, output, name) or a name of an
// example.
bool known_line(const std::string& line) {
    if (known_text(line)) return true;
    const std::size_t colon = line.find(": ");
    return colon != std::string::npos && line.find(' ') > colon && known_text(line.substr(colon + 2));
}

TEST(Messages, EveryOneIsOnTheManualPage) {
    std::string page;
    for (const std::string& line : page_lines()) page += plain(line) + "\n";
    for (const auto& message : tenvik::messages::all) {
        EXPECT_TRUE(std::regex_search(page, pattern_of(message.text)))
            << "the manual page does not show the message " << message.name << ":\n"
            << message.text;
    }
}

// The messages that the page quotes: every `.RB \(dq "..." \(dq`, and every
// line shown in an example of DIAGNOSTICS that is not a command ("$ ...").
TEST(Messages, EveryOneThePageQuotesIsTheProgramsOrTheSystems) {
    static const std::regex quoted(R"re(^\.RB \\\(dq "?(.*?)"? \\\(dq)re");
    const std::vector<std::string> lines = page_lines();
    int quotes = 0, examples = 0;
    bool diagnostics = false, example = false;
    std::string usage_shown;
    for (const std::string& raw : lines) {
        std::smatch match;
        if (std::regex_search(raw, match, quoted)) {
            ++quotes;
            EXPECT_TRUE(known_line(plain(match[1]))) << "the manual page quotes a message that "
                                                        "is neither the program's nor the system's:\n"
                                                     << raw;
        }
        if (raw.rfind(".SH ", 0) == 0) diagnostics = raw == ".SH DIAGNOSTICS";
        if (raw == ".EX") example = true;
        if (raw == ".EE") example = false;
        if (!diagnostics || !example || raw == ".EX") continue;
        const std::string line = plain(raw);
        if (line.rfind("$ ", 0) == 0) continue;
        ++examples;
        if (line.rfind("To ", 0) == 0) {
            usage_shown += line + "\n";
            continue;
        }
        EXPECT_TRUE(known_line(line)) << "DIAGNOSTICS shows a message that is neither the "
                                         "program's nor the system's:\n"
                                      << raw;
    }
    EXPECT_EQ(usage_shown, tenvik::messages::usage) << "DIAGNOSTICS shows another usage text";
    // The page's forms as this test reads them: a page rewritten in other
    // forms would otherwise pass with nothing checked.
    EXPECT_GE(quotes, 10);
    EXPECT_GE(examples, 5);
}

// The checks themselves catch what they are for.
TEST(Messages, AStaleQuoteIsCaught) {
    EXPECT_TRUE(known_line("output: cannot stage a file written in place: Permission denied"));
    EXPECT_TRUE(known_line("out: replaced, but its directory could not be synced: Input/output error"));
    EXPECT_TRUE(known_line("tenvik: Cannot allocate memory"));
    EXPECT_FALSE(known_line("output: cannot stage the file written in place: Permission denied"));
    EXPECT_FALSE(known_line("input: compressed stream is truncated"));
    EXPECT_FALSE(known_line("Input and output are one file"));
}

}  // namespace
