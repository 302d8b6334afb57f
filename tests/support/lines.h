// A text's lines, for the test programs and the stand-ins alike: split at
// each line feed, a carriage return before it dropped, no line after a
// final line feed.
#ifndef RUN_TEST_LINES_H
#define RUN_TEST_LINES_H

#include <string>
#include <vector>

inline std::vector<std::string> text_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

#endif
