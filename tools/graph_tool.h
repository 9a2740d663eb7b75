// The command line of the tools that read ubcount's graph files through its driver (ublocal, ubpeel):
// options in getopt_long's style and the threshold argument, each refusal a fixed line on standard output,
// status 1 and a reason on standard error naming the tool (toolName) and its --help.
#pragma once

#include <getopt.h>

#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "driver/output.h"
#include "files/replace.h"
#include "messages/messages.h"

namespace graph_tool {

// A command-line failure: its fixed line, the reason and a pointer to the usage text on standard error.
[[noreturn]] inline void refuse(const char* message, const std::string& why) {
  fail(message, 1, std::string(toolName) + ": " + why + " (" + toolName + " --help lists the options)");
}

// The option getopt_long has just returned (c) as the command line typed it: "--name" without its value,
// or "-x".
inline std::string optionName(char** argv, int c) {
  const std::string typed = argv[optind - 1];
  return typed.rfind("--", 0) == 0 ? typed.substr(0, typed.find('='))
                                   : std::string("-") + static_cast<char>(optopt ? optopt : c);
}

// The refusal of what getopt_long returned as ':' (an option without its value) or '?'.
[[noreturn]] inline void refuseOption(char** argv, int c) {
  const std::string typed = argv[optind - 1], name = optionName(argv, c);
  if (c == ':') refuse("Incorrect Option", name + " needs a value");
  if (optopt != 0 && typed.rfind("--", 0) == 0 && typed.find('=') != std::string::npos)
    refuse("Incorrect Option", name + " takes no value");
  refuse("Incorrect Option", "unknown option " + name);
}

// The value of an option that takes a whole number >= 0 (the option's name for the refusal).
inline long long wholeNumber(const char* option, const char* value) {
  const char* end = value + std::strlen(value);
  long long k = -1;
  const auto [ptr, ec] = std::from_chars(value, end, k);
  if (ec != std::errc() || ptr != end || k < 0)
    refuse("Incorrect Option", std::string(option) + ": " + quoteText(std::string(value)) + " is not a whole number >= 0");
  return k;
}

// The three arguments besides the options, from argv[optind] on.
inline void needThree(int argc) {
  const int positional = argc - optind;
  if (positional != 3)
    refuse("Insufficient Args", std::to_string(positional) + (positional == 1 ? " argument" : " arguments") +
                                    ", 3 needed: <t> <vertex file> <edge file>");
}

// The threshold argument: a number from 0 to 1.
inline double threshold(const char* text) {
  double t = 0;
  if (!parseArgThreshold(text, t)) {
    char* end = nullptr;
    std::strtod(text, &end);
    refuse("Incorrect Threshold", std::string("<t>: ") + (end == text ? "no number at its start, " : "overflows a double, ") +
                                      quoteText(std::string(text)));
  }
  if (t < 0 || t > 1) refuse("Incorrect Threshold", "<t>: " + quoteText(std::string(text)) + " is not in [0, 1]");
  return t;
}

// Where the table goes: standard output, or with -o a file replaced whole once the table is complete (a
// failed or killed run leaves FILE as it was).
class LineSink {
 public:
  explicit LineSink(const char* path) : path_(path) {
    if (path && !file_.open(path)) fail("Invalid File (output)", 5, pathProblem(path, errno));
  }
  // Whole lines, each ending with a line feed.
  void write(const std::string& lines) {
    if (lines.empty()) return;
    if (!path_) printLines(lines);
    else if (!file_.write(lines)) fail("Invalid File (output)", 5, pathProblem(path_, errno));
  }
  void close() {
    if (path_ && !file_.commit()) fail("Invalid File (output)", 5, pathProblem(path_, errno));
  }

 private:
  const char* path_;
  ReplacedFile file_;
};

}  // namespace graph_tool
