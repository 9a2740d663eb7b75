// The files module: a ReplacedFile leaves its path as it was until commit() and then holds exactly what was
// written, with the mode of the file it replaced; written in place where a rename would change what the path
// names; and which paths are one file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "cli.h"
#include "files/replace.h"
#include "files/same.h"

namespace {

namespace fs = std::filesystem;

size_t entries(const TempDir& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()));
}

TEST(ReplacedFile, PathUnchangedUntilCommit) {
  TempDir dir;
  const std::string path = dir.file("out.txt", "before\n");
  chmod(path.c_str(), 0604);
  {
    ReplacedFile f;
    ASSERT_TRUE(f.open(path));
    EXPECT_FALSE(f.inPlace());
    ASSERT_TRUE(f.write("after\n"));
    EXPECT_EQ(readFile(path), "before\n");
    EXPECT_EQ(entries(dir), 2u);  // the file and the temporary beside it
  }  // not committed: discarded
  EXPECT_EQ(readFile(path), "before\n");
  EXPECT_EQ(entries(dir), 1u);

  ReplacedFile f;
  ASSERT_TRUE(f.open(path));
  ASSERT_TRUE(f.write("after\n"));
  ASSERT_TRUE(f.commit());
  EXPECT_EQ(readFile(path), "after\n");
  EXPECT_EQ(entries(dir), 1u);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);

  // A new name: made by commit(), with the mode fopen would give it.
  const std::string fresh = dir.join("new.txt");
  const mode_t mask = umask(022);
  ReplacedFile n;
  ASSERT_TRUE(n.open(fresh));
  EXPECT_FALSE(fs::exists(fresh));
  ASSERT_TRUE(n.commit());
  umask(mask);
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_size, 0);
}

TEST(ReplacedFile, InPlaceWhereARenameWouldChangeThePath) {
  TempDir dir;
  const std::string target = dir.file("target.txt", "before\n");
  const std::string link = dir.join("link.txt");
  fs::create_symlink(target, link);
  const std::string hard = dir.file("hard1.txt", "one\n");
  fs::create_hard_link(hard, dir.join("hard2.txt"));
  const std::string fifo = dir.join("f.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {link, hard}) {
    ReplacedFile f;
    ASSERT_TRUE(f.open(path)) << path;
    EXPECT_TRUE(f.inPlace()) << path;
    ASSERT_TRUE(f.write("after\n"));
    ASSERT_TRUE(f.commit());
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(readFile(target), "after\n");
  EXPECT_EQ(readFile(dir.join("hard2.txt")), "after\n");
  ReplacedFile null;
  ASSERT_TRUE(null.open("/dev/null"));
  EXPECT_TRUE(null.inPlace());
  EXPECT_TRUE(null.write("x"));
  EXPECT_TRUE(null.commit());
  // A FIFO opened for writing, read by another process.
  pid_t reader = fork();
  if (reader == 0) {
    std::string got = readFile(fifo);
    _exit(got == "through\n" ? 0 : 1);
  }
  ReplacedFile pipeOut;
  ASSERT_TRUE(pipeOut.open(fifo));
  EXPECT_TRUE(pipeOut.inPlace());
  EXPECT_TRUE(pipeOut.write("through\n"));
  EXPECT_TRUE(pipeOut.commit());
  int status = 0;
  waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(entries(dir), 5u) << "no temporary file left";
}

TEST(ReplacedFile, FailuresSayWhy) {
  TempDir dir;
  ReplacedFile f;
  EXPECT_FALSE(f.open(dir.join("no/such/dir/out.txt")));
  EXPECT_EQ(errno, ENOENT);
  ReplacedFile full;
  ASSERT_TRUE(full.open("/dev/full"));
  EXPECT_FALSE(full.write("x"));
  EXPECT_EQ(errno, ENOSPC);
}

TEST(SameFile, OutputsAndStreams) {
  TempDir dir;
  const std::string a = dir.file("a.txt", "a\n"), b = dir.file("b.txt", "b\n");
  fs::create_symlink(a, dir.join("link"));
  fs::create_hard_link(b, dir.join("hard"));
  EXPECT_EQ(overwrittenInput(a, {b, a}), 1);
  EXPECT_EQ(overwrittenInput(dir.join("link"), {a, b}), 0);
  EXPECT_EQ(overwrittenInput(dir.join("hard"), {a, b}), 1);
  EXPECT_EQ(overwrittenInput(dir.join("new"), {a, b, dir.join("new")}), -1) << "an input that does not exist";
  EXPECT_EQ(overwrittenInput("/dev/null", {"/dev/null"}), -1) << "a device is never overwritten";
  EXPECT_TRUE(fileIdOf(dir.join("x/../new")).overwrites(fileIdOf(dir.join("new")))) << "two paths not made yet";
  EXPECT_FALSE(fileIdOf(a).sameStream(fileIdOf(a))) << "a regular file can be read twice";
  EXPECT_FALSE(fileIdOf(dir.path.string()).sameStream(fileIdOf(dir.path.string())));
  const std::string fifo = dir.join("f.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(fileIdOf(fifo).sameStream(fileIdOf(fifo)));
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_TRUE(fileIdOf(p[0]).sameStream(fileIdOf("/dev/fd/" + std::to_string(p[0]))));
  EXPECT_FALSE(fileIdOf(p[0]).sameStream(fileIdOf(fifo)));
  close(p[0]);
  close(p[1]);
}

}  // namespace
