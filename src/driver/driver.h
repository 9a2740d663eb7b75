// Run driver: the command line, the mode dispatch, everything printed on standard output and everything
// appended to the results file.
//
//   ubcount <mode> <t> <vertex file> <edge file> [sample size] [results file]
//
// One run loads the graph the way its mode needs, runs one algorithm (or, in modes 13 to 16, one
// estimator 500 times), prints the result and the total runtime, and returns. What each mode does is its
// row of the mode table (modes.h). Failures print one fixed line on standard output and end the run with
// a status of 1 to 7 (see runUbcount); standard error gets a detail line saying what is wrong and where
// (and the usage text for a wrong command line), and the readers' warnings. A clean run writes nothing on
// standard error unless it is a terminal. What is written, and how, is in output.h; the progress line on
// a terminal in progress.h.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "messages/messages.h"

// Runs one experiment and returns the process's exit status (no failure exits the process):
//   0 success; 1 command line or environment ("Insufficient Args", "Wrong Proc", "Incorrect Threshold",
//   "Incorrect Sample Size", "Sample Size Too Large", "Population Too Large", "Incorrect Thread Count",
//   "Incorrect Seed", "Same Input Twice"); 2 "Invalid File (vertices)"; 3 "Edges File DNE"; 4 "Incorrect Edge File";
//   5 "Invalid File (results)" (also a results file that is an input); 6 standard output could not be written (the reason on standard error);
//   7 "Out Of Memory" (what was being built on standard error).
int runUbcount(int argc, char** argv);
// The same as one process of a run over several (ubcount-mpi): the processes are `team` (team.h).
class Team;
int runUbcount(int argc, char** argv, Team& team);

// ---- shared with the other tools that read the graph files (tools/ublocal.cpp) --------------------

// Runs one run of a tool and returns the process's exit status: prepares the output (openOutput), calls
// run, and ends with finishRun of the status it returns, or of the status a failure ended it with
// (fail, endRun), or 7 with "Out Of Memory" when memory ran out.
int runGuarded(const std::function<int()>& run);
// Prints a failure's fixed line on standard output and ends the run with its status. `detail`, when
// given, says on standard error what is wrong and where; `usage` adds ubcount's usage text after it.
[[noreturn]] void fail(const char* message, int status, const std::string& detail = {}, bool usage = false);
// The file-system failure of a path: "TOOL: PATH: reason" (reason from errno `error`).
std::string pathProblem(const char* path, int error);
// Before anything is opened: refuses a vertex file and an edge file that are one stream (a pipe, a FIFO,
// a terminal: "Same Input Twice", status 1), then an output (`output`, unless null, called `outputName`)
// that is the vertex file or the edge file (`outputMessage`, status 5). files/same.h says what is one file.
void refuseSharedFiles(const char* vertexFile, const char* edgeFile, const char* output, const char* outputName,
                       const char* outputMessage);
// Ends the run with `message` and `status` when a reader failed.
void checkRead(const ReadResult& r, const char* path, FileKind kind, const char* message, int status);
// A reader's warnings, one line each on standard error.
void printWarnings(const char* path, const ReadResult& r);
// What the run is building, named by the detail line of "Out Of Memory" (a fixed buffer: setting it
// needs no memory).
extern char building[320];
template <class... A>
void stage(const char* fmt, A... args) {
  std::snprintf(building, sizeof building, fmt, args...);
}

// Sets the worker count from the environment variable UBCOUNT_THREADS when it is set. False, with a
// detail line on standard error, when its value is not a positive whole number (parseThreadCount).
// A value above the hardware threads is kept, with a warning on standard error.
bool threadsFromEnvironment();

// Command-line numbers: an integer as strtol (base 10) reads it, within 32 bits; a threshold as strtod
// reads it, refusing text with no number at its start and values that overflow. Range tests are the
// caller's.
bool parseArgInt(const char* s, int& out);
bool parseArgThreshold(const char* s, double& out);

// The seed of the random source from the environment variable UBCOUNT_SEED: decimal digits only, a value
// in the range of unsigned int. False for any other text.
bool parseSeed(const char* s, unsigned& out);
// A value of UBCOUNT_THREADS: decimal digits only, 1 to 2^31 - 1. False for anything else (empty, a sign,
// white space, 0, trailing text, a value beyond 32 bits).
bool parseThreadCount(const char* s, int& out);

// The usage text, several lines each ending in a line feed.
std::string usageText();

// The detail line of a command-line argument that is refused (argument 1, 2 or 5).
enum class ArgProblem { NotANumber, OutOfRange, NotAMode };
std::string argumentProblem(int position, const char* name, const char* arg, ArgProblem problem);

// The results-file lines of the repeated-run modes: "run,estimate,ms" and "run,alpha,estimate,ms", with
// alpha and the estimate in fixed notation with six decimals.
std::string ubsLine(int run, long double estimate, long long ms);
std::string pesLine(int run, double alpha, long double estimate, long long ms);
