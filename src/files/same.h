// Whether two paths name one file: an output that would overwrite an input, or one stream (a pipe, a
// FIFO, a terminal) named twice, which only one reader can read.
//
// Callers: the tools, before they open anything (ubcount, ublocal, ubconvert). A path that exists is
// compared by the device and inode it names, through symbolic links (so a link and its target, two hard
// links, and /dev/stdin and the file behind it are one file); one that does not exist yet by its absolute
// path with the links of its directories resolved. Includes nothing of the project.
#pragma once

#include <sys/types.h>

#include <initializer_list>
#include <string>

struct FileId {
  enum class Kind { Missing, Regular, Directory, Stream };  // Stream: anything else (pipe, FIFO, device)
  Kind kind = Kind::Missing;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string resolved;  // Missing: the absolute path, resolved

  // One regular file, or two paths not made yet that resolve alike: writing one changes the other. Never
  // for streams and devices (/dev/null, /dev/stdout written while /dev/stdin is read).
  bool overwrites(const FileId& other) const;
  // One stream (not a regular file or directory): what one reader takes the other never sees.
  bool sameStream(const FileId& other) const;
};

// The identity of what `path` names.
FileId fileIdOf(const std::string& path);
// The identity of an open descriptor (standard input given as "-").
FileId fileIdOf(int fd);

// The position in `inputs` of the first input that exists and that writing `output` would overwrite
// (FileId::overwrites), or -1 when none.
int overwrittenInput(const std::string& output, std::initializer_list<std::string> inputs);
