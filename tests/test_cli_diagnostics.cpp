// The real binary end to end: what it tells the user on standard error, and what it does with inputs that
// are read as documented but are almost always a mistake. One table, each row compares standard output
// (times masked), standard error and the exit status: the three line ends, the detail line of every
// failure, the usage text, the warnings, repeated lines and loops in the exact modes, and UBCOUNT_SEED.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "cli.h"
#include "driver/driver.h"
#include "graph/graph.h"
#include "sampling/sampling.h"

namespace {

// The fixture files of the rows, by name. V and E: vertices 1 to 4 and the butterfly 1-3-2-4, every
// edge at 0.5 (butterfly probability 0.0625).
const std::map<std::string, std::string>& files() {
  // Contents with a NUL byte need an explicit length, or the string would end at that byte: 9
  // bytes for E_CTRL, 13 for V_NUL. Recount it when editing them. V_BOM is split into two literals
  // because the hex escape would otherwise take the digit 1 as part of itself. V_BIG holds 2^31,
  // one more than a 32-bit int can. E_BIG holds 2^32 + 2, which cut to 32 bits would become the
  // valid vertex 2, so its row shows that ids are refused and not wrapped.
  static const std::map<std::string, std::string> f = {
      {"V", "1\n2\n3\n4\n"},
      {"E", "1\t3\t0.5\n1\t4\t0.5\n2\t3\t0.5\n2\t4\t0.5\n"},
      // line ends
      {"V_CR", "1\r2\r3\r4\r"},
      {"E_CR", "1\t3\t0.5\r1\t4\t0.5\r2\t3\t0.5\r2\t4\t0.5\r"},
      {"E_CRLF", "1\t3\t0.5\r\n1\t4\t0.5\r\n2\t3\t0.5\r\n2\t4\t0.5\r\n"},
      {"E_MIXED", "1\t3\t0.5\r\n1\t4\t0.5\r2\t3\t0.5\n2\t4\t0.5"},
      {"E_CR_EXTRA", "1\t3\t0.5\tnote\r1\t4\t0.5\r2\t3\t0.5\tnote\r2\t4\t0.5\r"},
      {"E_CR_BLANK", "1\t3\t0.5\r\r1\t4\t0.5\r"},
      {"E_CRLF_BLANK", "1\t3\t0.5\r\n\r\n"},
      // lines that cannot be read
      {"V_BLANK", "1\n\n2\n"},
      {"V_WORD", "1\nabc\n"},
      {"V_BIG", "1\n2147483648\n"},
      {"V_TABS", "1\n\t\t\n"},
      {"V_BOM", "\xEF\xBB\xBF" "1\n2\n"},
      {"E_BLANK", "1\t3\t0.5\n\n"},
      {"E_TWO", "1\t3\t0.5\n1\t4\n"},
      {"E_WORD", "1\t3\tabc\n"},
      {"E_CTRL", std::string("1\t3\t\x01x\0y\n", 9)},
      {"E_LONGWORD", "1\t3\t" + std::string(50, 'w') + "\n"},
      {"E_BIG", "1\t4294967298\t0.5\n"},
      {"E_HUGE", "1\t3\t1e999\n"},
      {"E_UNKNOWN1", "9\t3\t0.5\n"},
      {"E_UNKNOWN2", "1\t3\t0.5\n1\t9\t0.5\n"},
      // warnings
      {"V_REPEAT", "1\n2\n3\n4\n2\n4\n"},
      {"V_EXP", "1e+05\n2\n3\n4\n"},
      {"V_NUL", std::string("1\0junk\n2\n3\n4\n", 13)},
      {"E_COMMA", "1\t3\t0,5\n1\t4\t0,5\n2\t3\t0,5\n2\t4\t0,5\n"},
      {"E_SPACE", "1\t3\t0.5 \n1 x\t4\t0.5\n2\t3\t0.5\n2\t4\t0.5\n"},
      {"E_KINDS", "1\t3\t0.5\n1\t4\t0.5\n2\t3\t0.5\n2\t4\t0.5\n4\t1\t0.5\n3\t3\t0.5\n3\t3\t0.5\n1\t4\t0.5 x\n"},
      {"E_PRUNED", "1\t3\t0.1\n1\t4\t0.2\n1\t3\t0.6\n2\t3\t0.6\n3\t1\t0.7\n"},
      // the two small examples of repeated lines and loops (docs/input.md, "Repeated lines and loops")
      {"V04", "0\n1\n2\n3\n4\n"},
      {"E_PAIR", "1\t3\t0.9\n1\t4\t0.9\n2\t4\t0.5\n1\t4\t0.1\n"},
      {"E_STAR", "0\t1\t1\n0\t2\t1\n0\t3\t1\n0\t4\t1\n1\t1\t1\n"},
  };
  return f;
}

// Builds the whole standard output of a successful exact run, with the time already masked. The
// banner is a parameter because it is what differs between modes 0, 1 and 2 when they agree on the
// count.
std::string count(const char* banner, int n) {
  return std::string(banner) + "\nUBF Count: " + std::to_string(n) + "\nTotal Runtime: <ms>\n";
}
// The sampling modes print a sample time as well, hence a separate helper. The value is text, not
// a number, because the comparison is with the printed form: an estimate of one must appear as
// "1", not "1.0".
std::string estimate(const char* banner, const char* value) {
  return std::string(banner) + "\nUBF Estimation: " + value + "\nSample Time: <ms>\nTotal Runtime: <ms>\n";
}

// GoogleTest builds a new fixture object for each test, so the setup in the constructor runs again
// for each one. Deriving from CliFiles as protected still lets the test bodies, which are
// subclasses, use check and dir.
class CliDiagnostics : public ::testing::Test, protected CliFiles {
 protected:
  // The keys of the map are the names that the rows use as arguments and, in braces, within the
  // expected error text. Names such as MISSING, DIR and NODIR/R have no entry in the map.
  CliDiagnostics() : CliFiles(files()) {}
};

// A wrong number of arguments, -h and --help share this standard output and status 1. They are
// told apart on standard error, where the two help flags give the usage without a line on the
// argument count.
const std::string kArgs = "Insufficient Args\n";

// In the expected error text a name in braces stands for the path that the same name has as an
// argument, and {USAGE} for the usage text. Usage follows the errors about arguments 1, 2 and 5
// and about their number, but not those about files or UBCOUNT_SEED. Rows with two faults fix the
// order of the checks: a bad threshold is reported before a bad seed, and a bad seed before a
// results file that cannot be opened.
TEST_F(CliDiagnostics, OutputErrorAndStatus) {
  // Columns: row name, environment settings as NAME=value, arguments, standard output, standard
  // error, exit status. Unlike the empty braces in tests/test_cli.cpp, an empty string for
  // standard error demands that nothing is written there. Status 1 stands for the command line and
  // the seed, 2 for the vertex file, 3 for an edge file that cannot be opened, 4 for one with a
  // line that cannot be used, and 5 for the results file. Warnings leave the status at 0.
  const std::vector<CliRow> rows = {
      // ---- line ends: LF, CRLF and a lone CR read alike ----
      {"LF", {}, {"1", "0.0625", "V", "E"}, count("VORNA-VP", 1), "", 0},
      {"CR only, edge file", {}, {"1", "0.0625", "V", "E_CR"}, count("VORNA-VP", 1), "", 0},
      {"CR only, both files", {}, {"0", "0.0625", "V_CR", "E_CR"}, count("BASELINE", 1), "", 0},
      {"CRLF", {}, {"2", "0.0625", "V", "E_CRLF"}, count("VORNA-EP", 1), "", 0},
      {"LF, CRLF and CR mixed, no last line end", {}, {"0", "0.0625", "V", "E_MIXED"}, count("BASELINE", 1), "", 0},
      {"CR only with a fourth field", {}, {"1", "0.0625", "V", "E_CR_EXTRA"}, count("VORNA-VP", 1), "", 0},
      {"CR only, a blank line", {}, {"1", "0", "V", "E_CR_BLANK"}, "Incorrect Edge File\n",
       "ubcount: {E_CR_BLANK}:2: empty line\n", 4},
      {"CRLF, a blank line", {}, {"1", "0", "V", "E_CRLF_BLANK"}, "Incorrect Edge File\n",
       "ubcount: {E_CRLF_BLANK}:2: empty line\n", 4},

      // ---- command line: what is wrong, then the usage ----
      {"no arguments", {}, {}, kArgs, "ubcount: 0 arguments, 4 to 6 needed\n{USAGE}", 1},
      {"three arguments", {}, {"0", "0.5", "V"}, kArgs, "ubcount: 3 arguments, 4 to 6 needed\n{USAGE}", 1},
      {"seven arguments", {}, {"0", "0.5", "V", "E", "1", "R", "x"}, kArgs,
       "ubcount: 7 arguments, 4 to 6 needed\n{USAGE}", 1},
      {"-h", {}, {"-h"}, kArgs, "{USAGE}", 1},
      {"--help", {}, {"--help"}, kArgs, "{USAGE}", 1},
      {"mode not a number", {}, {"x", "0.5", "MISSING", "MISSING"}, "Wrong Proc\n",
       "ubcount: argument 1 (mode): no number at its start, \"x\"\n{USAGE}", 1},
      {"mode beyond 32 bits", {}, {"99999999999", "0.5", "V", "E"}, "Wrong Proc\n",
       "ubcount: argument 1 (mode): out of the 32-bit range, \"99999999999\"\n{USAGE}", 1},
      {"mode not in the table", {}, {"7", "0.5", "V", "MISSING"}, "Wrong Proc\n",
       "ubcount: argument 1 (mode): \"7\" is not a mode (0 to 6, 13 to 16)\n{USAGE}", 1},
      {"threshold not a number", {}, {"0", "abc", "V", "E"}, "Incorrect Threshold\n",
       "ubcount: argument 2 (threshold): no number at its start, \"abc\"\n{USAGE}", 1},
      {"threshold overflows", {}, {"0", "1e999", "V", "E"}, "Incorrect Threshold\n",
       "ubcount: argument 2 (threshold): overflows a double, \"1e999\"\n{USAGE}", 1},
      {"threshold above 1", {}, {"0", "1.01", "V", "E"}, "Incorrect Threshold\n",
       "ubcount: argument 2 (threshold): \"1.01\" is not in [0, 1]\n{USAGE}", 1},
      {"sample size not a number", {}, {"3", "1", "V", "E", "abc"}, "Incorrect Sample Size\n",
       "ubcount: argument 5 (sample size): no number at its start, \"abc\"\n{USAGE}", 1},
      {"sample size beyond 32 bits", {}, {"4", "1", "V", "E", "2147483648"}, "Incorrect Sample Size\n",
       "ubcount: argument 5 (sample size): out of the 32-bit range, \"2147483648\"\n{USAGE}", 1},
      {"default sample size too large", {}, {"3", "1", "V", "E"}, "Sample Size Too Large\n",
       "ubcount: argument 5 (sample size): 1000, the default, is more than the 4 vertex lines to sample "
       "from\n{USAGE}",
       1},
      {"sample size too large", {}, {"4", "1", "V", "E", "5"}, "Sample Size Too Large\n",
       "ubcount: argument 5 (sample size): 5 is more than the 4 edges to sample from\n{USAGE}", 1},

      // ---- files that cannot be opened: the system's reason ----
      {"results file in a missing directory", {}, {"0", "0.5", "V", "E", "1", "NODIR/R"},
       "Invalid File (results)\n", "ubcount: {NODIR/R}: No such file or directory\n", 5},
      {"results file on a full device", {}, {"0", "0.5", "V", "E", "1", "/dev/full"},
       count("BASELINE", 0) + "Invalid File (results)\n", "ubcount: /dev/full: No space left on device\n", 5},
      {"vertex file missing", {}, {"0", "0.5", "MISSING", "E"}, "Invalid File (vertices)\n",
       "ubcount: {MISSING}: No such file or directory\n", 2},
      {"vertex file a directory", {}, {"0", "0.5", "DIR", "E"}, "Invalid File (vertices)\n",
       "ubcount: {DIR}: Is a directory\n", 2},
      {"edge file missing, mode 0", {}, {"0", "0.5", "V", "MISSING"}, "BASELINE\nEdges File DNE\n",
       "ubcount: {MISSING}: No such file or directory\n", 3},
      {"edge file a directory", {}, {"1", "0.5", "V", "DIR"}, "Edges File DNE\n", "ubcount: {DIR}: Is a directory\n", 3},
      {"edge file named by an empty argument", {}, {"1", "0.5", "V", ""}, "Edges File DNE\n",
       "ubcount: : No such file or directory\n", 3},

      // ---- lines that cannot be read: path, line number, reason ----
      {"vertex file, empty line", {}, {"0", "0.5", "V_BLANK", "E"}, "Invalid File (vertices)\n",
       "ubcount: {V_BLANK}:2: empty line\n", 2},
      {"vertex file, no number", {}, {"0", "0.5", "V_WORD", "E"}, "Invalid File (vertices)\n",
       "ubcount: {V_WORD}:2: field 1: no number at its start, \"abc\"\n", 2},
      {"vertex file, id beyond 32 bits", {}, {"0", "0.5", "V_BIG", "E"}, "Invalid File (vertices)\n",
       "ubcount: {V_BIG}:2: field 1: id out of the 32-bit range, \"2147483648\"\n", 2},
      {"vertex file, a line of tabs", {}, {"0", "0.5", "V_TABS", "E"}, "Invalid File (vertices)\n",
       "ubcount: {V_TABS}:2: no field\n", 2},
      {"vertex file, byte-order mark escaped", {}, {"0", "0.5", "V_BOM", "E"}, "Invalid File (vertices)\n",
       "ubcount: {V_BOM}:1: field 1: no number at its start, \"\\xEF\\xBB\\xBF1\"\n", 2},
      {"edge file, empty line", {}, {"0", "0.5", "V", "E_BLANK"}, "BASELINE\nIncorrect Edge File\n",
       "ubcount: {E_BLANK}:2: empty line\n", 4},
      {"edge file, two fields", {}, {"1", "0.5", "V", "E_TWO"}, "Incorrect Edge File\n",
       "ubcount: {E_TWO}:2: fewer than 3 fields (2)\n", 4},
      {"edge file, probability not a number", {}, {"1", "0.5", "V", "E_WORD"}, "Incorrect Edge File\n",
       "ubcount: {E_WORD}:1: field 3: no number at its start, \"abc\"\n", 4},
      {"edge file, control bytes escaped", {}, {"1", "0.5", "V", "E_CTRL"}, "Incorrect Edge File\n",
       "ubcount: {E_CTRL}:1: field 3: no number at its start, \"\\x01x\\x00y\"\n", 4},
      {"edge file, long field cut", {}, {"1", "0.5", "V", "E_LONGWORD"}, "Incorrect Edge File\n",
       "ubcount: {E_LONGWORD}:1: field 3: no number at its start, \"" + std::string(40, 'w') +
           "\"... (50 bytes)\n",
       4},
      {"edge file, id beyond 32 bits", {}, {"2", "0.5", "V", "E_BIG"}, "Incorrect Edge File\n",
       "ubcount: {E_BIG}:1: field 2: id out of the 32-bit range, \"4294967298\"\n", 4},
      {"edge file, probability overflows", {}, {"1", "0", "V", "E_HUGE"}, "Incorrect Edge File\n",
       "ubcount: {E_HUGE}:1: field 3: probability out of the range of a double, \"1e999\"\n", 4},
      {"edge file, unknown first vertex", {}, {"1", "0", "V", "E_UNKNOWN1"}, "Incorrect Edge File\n",
       "ubcount: {E_UNKNOWN1}:1: field 1: vertex 9 is not in the vertex file\n", 4},
      {"edge file, unknown second vertex", {}, {"0", "0", "V", "E_UNKNOWN2"}, "BASELINE\nIncorrect Edge File\n",
       "ubcount: {E_UNKNOWN2}:2: field 2: vertex 9 is not in the vertex file\n", 4},

      // ---- warnings: output and status unchanged, one line per kind and file ----
      {"repeated vertex ids: every line a start", {}, {"0", "0.0625", "V_REPEAT", "E"}, count("BASELINE", 2),
       "ubcount: warning: {V_REPEAT}: 2 repeated vertex ids, the first at line 5 (vertex 2)\n", 0},
      {"repeated vertex ids, mode 2", {}, {"2", "0.0625", "V_REPEAT", "E"}, count("VORNA-EP", 2),
       "ubcount: warning: {V_REPEAT}: 2 repeated vertex ids, the first at line 5 (vertex 2)\n", 0},
      {"id 1e+05 reads as 1", {}, {"1", "0.0625", "V_EXP", "E"}, count("VORNA-VP", 1),
       "ubcount: warning: {V_EXP}: 1 number with text after it, the first at line 1 (field 1, \"1e+05\")\n", 0},
      {"NUL byte after an id", {}, {"1", "0.0625", "V_NUL", "E"}, count("VORNA-VP", 1),
       "ubcount: warning: {V_NUL}: 1 number with text after it, the first at line 1 (field 1, \"1\\x00junk\")\n", 0},
      {"decimal comma reads as 0", {}, {"1", "0.0625", "V", "E_COMMA"}, count("VORNA-VP", 0),
       "ubcount: warning: {E_COMMA}: 4 numbers with text after them, the first at line 1 (field 3, \"0,5\")\n", 0},
      {"blanks after numbers", {}, {"1", "0.0625", "V", "E_SPACE"}, count("VORNA-VP", 1),
       "ubcount: warning: {E_SPACE}: 2 numbers with text after them, the first at line 1 (field 3, \"0.5 \")\n", 0},
      {"one line per kind", {}, {"3", "0", "V_REPEAT", "E_KINDS", "0"}, estimate("UBS-V", "0"),
       "ubcount: warning: {V_REPEAT}: 2 repeated vertex ids, the first at line 5 (vertex 2)\n"
       "ubcount: warning: {E_KINDS}: 3 repeated edges, the first at line 5 (vertices 4 and 1)\n"
       "ubcount: warning: {E_KINDS}: 2 loops, the first at line 6 (vertex 3)\n"
       "ubcount: warning: {E_KINDS}: 1 number with text after it, the first at line 8 (field 3, \"0.5 x\")\n",
       0},
      // the exact modes find repeated edges after their ordering pass; 6 pairs by the store's rules
      // (tests/brute_force.h): the butterfly from both lines of vertex 4, and degenerate pairs
      {"one line per kind, mode 0", {}, {"0", "0", "V_REPEAT", "E_KINDS"}, count("BASELINE", 6),
       "ubcount: warning: {V_REPEAT}: 2 repeated vertex ids, the first at line 5 (vertex 2)\n"
       "ubcount: warning: {E_KINDS}: 3 repeated edges, the first at line 5 (vertices 4 and 1)\n"
       "ubcount: warning: {E_KINDS}: 2 loops, the first at line 6 (vertex 3)\n"
       "ubcount: warning: {E_KINDS}: 1 number with text after it, the first at line 8 (field 3, \"0.5 x\")\n",
       0},
      {"one line per kind, mode 2", {}, {"2", "0", "V_REPEAT", "E_KINDS"}, count("VORNA-EP", 6),
       "ubcount: warning: {V_REPEAT}: 2 repeated vertex ids, the first at line 5 (vertex 2)\n"
       "ubcount: warning: {E_KINDS}: 3 repeated edges, the first at line 5 (vertices 4 and 1)\n"
       "ubcount: warning: {E_KINDS}: 2 loops, the first at line 6 (vertex 3)\n"
       "ubcount: warning: {E_KINDS}: 1 number with text after it, the first at line 8 (field 3, \"0.5 x\")\n",
       0},
      // lines below t are not edges of modes 1 and 2; line numbers still count them
      {"repeated edge among the lines at or above t", {}, {"1", "0.5", "V", "E_PRUNED"}, count("VORNA-VP", 0),
       "ubcount: warning: {E_PRUNED}: 1 repeated edge, the first at line 5 (vertices 3 and 1)\n", 0},
      {"repeated edges among all lines", {}, {"3", "0.5", "V", "E_PRUNED", "0"}, estimate("UBS-V", "0"),
       "ubcount: warning: {E_PRUNED}: 2 repeated edges, the first at line 3 (vertices 1 and 3)\n", 0},
      {"argument 5 a file name, mode 0", {}, {"0", "0.0625", "V", "E", "R"}, count("BASELINE", 1),
       "ubcount: warning: argument 5 \"{R}\" has no number at its start: modes 0 to 2 do not read a sample "
       "size, and a results file is argument 6\n",
       0},
      {"argument 5 a word, mode 2", {}, {"2", "0.0625", "V", "E", "junk"}, count("VORNA-EP", 1),
       "ubcount: warning: argument 5 \"junk\" has no number at its start: modes 0 to 2 do not read a sample "
       "size, and a results file is argument 6\n",
       0},
      {"argument 5 a number, mode 1", {}, {"1", "0.0625", "V", "E", "10"}, count("VORNA-VP", 1), "", 0},
      {"fourth field and CRLF: no warning", {}, {"1", "0.0625", "V", "E_CR_EXTRA"}, count("VORNA-VP", 1), "", 0},

      // ---- repeated edge lines and loops in the exact modes ----
      // 1-3 0.9, 1-4 0.9, 2-4 0.5, 1-4 0.1: no 2x2 biclique, but the two 1-4 lines make two wedges
      // 4-1-3, a pair that every exact mode counts at t = 0.
      {"repeated edge, mode 0, t = 0", {}, {"0", "0", "V04", "E_PAIR"}, count("BASELINE", 1),
       "ubcount: warning: {E_PAIR}: 1 repeated edge, the first at line 4 (vertices 1 and 4)\n", 0},
      {"repeated edge, mode 1, t = 0", {}, {"1", "0", "V04", "E_PAIR"}, count("VORNA-VP", 1),
       "ubcount: warning: {E_PAIR}: 1 repeated edge, the first at line 4 (vertices 1 and 4)\n", 0},
      {"repeated edge, mode 2, t = 0", {}, {"2", "0", "V04", "E_PAIR"}, count("VORNA-EP", 1),
       "ubcount: warning: {E_PAIR}: 1 repeated edge, the first at line 4 (vertices 1 and 4)\n", 0},
      // Mode 0 gives both wedges the probability through the first 1-4 line: (0.9 x 0.9)^2 >= 0.3.
      {"repeated edge, mode 0, t = 0.3", {}, {"0", "0.3", "V04", "E_PAIR"}, count("BASELINE", 1),
       "ubcount: warning: {E_PAIR}: 1 repeated edge, the first at line 4 (vertices 1 and 4)\n", 0},
      // Modes 1 and 2 drop the 0.1 line below t: no repeat left, nothing to count, nothing to warn of.
      {"repeated edge, mode 1, t = 0.3", {}, {"1", "0.3", "V04", "E_PAIR"}, count("VORNA-VP", 0), "", 0},
      {"repeated edge, mode 2, t = 0.3", {}, {"2", "0.3", "V04", "E_PAIR"}, count("VORNA-EP", 0), "", 0},
      // A star 0-1, 0-2, 0-3, 0-4 with a loop at 1: the two ends of the loop make two wedges 0-1-1.
      {"loop, mode 0", {}, {"0", "0.5", "V04", "E_STAR"}, count("BASELINE", 1),
       "ubcount: warning: {E_STAR}: 1 loop, the first at line 5 (vertex 1)\n", 0},
      {"loop, mode 1", {}, {"1", "0.5", "V04", "E_STAR"}, count("VORNA-VP", 1),
       "ubcount: warning: {E_STAR}: 1 loop, the first at line 5 (vertex 1)\n", 0},
      {"loop, mode 2", {}, {"2", "0.5", "V04", "E_STAR"}, count("VORNA-EP", 1),
       "ubcount: warning: {E_STAR}: 1 loop, the first at line 5 (vertex 1)\n", 0},

      // ---- UBCOUNT_SEED: refused before any file is read ----
      {"seed accepted", {"UBCOUNT_SEED=42"}, {"3", "0.0625", "V", "E", "4"}, estimate("UBS-V", "1"), "", 0},
      {"seed at the top of its range", {"UBCOUNT_SEED=4294967295"}, {"4", "0.0625", "V", "E", "4"},
       estimate("UBS-E", "1"), "", 0},
      {"seed not a number", {"UBCOUNT_SEED=abc"}, {"3", "0.5", "MISSING", "MISSING"}, "Incorrect Seed\n",
       "ubcount: UBCOUNT_SEED: \"abc\" is not a decimal integer from 0 to 4294967295\n", 1},
      {"seed empty", {"UBCOUNT_SEED="}, {"3", "0.5", "MISSING", "MISSING"}, "Incorrect Seed\n",
       "ubcount: UBCOUNT_SEED: \"\" is not a decimal integer from 0 to 4294967295\n", 1},
      {"seed beyond unsigned int", {"UBCOUNT_SEED=4294967296"}, {"3", "0.5", "MISSING", "MISSING"},
       "Incorrect Seed\n", "ubcount: UBCOUNT_SEED: \"4294967296\" is not a decimal integer from 0 to 4294967295\n", 1},
      {"seed negative", {"UBCOUNT_SEED=-1"}, {"0", "0.5", "MISSING", "MISSING"}, "Incorrect Seed\n",
       "ubcount: UBCOUNT_SEED: \"-1\" is not a decimal integer from 0 to 4294967295\n", 1},
      {"seed with a blank", {"UBCOUNT_SEED= 7"}, {"0", "0.5", "V", "E"}, "Incorrect Seed\n",
       "ubcount: UBCOUNT_SEED: \" 7\" is not a decimal integer from 0 to 4294967295\n", 1},
      {"seed before the results file", {"UBCOUNT_SEED=x"}, {"0", "0.5", "V", "E", "1", "NODIR/R"},
       "Incorrect Seed\n", "ubcount: UBCOUNT_SEED: \"x\" is not a decimal integer from 0 to 4294967295\n", 1},
      {"seed after the threshold", {"UBCOUNT_SEED=x"}, {"0", "2", "V", "E"}, "Incorrect Threshold\n",
       "ubcount: argument 2 (threshold): \"2\" is not in [0, 1]\n{USAGE}", 1},
  };
  // Some rows work only through their sizes. The files have 4 vertex lines and 4 edges, so the
  // default sample size of 1000 is refused in mode 3, 5 is refused in mode 4, and 4 is the largest
  // size accepted. Sample size 0 in the warning rows of mode 3 makes the estimate 0, so that those
  // rows test the warnings and not the samples. The results file on /dev/full opens without
  // trouble and fails on writing, which is why its row expects the complete count before the error
  // line.
  check(rows);
}

// The example graph with every line feed turned into a carriage return reads as the original.
TEST_F(CliDiagnostics, ExampleGraphWithCarriageReturns) {
  const std::string v = readFile(std::string(EXAMPLES_DIR) + "/vertices.tsv");
  const std::string e = readFile(std::string(EXAMPLES_DIR) + "/edges.tsv");
  // The string is taken by value, so the replacement works on a copy and the originals can still
  // be written out as the line-feed files below.
  auto cr = [](std::string s) {
    for (char& c : s)
      if (c == '\n') c = '\r';
    return s;
  };
  // The unchanged text is written to the test's directory too, so the two runs of a pair read
  // files made in the same way that differ only in their line ends and names.
  const std::string vLF = dir.file("v_lf", v), eLF = dir.file("e_lf", e);
  const std::string vCR = dir.file("v_cr", cr(v)), eCR = dir.file("e_cr", cr(e));
  // At threshold 0 no line of the graph is below the threshold; at 0.3 modes 1 and 2 also drop
  // lines while reading, so both ways through the edge file meet the carriage returns.
  for (const char* mode : {"0", "1", "2"})
    for (const char* th : {"0", "0.3"}) {
      CliRun lf = runUbcount({mode, th, vLF, eLF}), crOnly = runUbcount({mode, th, vCR, eCR});
      // Without this check and the next, two runs that failed in the same way would print the same
      // text and pass the comparison.
      ASSERT_EQ(lf.status, 0);
      EXPECT_NE(lf.out.find("UBF Count: "), std::string::npos);
      // The times must be masked on both sides, since two runs rarely take equally long.
      EXPECT_EQ(maskTimes(crOnly.out), maskTimes(lf.out)) << mode << " " << th;
      // A carriage return taken for part of a field would show here as a warning about text after
      // a number, even if the count came out right.
      EXPECT_EQ(crOnly.err, "");
      EXPECT_EQ(crOnly.status, 0);
    }
}

// Every mode on a clean graph: nothing at all on standard error (it is a file here, not a terminal).
TEST_F(CliDiagnostics, CleanRunsAreSilent) {
  const std::string v = std::string(EXAMPLES_DIR) + "/vertices.tsv", e = std::string(EXAMPLES_DIR) + "/edges.tsv";
  // One results file serves all the runs of the loop, so the later modes add to a file that
  // already holds lines.
  const std::string results = dir.join("results.csv");
  // These are the modes that the error for an unknown mode names, 0 to 6 and 13 to 16. The list is
  // written out by hand, so a new mode has to be added here to be covered.
  for (const char* mode : {"0", "1", "2", "3", "4", "5", "6", "13", "14", "15", "16"}) {
    // Argument 5 is the sample size of the sampling modes. Modes 0 to 2 do not use it, but they
    // warn when it does not start with a number, so a word in this place would break the silence
    // that the test asks for.
    CliRun got = runUbcount({mode, "0.3", v, e, "5", results});
    // EXPECT instead of ASSERT lets the loop go on after a failure, and the mode in the message
    // tells which run it was.
    EXPECT_EQ(got.status, 0) << mode;
    EXPECT_EQ(got.err, "") << mode;
  }
}

// A fixed seed fixes the samples: two runs print the same, and the estimate is the one that the
// estimator gives in this process after srand with the same seed.
TEST_F(CliDiagnostics, SeedMakesRunsReproducible) {
  const std::string v = std::string(EXAMPLES_DIR) + "/vertices.tsv", e = std::string(EXAMPLES_DIR) + "/edges.tsv";
  // The seeds include both ends of the accepted range: 0 and 4294967295, which is 2^32 - 1. The
  // unsigned type matters, as an int would turn the last one into "-1", which the program refuses.
  for (unsigned seed : {0u, 7u, 4294967295u}) {
    const std::string env = "UBCOUNT_SEED=" + std::to_string(seed);
    // Both runs get identical arguments and the same environment setting, for example
    // UBCOUNT_SEED=7, so the seed is what has to make their samples agree.
    CliRun a = runUbcount({"3", "0.3", v, e, "3"}, {env}), b = runUbcount({"3", "0.3", v, e, "3"}, {env});
    // Stops the test if the run failed, because two runs refused for the same reason would print
    // equal text.
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(maskTimes(a.out), maskTimes(b.out)) << seed;

    // The graph is state of this process that outlives a pass of the loop. It has to be emptied
    // before the files are read again, or the second and third seed would work on what the pass
    // before them loaded.
    clearGraph();
    // This must equal the "0.3" given to the two runs above; with another value the estimate here
    // would answer a different question.
    t = 0.3;
    // The vertex file has to be read before the edge file, since an edge that names an unknown
    // vertex is an error. ASSERT stops the test here rather than letting the estimator run on a
    // graph that was loaded only in part.
    ASSERT_EQ(initialiseID(v.c_str()).status, ReadStatus::Ok);
    ASSERT_EQ(initialiseEdge(e.c_str()).status, ReadStatus::Ok);
    // Seeding comes after the loading and directly before the estimate. A call of rand between
    // this line and ubsv would shift the sequence, and other samples would be drawn than in the
    // program.
    std::srand(seed);
    std::ostringstream want;
    // The 3 is the sample size passed as argument 5 above. The estimate goes through a stream with
    // its default format, at most six significant digits, so the texts match only as long as the
    // program prints the value in the same way.
    want << "UBS-V\nUBF Estimation: " << ubsv(3) << "\n";
    // Only the start of the output is compared, because the sample time and total runtime that
    // follow vary from run to run. The line end in the wanted text makes sure that the whole value
    // is matched, so 12 would not pass for 120.
    EXPECT_EQ(a.out.substr(0, want.str().size()), want.str()) << seed;
  }
}

}  // namespace
