// The progress line: one line on standard error, shown only while standard error is a terminal, telling
// what the run is doing, the share of that work done, the time it has taken and an estimate of the time
// left, e.g.
//
//   loading edges  42.0%  3.1 s, 4.3 s left
//
// The share measures work: bytes read of a file's size while loading, wedges walked of the wedges to
// walk while counting, samples drawn of the sample while estimating, runs (with the share of the current
// run) in the repeated-run modes. The line is never wider than the terminal (it is cut one column short
// of the width, so it never wraps), is redrawn five times a second, and is erased before every
// standard-output line when both streams go to the same terminal and drawn again after it, so the screen
// ends up holding the standard-output lines only. The cursor waits at the line's first column. When the
// terminal is resized (SIGWINCH) the line is drawn again at once at the new width; a line that a narrowed
// terminal reflowed into two rows is erased whole ("erase to the end of the screen" from its start), and a
// drawing made at the old width that lands after the narrowing is cut at the edge, never wrapped (the
// terminal's autowrap is off while the text is written).
// Nothing is ever written when standard error is not a terminal.
//
// The driver calls these; the readers, counters and estimators report through their hooks (loadProgress,
// countProgress, sampleProgress), which the driver points at progressShare. A thread of its own redraws
// the line five times a second while work is under way, so the time shown goes on when the share stands
// still; every function here may be called from any thread. Written here, not taken from a library: the
// tool depends on nothing beyond the C++ and POSIX libraries, and the line must be erased from a signal
// handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// True when standard error is a terminal, so that a progress line is shown.
bool progressShown();

// Starts a piece of work: its name and clock; the share starts at 0 (or, when the work is not `measured`,
// is not shown) and the line is drawn at once.
void progressStart(const std::string& what, bool measured = true);
// Sets the share done of the current piece of work, from 0 to 1. The line is redrawn when 200 ms have
// passed since it was last drawn (cheap otherwise: no lock, one read of a coarse clock).
void progressShare(double share);
// The share `done` of `total` (a total of 0 shows no share).
void progressCount(uint64_t done, uint64_t total);
// Renames the current piece of work (its clock and share go on), e.g. to tell its step.
void progressRename(const std::string& what);
// Erases the line for good (the run is over or its output follows).
void progressEnd();

// Erases the line from a signal handler (async-signal-safe).
void progressEraseInSignal();

// Around every standard-output line: erases the line when both streams are the same terminal, and draws
// it again afterwards.
void progressHide();
void progressRedraw();

// The bytes that draw the line's `text` (already cut to the width) from the first column, leaving the cursor
// there, with the terminal's autowrap off while the text is written, so that a drawing taken in by a
// terminal narrowed meanwhile is cut at its edge rather than wrapped; and the bytes that erase the line.
// Exposed for the tests.
std::string progressDrawing(const std::string& text);
std::string progressErasing();

// The text of the line for a piece of work `what`, its share (negative: unknown), the seconds it has taken,
// cut to at most `width` - 1 characters (the caller's terminal width). Exposed for the tests.
std::string progressText(const std::string& what, double share, double seconds, int width);
