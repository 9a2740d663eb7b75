// Everything ubcount writes, and how a run ends: the standard-output lines, the results file, the exit.
//
// Nothing written is lost without the exit status saying so:
//   - standard output is checked: when a line cannot be written (a full disk, a closed descriptor, a
//     pipe whose reader has gone) the run ends at once with "ubcount: standard output: <reason>" on
//     standard error and status 6. SIGPIPE is ignored, so a gone reader is this failure and not a signal.
//   - the results file is opened once per run and kept open; each line goes out in one write, and a
//     line that cannot be written whole is cut off again, so the file only ever holds whole lines.
//     SIGXFSZ is ignored, so a file-size limit is a failed write and not a signal.
//   - a results file that this run created and that received no line is removed when the run fails (or
//     is ended by SIGINT, SIGTERM or SIGHUP, which also erase the progress line and remove the temporary
//     file of a whole output not yet committed, files/replace.h); a file that existed before is never
//     removed, nor cut below its size before the run.
#pragma once

#include <string>

// Prepares a run's output: ignores SIGPIPE and SIGXFSZ, handles SIGINT, SIGTERM and SIGHUP (unless they
// are ignored), and puts /dev/null on any of descriptors 0 to 2
// that is closed (so no file opened later takes its place); a closed standard output is remembered as
// a write failure.
void openOutput();

// Prints one line (a line feed is added) on standard output, written through before it returns (so a run
// that is killed has printed every line it reached); the progress line is erased around it. A write failure
// ends the run (status 6).
void printLine(const std::string& line);
// The same for a block of whole lines, each ending in a line feed, written through in one go (for tools
// that print many lines: tools/ublocal.cpp).
void printLines(const std::string& lines);

// Opens the results file for appending, creating it when missing, for the rest of the run. False when it
// cannot be opened.
bool openResults(const char* path);
// Appends s and a line feed to the open results file with one write. False (and the file as it was before
// the call) when the line cannot be written whole; errno then holds the system's reason (EFBIG beyond a
// file-size limit, ENOSPC on a full disk).
bool writeToFile(const std::string& s);

// Ends a run with `status` and returns the process's exit status: erases the progress line, closes the
// results file (removing it when this run created it, wrote no line to it and failed), writes what is
// left of standard output, and turns the status into 6 when anything printed did not reach it.
int finishRun(int status);
// How a run ends early: endRun throws it, and runUbcount catches it and returns finishRun(status).
struct RunEnd {
  int status;
};
// Ends the run with `status` now, by throwing RunEnd.
[[noreturn]] void endRun(int status);
