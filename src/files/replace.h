// An output file written whole and then put in place at once, so that a run that fails, or is killed,
// leaves the file it names as it was before (and never half a line in it).
//
// Callers: every tool that writes a whole output file (ublocal's -o, ubconvert's two files). Use:
//
//   ReplacedFile out;
//   if (!out.open(path)) ...fail with errno...      // nothing at path has changed yet
//   if (!out.write(text)) ...fail with errno...     // as often as needed; the destructor (or discard())
//   if (!out.commit()) ...fail with errno...        // removes what was written unless commit() ran
//
// open() makes a temporary file beside `path` (".NAME.partial-PID-N" in the same directory, so that the
// rename of commit() stays on one file system); commit() closes it and renames it over `path`. The new
// file has the mode of the file it replaces (a new name gets 0666 less the umask, as fopen gives).
// Written in place instead, emptied by open() as fopen(path, "w") does: a path that is not a regular file
// (a device such as /dev/stdout or /dev/null, a FIFO), a symbolic link (the link stays a link), a file
// with more than one name or owned by another user (a rename would part the names or change the owner),
// and a file in a directory where no temporary file can be made.
//
// A process that ends on a signal removes the temporary files not yet committed when its handler calls
// removeUncommittedFiles() (src/driver/output.cpp's handler does; a tool without a handler of its own
// calls removeUncommittedOnSignals() first). Includes nothing of the project.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class ReplacedFile {
 public:
  ReplacedFile() = default;
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;
  ~ReplacedFile() { discard(); }

  // Opens the file that commit() puts at `path`. False, with errno set (for `path`), when it cannot be.
  bool open(const std::string& path);
  // Writes every byte. False, with errno set, when they do not all go out; the file is then only fit for
  // discard().
  bool write(const char* data, size_t n);
  bool write(std::string_view s) { return write(s.data(), s.size()); }
  // Closes the file and puts it at the path. False, with errno set, when a write or the close failed or
  // the rename did not happen: the temporary file is then removed and the path left as it was.
  bool commit();
  // Closes and removes the temporary file (the path is left as it was); in place, only closes.
  void discard();

  const std::string& path() const { return path_; }
  // True when the file is written at the path itself (see above).
  bool inPlace() const { return inPlace_; }

 private:
  std::string path_, temp_;
  int fd_ = -1;
  int slot_ = -1;  // this file's entry among the uncommitted temporary files
  bool inPlace_ = false;
};

// Removes every temporary file of a ReplacedFile that is not committed. Async-signal-safe: for the
// handler of a signal that ends the process.
void removeUncommittedFiles();
// For a tool with no signal handler of its own: SIGINT, SIGTERM and SIGHUP (unless they are ignored)
// remove the uncommitted files, then end the process as the signal would.
void removeUncommittedOnSignals();
