#include "files/same.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace {

FileId fromStat(const struct stat& st) {
  FileId id;
  id.kind = S_ISREG(st.st_mode) ? FileId::Kind::Regular
            : S_ISDIR(st.st_mode) ? FileId::Kind::Directory
                                  : FileId::Kind::Stream;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  return id;
}

}  // namespace

bool FileId::overwrites(const FileId& other) const {
  if (kind != other.kind) return false;
  if (kind == Kind::Regular) return dev == other.dev && ino == other.ino;
  return kind == Kind::Missing && resolved == other.resolved;
}

bool FileId::sameStream(const FileId& other) const {
  return kind == Kind::Stream && other.kind == Kind::Stream && dev == other.dev && ino == other.ino;
}

FileId fileIdOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return fromStat(st);
  FileId id;
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (!ec) p = std::filesystem::weakly_canonical(p, ec);
  id.resolved = ec ? path : p.lexically_normal().string();
  return id;
}

FileId fileIdOf(int fd) {
  struct stat st {};
  if (fstat(fd, &st) == 0) return fromStat(st);
  FileId id;
  id.kind = FileId::Kind::Stream;  // a closed descriptor: nothing a path can overwrite
  id.ino = static_cast<ino_t>(-1);
  return id;
}

int overwrittenInput(const std::string& output, std::initializer_list<std::string> inputs) {
  const FileId out = fileIdOf(output);
  int i = 0;
  for (const std::string& in : inputs) {
    const FileId id = fileIdOf(in);
    if (id.kind != FileId::Kind::Missing && out.overwrites(id)) return i;
    ++i;
  }
  return -1;
}
