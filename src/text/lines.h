// The text layer: a file or a text cut into lines, whatever their line ends (LF, CRLF, a lone CR), read
// in large blocks, and the block boundaries put at line starts.
//
// Callers: the graph readers (graph/load.cpp), which hand every line to a line handler and cut the
// stretches of whole lines into blocks for the workers. A careful state machine: a line may straddle two
// reads, a CRLF may be cut between them, a file may end without a line end; tests/test_text.cpp checks
// it on every cut. It knows nothing of graphs.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "text/read_result.h"

// Lines. A line ends at a line feed (LF), at a carriage return followed by a line feed (CRLF, one line
// end) or at a carriage return followed by anything else (a lone CR, as "text (Mac)" exports end their
// lines); the line end is not part of the line. The text after the last line end, when there is any, is
// a line too. Lines may be of any length.
//
// A line handler H has two calls:
//   Step quick(b, e)  reads [b, e), the text between two line feeds, when it has the common form (which
//                     leaves no byte unread, so no carriage return can hide in it): Done or Stop (a
//                     failure) when it took the text as one line, No when the text needs line().
//   bool line(b, e)   reads one whole line (no line end in it); false stops the reading.
// The block loop splits at line feeds only, which is all a clean file needs; text that quick() does not
// take is split at its carriage returns before line() sees it. So an LF file costs nothing for the
// other two line ends.
enum class Step { No, Done, Stop };

// Hands the lines of [b, e) to h.line: text that ends at a line end or at the end of the input, with
// carriage returns in it. A carriage return at e - 1 is the CR of a CRLF, or the input's last line end.
template <class H>
inline bool splitAtCR(H& h, const char* b, const char* e) {
  for (;;) {
    const char* cr = static_cast<const char*>(memchr(b, '\r', e - b));
    if (!cr) return h.line(b, e);
    if (!h.line(b, cr)) return false;
    b = cr + 1;
    if (b == e) return true;
  }
}

// Text between two line feeds (or between a line feed and the end of the input).
template <class H>
inline bool takeText(H& h, const char* b, const char* e) {
  Step s = h.quick(b, e);
  if (s != Step::No) return s == Step::Done;
  return splitAtCR(h, b, e);
}

// A line longer than this (or one that no longer fits in memory) cannot be a record of either file; it
// is refused like any other line that cannot be read, instead of exhausting memory (think of /dev/zero).
inline constexpr size_t kMaxLine = size_t(1) << 30;

// Hands every line of the text [b, e) to h: text that begins at a line start and ends at a line end or
// at the end of the input (where a last line needs no line end). False when h stopped the reading.
template <class H>
inline bool forEachTextLine(const char* b, const char* e, H& h) {
  while (b < e) {
    const char* nl = static_cast<const char*>(memchr(b, '\n', e - b));
    if (!nl) return takeText(h, b, e);
    if (!takeText(h, b, nl)) return false;
    b = nl + 1;
  }
  return true;
}

// A pipe opened for reading is widened to 1 MiB (when it holds less, and the system allows it): with the
// 64 KiB a pipe holds by default its writer and its reader take turns 64 KiB at a time, and `cat` into
// the reader took 2.6 times as long to pass 226 MB as into a pipe of 1 MiB. Advice only: a pipe that
// cannot be widened is read as it is.
inline void widenPipe(int fd) {
  constexpr int kPipeBytes = 1 << 20;
  const int now = fcntl(fd, F_GETPIPE_SZ);
  if (now >= 0 && now < kPipeBytes) (void)fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
}

// Opens a file for one of the readers below: CannotOpen (errno in `error`) when it cannot be opened or is a
// directory, with fd closed; Ok with fd open and st filled otherwise (a pipe widened).
inline ReadStatus openInput(const char* filename, int& fd, struct stat& st, int& error) {
  fd = ::open(filename, O_RDONLY);
  if (fd < 0) {
    error = errno;
    return ReadStatus::CannotOpen;
  }
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    fd = -1;
    return ReadStatus::CannotOpen;
  }
  if (S_ISFIFO(st.st_mode)) widenPipe(fd);
  return ReadStatus::Ok;
}

// A file read to a size found at open: a regular file that tells its size (not a pipe, nor a file of the
// kernel's that says 0 and holds more). The readers read such a file to that size, not beyond: a file that
// grows while it is read gives the bytes it had when it was opened.
inline bool sizedFile(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_size > 0; }

// A sized file open on fd, of `sizeAtOpen` bytes when it was opened, has ended at byte `at`: what it has
// now (no more than `at`).
inline FileShrink shrinkOf(int fd, uint64_t at, uint64_t sizeAtOpen) {
  struct stat now {};
  if (fstat(fd, &now) == 0) at = std::min(at, static_cast<uint64_t>(now.st_size));
  return FileShrink{at, sizeAtOpen};
}

// What the stretch reader (readStretches) does with what it reads. A Hand has two calls:
//   bool ready(int fd)  before each read: waits, if it must, until fd can be read; false ends the reading
//                       (as a take that returned false ends it).
//   bool hand(std::unique_ptr<char[]>& buf, size_t& cap, const char* b, const char* e, const char* end,
//             bool last)
//                       takes the stretch [b, e) of whole lines in buf (cap bytes), whose bytes [e, end) are
//                       the start of an unfinished line, and leaves those bytes at the front of buf: buf
//                       itself once done with [b, e), or a fresh buffer (its size in cap, no smaller than
//                       those bytes), when [b, e) is handed on with the old one. When `last`, e == end and nothing needs
//                       to be left. False ends the reading.
// InPlace is the plain one: the stretch goes to take(b, e), and the buffer is read into again once take
// has returned.
template <class Take>
struct InPlace {
  Take& take;
  bool ready(int) { return true; }
  bool hand(std::unique_ptr<char[]>& buf, size_t&, const char* b, const char* e, const char* end, bool last) {
    if (!take(b, e)) return false;
    if (!last && end != e) memmove(buf.get(), e, static_cast<size_t>(end - e));
    return true;
  }
};

// Reads the file open on fd (front to back: a pipe or a FIFO works as a file does) in reads of
// `readBytes` (fewer when the file is smaller) and hands each stretch of whole lines read to hand (see
// Hand above): text that begins at a line start and ends at a line end, or at the end of the file.
// `progress`, when set, is called after every read with the bytes read so far and the file's size (0
// when it is not known). Returns CannotOpen (errno in `error`) when the file cannot be read, BadLine when
// a line is too long to hold (the line after the last one handed), Shrank (with `shrank`) when a sized
// file ends before its size at open, Ok otherwise (also when hand ended the reading). A pipe or a terminal
// is read until the buffer is full, as a file is, so that every stretch is long. `from` and `length`
// limit the reading to the bytes [from, from + length) of a regular file, which it then takes for the
// whole file (so they must begin at a line start). Leaves fd open.
template <class Hand>
ReadStatus readStretches(int fd, const struct stat& st, size_t readBytes, Hand& hand, int& error,
                         void (*progress)(uint64_t done, uint64_t total) = nullptr, uint64_t from = 0,
                         uint64_t length = UINT64_MAX, FileShrink* shrank = nullptr) {
  if (from && lseek(fd, static_cast<off_t>(from), SEEK_SET) < 0) {
    error = errno;
    return ReadStatus::CannotOpen;
  }
  const uint64_t size =
      S_ISREG(st.st_mode) ? std::min(static_cast<uint64_t>(st.st_size) - std::min<uint64_t>(from, st.st_size), length) : 0;
  uint64_t left = sizedFile(st) ? size : length;  // bytes still to read
  readBytes = std::max<size_t>(readBytes, 1);
  // No larger than the file needs; left uninitialised, as reads fill it.
  size_t cap = S_ISREG(st.st_mode) ? std::clamp<size_t>(static_cast<size_t>(size) + 1,
                                                        std::min<size_t>(readBytes, size_t(1) << 16), readBytes)
                                   : readBytes;
  std::unique_ptr<char[]> buf(new char[cap]);
  size_t held = 0;         // bytes of an unfinished line kept at the front of buf (no line end in them)
  bool pendingCR = false;  // the last byte handed was a carriage return that ended a line: a line feed
                           // right after it belongs to it
  uint64_t read = 0;
  ReadStatus status = ReadStatus::Ok;
  for (;;) {
    if (held == cap) {  // one line longer than the buffer
      std::unique_ptr<char[]> bigger(cap < kMaxLine ? new (std::nothrow) char[cap * 2] : nullptr);
      if (!bigger) {
        status = ReadStatus::BadLine;
        break;
      }
      memcpy(bigger.get(), buf.get(), held);
      buf = std::move(bigger);
      cap *= 2;
    }
    size_t filled = held;
    bool atEnd = false, stopped = false;
    while (filled < cap) {
      if (left && !hand.ready(fd)) {
        stopped = true;
        break;
      }
      ssize_t got = left ? ::read(fd, buf.get() + filled, std::min<uint64_t>(cap - filled, left)) : 0;
      if (got < 0) {
        if (errno == EINTR) continue;
        error = errno;
        status = ReadStatus::CannotOpen;
        break;
      }
      if (got == 0 && left && sizedFile(st)) {
        if (shrank) *shrank = shrinkOf(fd, from + read, static_cast<uint64_t>(st.st_size));
        status = ReadStatus::Shrank;
        break;
      }
      filled += static_cast<size_t>(got);
      read += static_cast<uint64_t>(got);
      left -= static_cast<uint64_t>(got);
      if (progress) progress(read, size);
      if (got == 0) {
        atEnd = true;
        break;
      }
    }
    if (status != ReadStatus::Ok || stopped) break;
    const char* p = buf.get();
    const char* const end = p + filled;
    const char* fresh = p + held;  // the held bytes have no line end: search only what is new
    if (pendingCR && fresh < end) {
      pendingCR = false;
      if (*fresh == '\n') p = ++fresh;  // held is 0 after a line end
    }
    if (atEnd) {  // the rest is whole: a last line without a line end is still a line
      if (p != end) hand.hand(buf, cap, p, end, end, true);
      break;
    }
    // The whole lines end at the last line feed or, after it, at the last carriage return.
    const char* nl = static_cast<const char*>(memrchr(fresh, '\n', end - fresh));
    const char* from = nl ? nl + 1 : fresh;
    const char* cr = static_cast<const char*>(memrchr(from, '\r', end - from));
    const char* stop = cr ? cr + 1 : nl ? nl + 1 : p;
    if (stop != p) {
      if (!hand.hand(buf, cap, p, stop, end, false)) break;
      pendingCR = cr && stop == end;
    } else if (p != buf.get() && end != p) {
      memmove(buf.get(), p, static_cast<size_t>(end - p));
    }
    held = static_cast<size_t>(end - stop);
  }
  return status;
}

// readStretches with take(b, e) for every stretch (InPlace): take returns false to stop.
template <class Take>
ReadStatus forEachFdStretch(int fd, const struct stat& st, size_t readBytes, Take take, int& error,
                            void (*progress)(uint64_t done, uint64_t total) = nullptr, uint64_t from = 0,
                            uint64_t length = UINT64_MAX, FileShrink* shrank = nullptr) {
  InPlace<Take> hand{take};
  return readStretches(fd, st, readBytes, hand, error, progress, from, length, shrank);
}

// forEachFdStretch on the file `filename`, opened once here (CannotOpen when it cannot be opened or is a
// directory).
template <class Take>
ReadStatus forEachFileStretch(const char* filename, size_t readBytes, Take take, int& error,
                              void (*progress)(uint64_t done, uint64_t total) = nullptr, uint64_t from = 0,
                              uint64_t length = UINT64_MAX, FileShrink* shrank = nullptr) {
  int fd;
  struct stat st {};
  if (openInput(filename, fd, st, error) != ReadStatus::Ok) return ReadStatus::CannotOpen;
  const ReadStatus status = forEachFdStretch(fd, st, readBytes, take, error, progress, from, length, shrank);
  ::close(fd);
  return status;
}

// Feeds every line of a file to h (see forEachFileStretch).
template <class H>
ReadStatus forEachFileLine(const char* filename, H& h, int& error, void (*progress)(uint64_t, uint64_t) = nullptr,
                           FileShrink* shrank = nullptr) {
  return forEachFileStretch(
      filename, size_t(1) << 22, [&](const char* b, const char* e) { return forEachTextLine(b, e, h); }, error,
      progress, 0, UINT64_MAX, shrank);
}

// The first line start at or after q in the text [b, e) of whole lines (b < q <= e): the position after
// a line feed, or after a carriage return that no line feed follows, or e.
inline const char* lineStartFrom(const char* q, const char* e) {
  const char* nl = static_cast<const char*>(memchr(q - 1, '\n', static_cast<size_t>(e - (q - 1))));
  const char* stop = nl ? nl : e;
  for (const char* c = q - 1; (c = static_cast<const char*>(memchr(c, '\r', static_cast<size_t>(stop - c)))); ++c)
    if (c + 1 == e || c[1] != '\n') return c + 1;
  return nl ? nl + 1 : e;
}
