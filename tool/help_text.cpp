#include "tool/help_text.h"

#include <algorithm>

std::string wrapText(const std::string& text, const char* end, size_t indent,
                     const std::string& lead) {
    std::string out;
    std::string line = lead;
    // Whether the line holds a word yet (the lead and the indent are none).
    bool worded = false;
    size_t at = 0;
    while (at < text.size()) {
        const size_t space = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, space - at);
        at = space + 1;
        if (word.empty()) continue;
        if (worded && line.size() + 1 + word.size() > kHelpWidth) {
            out += line + end;
            line.assign(indent, ' ');
            worded = false;
        }
        line += (worded ? " " : "") + word;
        worded = true;
    }
    if (worded) out += line + end;
    return out;
}

std::string optionHelp(const std::string& option, const std::string& text, size_t column,
                       const char* end) {
    // An option that reaches the column has its text two spaces after it.
    std::string lead = "  " + option;
    lead.resize(std::max(column, lead.size() + 2), ' ');
    return wrapText(text, end, column, lead);
}
