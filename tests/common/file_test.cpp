/*
 * Drives cc::File and PathUtil::ReadWholeFile against real files, mostly below a fresh TempDir,
 * and judges the outcome by what is on disk. Written bytes are compared through the ReadFile
 * helper once the File has been closed, so Close is part of the sequence under test. Open reports
 * failure by returning false, while the path constructor, AppendFile and ReadWholeFile throw
 * cc::File::Exception. Cases that could block or need a size limit run inside a support helper
 * that returns an int, where 0 stands for success and other values name the step that went wrong.
 */
#include "common/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/path_util.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/returns_in_child.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/throws_what.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::ThrowsWhat;
using testing_support::WriteFile;

TEST(FileTest, OpeningReadOnlyFileForWritingReplacesIt) {
  TempDir dir;
  std::string path = dir.Join("ro.bin");
  WriteFile(path, "old content");
  // Mode 0444 takes the write bit from the owner too, so an ordinary user cannot simply open this
  // file for writing.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  cc::File file;
  // The path is the same in both opens, so the two flags decide the result: with both false the
  // read-only file is refused, with both true it is replaced.
  EXPECT_FALSE(file.Open(path.c_str(), cc::File::kWrite, false, false));
  ASSERT_TRUE(file.Open(path.c_str(), cc::File::kWrite, true, true));
  file.WriteText("new");
  file.Close();
  EXPECT_EQ(ReadFile(path), "new");
}

TEST(FileTest, OpeningForWritingCreatesTheMissingFolderChain) {
  TempDir dir;
  std::string path = dir.Join("x/y/z/file.bin");
  cc::File file;
  ASSERT_TRUE(file.Open(path.c_str(), cc::File::kWrite, true, true));
  // Write returns something that WriteByte can be chained on. Position and size are both 3 + 1 = 4
  // before Close, so GetSize has to count bytes written through this object while the file is
  // still open.
  file.Write("abc", 3).WriteByte('d');
  EXPECT_EQ(file.GetPosition(), 4);
  EXPECT_EQ(file.GetSize(), 4);
  file.Close();
  file.Close();  // twice is harmless
  EXPECT_EQ(ReadFile(path), "abcd");
}

TEST(FileTest, MissingFileFailsToOpenWithErrnoTwo) {
  TempDir dir;
  std::string path = dir.Join("nope/missing.txt");
  // The constructor throws where Open would return false. The number in brackets is the errno
  // value, 2 for a missing path, and GetCode gives the same number.
  EXPECT_THAT(
      [&] { cc::File file(path.c_str()); },
      ThrowsWhat<cc::File::Exception>("Cannot open file - " + path + " (2)",
                                      testing::Property("GetCode", &cc::File::Exception::GetCode, 2)));
  EXPECT_FALSE(testing_support::Exists(dir.Join("nope")));  // reading creates nothing
  EXPECT_STREQ(cc::File::Exception("plain", 0).what(), "plain");
}

TEST(FileTest, AppendModePositionAndSize) {
  TempDir dir;
  std::string path = dir.Join("ten.bin");
  WriteFile(path, "0123456789");
  cc::File file;
  ASSERT_TRUE(file.Open(path.c_str(), cc::File::kAppend, true, true));
  // The C standard leaves the initial position of an append stream to the implementation, so this
  // pins it down: the position is 10 before anything is written.
  EXPECT_EQ(file.GetPosition(), 10);
  file.Write("abcde", 5);
  EXPECT_EQ(file.GetSize(), 15);
  file.Close();
  EXPECT_EQ(ReadFile(path), "0123456789abcde");
}

TEST(FileTest, ExtendLeavesThePositionAndZeroFills) {
  TempDir dir;
  std::string path = dir.Join("sparse.bin");
  cc::File file;
  ASSERT_TRUE(file.Open(path.c_str(), cc::File::kWrite, true, true));
  // Extending grows the size without moving the position, so a write made after it would still
  // start at offset 0.
  file.Extend(100);
  EXPECT_EQ(file.GetPosition(), 0);
  EXPECT_EQ(file.GetSize(), 100);
  file.Extend(50);  // already long enough
  EXPECT_EQ(file.GetSize(), 100);
  file.Close();
  std::string content = ReadFile(path);
  // This is an ASSERT because back() on an empty string is undefined.
  ASSERT_EQ(content.size(), 100u);
  EXPECT_EQ(content.back(), '\0');
}

TEST(FileTest, ReadSeekAndFormattedOutput) {
  TempDir dir;
  std::string path = dir.Join("f.txt");
  {
    cc::File out;
    ASSERT_TRUE(out.Open(path.c_str(), cc::File::kWrite, true, true));
    // "answer=42;" is 10 bytes and "tail" is 4, which gives 14: neither call writes a terminating
    // zero.
    out.Printf("%s=%d;", "answer", 42).WriteString(CCString("tail"));
    EXPECT_EQ(out.GetPosition(), 14);
  }  // destroying an open file closes it
  cc::File in(path.c_str());
  EXPECT_EQ(in.GetSize(), 14);
  char buffer[8] = {};
  // Seeks return 0 on success. Offset 6 is just past "answer", so the next three bytes are "=42"
  // and the position becomes 9.
  EXPECT_EQ(in.SeekTo(6), 0);
  EXPECT_EQ(in.Read(buffer, 3), 3u);
  EXPECT_EQ(std::string(buffer, 3), "=42");
  // From 9, four back is 5. Four back from the end is 14 - 4 = 10, the start of "tail".
  EXPECT_EQ(in.SeekBy(-4), 0);
  EXPECT_EQ(in.GetPosition(), 5);
  EXPECT_EQ(in.SeekFromEnd(-4), 0);
  EXPECT_EQ(in.GetPosition(), 10);
  // Asking for 8 bytes with 4 left gives a short count, not an error. The next read returns 0, and
  // AtEnd is checked after that.
  EXPECT_EQ(in.Read(buffer, 8), 4u);
  EXPECT_EQ(std::string(buffer, 4), "tail");
  EXPECT_EQ(in.Read(buffer, 8), 0u);
  EXPECT_TRUE(in.AtEnd());
  EXPECT_NE(in.SeekBy(-100), 0);  // a failed seek changes nothing
  EXPECT_EQ(in.GetPosition(), 14);
}

TEST(FileTest, AppendFileAcrossTheBlockBoundary) {
  TempDir dir;
  // The sizes lie one below, at and one above 65536, and 200000 is three such blocks plus 3392
  // bytes. A copy loop that drops the last partial block or stops early at an exact multiple fails
  // on one of them.
  for (size_t size : {size_t{65535}, size_t{65536}, size_t{65537}, size_t{200000}}) {
    std::string source = dir.Join("src" + std::to_string(size)), target = dir.Join("dst");
    std::string bytes(size, '\0');
    // Because 7 is odd, the pattern runs through all 256 byte values before repeating (3, 10, 17
    // and so on), so zero and 0xFF bytes are copied as well.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    WriteFile(source, bytes);
    cc::File out;
    ASSERT_TRUE(out.Open(target.c_str(), cc::File::kWrite, true, true));
    // These four bytes show that AppendFile continues at the current position, and they account
    // for the size + 4 below.
    out.WriteText("head");
    out.AppendFile(source.c_str());
    EXPECT_EQ(out.GetSize(), static_cast<int64_t>(size + 4)) << size;
    out.Close();
    EXPECT_EQ(ReadFile(target), "head" + bytes) << size;
  }
  cc::File out;
  ASSERT_TRUE(out.Open(dir.Join("x").c_str(), cc::File::kWrite, true, true));
  EXPECT_THROW(out.AppendFile(dir.Join("missing").c_str()), cc::File::Exception);
}

TEST(FileTest, WritingNeverFollowsALinkNorRewritesInPlace) {
  TempDir dir;
  std::string victim = dir.Join("victim"), link = dir.Join("link"), target = dir.Join("target");
  WriteFile(victim, "precious");
  ASSERT_NO_THROW(std::filesystem::create_symlink(victim, link));
  cc::File file;
  // An open that followed the link would write into "victim".
  ASSERT_TRUE(file.Open(link.c_str(), cc::File::kWrite, true, true));
  file.WriteText("overwrite");
  file.Close();
  EXPECT_EQ(ReadFile(victim), "precious");
  EXPECT_EQ(ReadFile(link), "overwrite");  // a fresh file replaced the link

  // A reader that holds the old file (as a process maps a library) keeps
  // seeing the old bytes.
  WriteFile(target, "old");
  // The reader is opened before the replacement, so its descriptor stays bound to the old file
  // even after the name points to a new one.
  std::FILE* reader = std::fopen(target.c_str(), "rb");
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(file.Open(target.c_str(), cc::File::kWrite, true, true));
  file.WriteText("replacement");
  file.Close();
  // Eight zeroed bytes leave a terminator after the three that are read. Had the file been
  // rewritten in place, fread would return 8 with "replacem".
  char seen[8] = {};
  EXPECT_EQ(std::fread(seen, 1, sizeof seen, reader), 3u);
  std::fclose(reader);
  EXPECT_EQ(std::string(seen), "old");
  EXPECT_EQ(ReadFile(target), "replacement");
}

TEST(FileTest, ReadWholeFile) {
  TempDir dir;
  std::string path = dir.Join("game.ini");
  // The explicit length 21 keeps the embedded zero. Without it the string would end after "line2",
  // at 12 characters. The comparison below goes by GetLength for the same reason.
  std::string bytes("line1\r\nline2\0with nul", 21);
  WriteFile(path, bytes);
  CCString content = PathUtil::ReadWholeFile(path.c_str());
  EXPECT_EQ(std::string(content.GetText(), static_cast<size_t>(content.GetLength())), bytes);
  WriteFile(path, "");
  EXPECT_TRUE(PathUtil::ReadWholeFile(path.c_str()).IsEmpty());
  EXPECT_THROW(PathUtil::ReadWholeFile(dir.Join("missing").c_str()), cc::File::Exception);
}

// "Uninstaller.ini" as a FIFO that nobody ever writes to, a folder or a
// device: refused at once; only an open that does not wait can return.
TEST(FileTest, ReadWholeFileTakesOnlyARegularFile) {
  TempDir dir;
  const std::string fifo = dir.Join("Uninstaller.ini");
  ASSERT_EQ(testing_support::MakeFifo(fifo), 0);
  for (const std::string& path : {fifo, dir.path(), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    // The codes are 0 for the expected refusal, 1 for a read that succeeded and 2 for another
    // message. The child is needed because opening a FIFO can wait forever for a writer, and
    // /dev/zero has no end.
    int code = testing_support::ReturnsInChild([&] {
      try {
        PathUtil::ReadWholeFile(path.c_str());
        return 1;
      } catch (const cc::File::Exception& e) {
        return std::string(e.what()) == "Cannot open file - " + path + " (13)" ? 0 : 2;
      }
    });
    EXPECT_EQ(code, 0) << (code == testing_support::kHung ? "the read blocked" : "");
  }
}

// A file too large for a CCString is refused before anything is read (a
// sparse file: no disk space is taken).
TEST(FileTest, ReadWholeFileRefusesTwoGiB) {
  TempDir dir;
  const std::string path = dir.Join("huge.ini");
  WriteFile(path, "");
  // 2147483648 bytes is one more than a signed 32-bit integer can hold. The shift is done in
  // uint64_t because the result does not fit an int.
  ASSERT_NO_THROW(std::filesystem::resize_file(path, uint64_t{1} << 31));
  EXPECT_THAT([&] { PathUtil::ReadWholeFile(path.c_str()); },
              ThrowsWhat<cc::File::Exception>("File too large - " + path));
}

}  // namespace

namespace {

TEST(FileTest, WritingToADeviceOrFolderPathRemovesNothing) {
  cc::File file;
  // The flags that replace a read-only file must not remove other kinds of path. With enough
  // rights, deleting the target first would take /dev/null from the whole system.
  EXPECT_FALSE(file.Open("/dev/null", cc::File::kWrite, true, true));
  EXPECT_TRUE(testing_support::Exists("/dev/null"));
  TempDir dir;
  EXPECT_FALSE(file.Open(dir.path().c_str(), cc::File::kWrite, true, true));
  EXPECT_TRUE(testing_support::Exists(dir.path()));
}

TEST(FileTest, AShortWriteIsReported) {
  // A file-size limit makes the disk "full" after 1000 bytes.
  TempDir dir;
  std::string path = dir.Join("big.bin");
  // Writing 5000 bytes under a limit of 1000 must fail. Code 10 means the open failed, 11 that the
  // short write went unnoticed.
  int code = testing_support::RunWithFileSizeLimit(1000, [&] {
    cc::File out;
    if (!out.Open(path.c_str(), cc::File::kWrite, true, true)) return 10;
    std::string bytes(5000, 'x');
    out.Write(bytes.data(), bytes.size());
    out.Close();
    // The flag is read after Close, since buffered bytes may fail only when they are flushed, so
    // it has to outlive the open file.
    return out.WriteFailed() ? 0 : 11;
  });
  EXPECT_EQ(code, 0);
  cc::File ok;
  ASSERT_TRUE(ok.Open(dir.Join("small.bin").c_str(), cc::File::kWrite, true, true));
  ok.WriteText("fine");
  ok.Close();
  // The counterpart: an ordinary write must not raise the flag.
  EXPECT_FALSE(ok.WriteFailed());
}

}  // namespace
