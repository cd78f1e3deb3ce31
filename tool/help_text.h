// Usage texts made at run time, wrapped to the terminal's customary width.
#ifndef TARVONEL_TOOL_HELP_TEXT_H
#define TARVONEL_TOOL_HELP_TEXT_H

#include <cstddef>
#include <string>

// The width the usage texts keep to.
inline constexpr size_t kHelpWidth = 79;

// `lead` then the words of `text`, as lines of at most kHelpWidth characters
// broken at spaces, each ended by `end` ("\n", or "\r\n" for the
// converter); the lines after the first begin with `indent` spaces. A word
// longer than a line has a line of its own.
std::string wrapText(const std::string& text, const char* end, size_t indent = 0,
                     const std::string& lead = "");

// An option's help: the option from column 2, its text from `column` on
// (two spaces after an option that reaches it), wrapped beneath.
std::string optionHelp(const std::string& option, const std::string& text, size_t column,
                       const char* end);

#endif
