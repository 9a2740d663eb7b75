// Do the processes of a run read the same input file? What one process sees at a path (its type, size,
// modification time and a hash of its bytes), made on every process and compared with what process 0
// sees before the file is read. Plain file-system calls: no MPI here (mpi_team.cpp moves the facts
// between the processes), so the tests can make and compare them in one process.
//
// Callers: mpi_team.cpp, before reading the vertex file and the edge file.
#pragma once

#include <cstdint>
#include <string>

// What one process sees at a path. Trivially copyable: it travels between processes as bytes.
struct FileFacts {
  int error = 0;       // errno of stat (0: it succeeded), or of reading the bytes hashed
  unsigned type = 0;   // st_mode & S_IFMT
  uint64_t size = 0;
  int64_t modifiedSec = 0;
  int64_t modifiedNsec = 0;
  uint64_t hash = 0;   // of the bytes read, for a regular file
};

// The blocks of a large file that every process hashes: kHashBlocks blocks of kHashBlockBytes (1 MiB in
// all, so a file of up to 1 MiB is hashed whole), the first at the file's start and the last at its end,
// the others spread evenly between.
constexpr int kHashBlocks = 16;
constexpr uint64_t kHashBlockBytes = uint64_t(1) << 16;

// The facts of `path`; for a regular file, the hash of its whole bytes (`whole`, for the small vertex
// file) or of the kHashBlocks blocks.
FileFacts describeFile(const char* path, bool whole);

bool isRegular(const FileFacts& f);

// Why `mine` is not the file that `first` (process 0's, on host `firstHost`) describes, as the end of a
// detail line ("not the file that process 0 on HOST reads: ..."); empty when it is the same file.
// `first` is a regular file.
std::string fileDifference(const FileFacts& first, const char* firstHost, const FileFacts& mine);

// True for a path of a descriptor (/dev/fd/N, /proc/self/fd/N), as a shell's process substitution
// <(...) gives: mpirun does not pass such a descriptor on to the processes it starts.
bool isDescriptorPath(const char* path);
