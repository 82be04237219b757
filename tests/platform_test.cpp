#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/gbk_cut.h"
#include "platform/md5.h"
#include "platform/random.h"
#include "platform/random_replay.h"
#include "platform/text.h"
#include "test_support.h"

using namespace platform;

namespace {

// The order is whatever the system gives, which is enough for the one-entry folders compared here;
// longer lists would need sorting first.
std::vector<std::string> entries_of(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// A temporary folder removed at the end of the test.
struct TempDir {
  std::string path = test_support::make_temp_dir("platform");
  ~TempDir() {
    // With an error code remove_all reports failure without throwing; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// Sets an environment variable for one scope and puts the old value back.
struct ScopedEnv {
  std::string name;
  // Nothing means the variable was not set before, which the destructor restores by unsetting it;
  // a variable set to an empty text is kept apart from that.
  std::optional<std::string> old;
  // A null value unsets the variable. The old value is copied before the change, because the
  // pointer from getenv may not survive it, and the member name is used since n has been moved
  // from.
  ScopedEnv(std::string n, const char* value) : name(std::move(n)) {
    if (const char* v = std::getenv(name.c_str())) old = v;
    if (value) setenv(name.c_str(), value, 1);
    else unsetenv(name.c_str());
  }
  ~ScopedEnv() {
    if (old) setenv(name.c_str(), old->c_str(), 1);
    else unsetenv(name.c_str());
  }
};

}  // namespace

// Blanks and one sign may lead, then digits count up to the first other character. Without digits
// the result is 0, and so it is out of range: 2147483648, one above INT32_MAX, gives 0 and not the
// limit. Range is judged by value, not length, so the long run of zeros before 42 does no harm.
TEST(TextTest, TextToInt) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"12", 12},          {" -7x", -7},           {"abc", 0},          {"", 0},
      {"+5", 5},           {"\t 8", 8},            {"-", 0},            {"- 5", 0},
      {"007", 7},          {"12abc99999999999", 12}, {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN}, {"2147483648", 0}, {"-2147483649", 0}, {"99999999999", 0},
      {"00000000000000000042", 42},
  };
  for (const Case& c : cases) EXPECT_EQ(text_to_int(c.text), c.value) << '"' << c.text << '"';
}

TEST(TextTest, IntegersRoundTrip) {
  // INT32_MIN is the critical value: it has no positive counterpart in 32 bits, so code that
  // simply negates it before writing digits would overflow.
  for (int32_t v : {INT32_MIN, INT32_MIN + 1, -1, 0, 1, 9, 10, INT32_MAX - 1, INT32_MAX})
    EXPECT_EQ(text_to_int(int_to_text(v)), v);
  EXPECT_EQ(int_to_text(INT32_MIN), "-2147483648");
  EXPECT_EQ(int_to_text(0), "0");
}

TEST(TextTest, GbkBytesMatchTheSystemConverter) {
  // Byte values as `iconv -f UTF-8 -t GBK` gives them.
  struct Case {
    const char* utf8;
    const char* gbk;
  } cases[] = {
      {"目前生成 张卡", "\xc4\xbf\xc7\xb0\xc9\xfa\xb3\xc9\x20\xd5\xc5\xbf\xa8"},
      {"用户名.ini", "\xd3\xc3\xbb\xa7\xc3\xfb.ini"},
      {"卡号密生成时间", "\xbf\xa8\xba\xc5\xc3\xdc\xc9\xfa\xb3\xc9\xca\xb1\xbc\xe4"},
      {"plain ASCII", "plain ASCII"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gbk_from_utf8(c.utf8), c.gbk) << c.utf8;
    EXPECT_EQ(utf8_from_gbk(c.gbk), c.utf8) << c.utf8;
  }
}

TEST(TextTest, EveryDoubleByteCharacterRoundTrips) {
  int mapped = 0;
  // These bounds give 126 lead and 190 trail bytes, 23,940 pairs in all, since 0x7F is no trail
  // byte.
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      std::string pair{char(lead), char(trail)};
      // The letters on both sides would reveal a conversion that swallows or shifts neighbouring
      // bytes.
      std::string utf8 = utf8_from_gbk("x" + pair + "y");
      // EF BF BD is the UTF-8 form of U+FFFD, the replacement character.
      if (utf8.find("\xEF\xBF\xBD") != std::string::npos) continue;  // unassigned
      ++mapped;
      EXPECT_EQ(gbk_from_utf8(utf8), "x" + pair + "y") << std::hex << lead << ' ' << trail;
    }
  }
  // Guards the loop itself: a converter that replaced everything would skip every comparison and
  // otherwise pass.
  EXPECT_GT(mapped, 21000);  // GBK assigns 21,886 double-byte codes
}

TEST(TextTest, BadInputIsReplacedNotDropped) {
  // GBK output marks bad input with "?", UTF-8 output with U+FFFD. One character gives one mark,
  // so the four-byte emoji becomes a single "?". After 0x81 the ASCII "0" survives, while the
  // unassigned pair A2 A0 is replaced as a whole. Literals are split after a hex escape because a
  // following "b" or "A" would count as another hex digit.
  struct Case {
    const char* name;
    std::string in;
    std::string out;
    bool to_gbk;
  } cases[] = {
      {"emoji has no GBK code", "a\xF0\x9F\x98\x80" "b", "a?b", true},
      {"hangul has no GBK code", "\xED\x95\x9C", "?", true},
      {"stray UTF-8 byte", "a\xFF" "b", "a?b", true},
      {"invalid GBK byte", "\xFF" "A", "\xEF\xBF\xBD" "A", false},
      {"lead byte cut off at the end", "A\x81", "A\xEF\xBF\xBD", false},
      {"lead byte before ASCII", "\x81\x30" "a", "\xEF\xBF\xBD" "0a", false},
      {"unassigned pair", "\xA2\xA0" "z", "\xEF\xBF\xBD" "z", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.to_gbk ? gbk_from_utf8(c.in) : utf8_from_gbk(c.in), c.out) << c.name;
}

// A text whose converted form outgrows the converter's first buffer comes out whole;
// a caller may stand its own text in for a character GBK lacks.
TEST(TextTest, LongOutputsAndStandIns) {
  const std::string one = utf8_from_gbk("\x80");  // three UTF-8 bytes from one
  std::string expected;
  for (int i = 0; i < 100000; ++i) expected += one;
  EXPECT_EQ(utf8_from_gbk(std::string(100000, '\x80')), expected);

  auto blank_for_no_break = [](char32_t cp) -> const char* { return cp == 0xA0 ? " " : nullptr; };
  EXPECT_EQ(gbk_from_utf8("a\xC2\xA0" "b\xF0\x9F\x98\x80\xFF", blank_for_no_break), "a b??");
}

TEST(TextTest, QStringConversion) {
  QString q = qstring_from_text(gbk("目前生成 张卡"));
  EXPECT_EQ(q, QString::fromUtf8("目前生成 张卡"));
  EXPECT_EQ(text_from_qstring(q), gbk("目前生成 张卡"));
  // The emoji takes two UTF-16 units in a QString, yet must give one "?" and not two.
  EXPECT_EQ(text_from_qstring(QString::fromUtf8("a😀")), "a?");
}

TEST(TextTest, TextFromBytesStopsAtZero) {
  // The length is passed explicitly, since a plain literal would already end at its zero byte.
  EXPECT_EQ(text_from_bytes(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(text_from_bytes(std::string("\0x", 2)), "");
  EXPECT_EQ(text_from_bytes(gbk("用户名")), gbk("用户名"));
}

TEST(TextTest, CaseChangesOnlyAsciiLetters) {
  // 丄 is 0x81 0x41 and 乤 is 0x81 0x61: their second bytes read as 'A' and 'a'.
  EXPECT_EQ(to_lower("\x81\x41" "AbZ" "\x81\x61"), "\x81\x41" "abz" "\x81\x61");
  EXPECT_EQ(to_upper("\x81\x61" "aBz" "\x81\x41"), "\x81\x61" "ABZ" "\x81\x41");
  EXPECT_EQ(to_upper(gbk("卡号abc")), gbk("卡号ABC"));
  // These are the ASCII neighbours of A to Z and a to z, so a range check that is off by one would
  // change them.
  EXPECT_EQ(to_lower("@[`{"), "@[`{");
  EXPECT_EQ(to_lower("Q\x81"), "q\x81");  // a lead byte at the very end
}

TEST(TextTest, SubstringServices) {
  EXPECT_EQ(left_part("abcdef", 3), "abc");
  EXPECT_EQ(left_part("ab", 5), "ab");
  EXPECT_EQ(left_part("ab", 0), "");
  EXPECT_EQ(left_part("ab", -1), "");
  EXPECT_EQ(find_text("abcabc", "ca"), 2);
  EXPECT_EQ(find_text("abc", "x"), -1);
  EXPECT_EQ(find_text("abc", ""), 0);

  struct Case {
    const char *text, *from, *to, *out;
  } cases[] = {
      {"C:\\\\tmp\\\\db.tmp", "\\\\", "\\", "C:\\tmp\\db.tmp"},
      {"aaa", "aa", "b", "ba"},
      {"abc", "", "x", "abc"},
      {"xyx", "x", "", "y"},
      {"a.b", "a.b", "longer", "longer"},
      // 乗 is 81 5C and 乚 is 81 5D in GBK: their second bytes are no "\\" or "]".
      {"\x81\x5C\\db", "\\\\", "\\", "\x81\x5C\\db"},
      {"\x81\x5D]", "]", "]]", "\x81\x5D]]"},
      // A lead byte without a second byte of GBK stands alone, so a match starts
      // right after it; 0xFF and 0x80 lead nothing.
      {"\x81'", "'", "''", "\x81''"},
      {"\x81\x7F", "\x7F", "?", "\x81?"},
      {"\xFF\\\\", "\\\\", "\\", "\xFF\\"},
      {"\x80]", "]", "]]", "\x80]]"},
  };
  for (const Case& c : cases) EXPECT_EQ(replace_all(c.text, c.from, c.to), c.out) << c.text;
}

TEST(TextTest, Utf8DecodingTakesOnlyWellFormedCharacters) {
  struct Case {
    const char* bytes;
    char32_t code_point;
    size_t length;
  } cases[] = {
      {"A", U'A', 1},
      {"\xC3\xA9x", 0xE9, 2},
      {"\xE5\x8D\xA1", 0x5361, 3},  // 卡
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\xC0\xAF", 0, 0},            // overlong "/"
      {"\xE0\x80\xAF", 0, 0},        // overlong "/"
      {"\xF0\x8F\xBF\xBF", 0, 0},    // overlong U+FFFF
      {"\xED\xA0\x80", 0, 0},        // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},    // above U+10FFFF
      {"\xE5\x8D", 0, 0},            // cut off
      {"\xE5" "A" "\xA1", 0, 0},     // no continuation byte
      {"\x80", 0, 0},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    const Utf8Char got = decode_utf8(c.bytes);
    EXPECT_EQ(got.length, c.length) << c.bytes;
    if (c.length) {
      EXPECT_EQ(got.code_point, c.code_point) << c.bytes;
    }
  }
}

// The cut for fixed buffers follows the same byte rules: it never keeps the first
// half of a character, and a byte that leads no character is one byte.
TEST(TextTest, GbkPrefixEndsOnACharacterBoundary) {
  struct Case {
    const char* text;
    size_t max_bytes, length;
  } cases[] = {
      {"\xB0\xA1" "a", 1, 0},  // 啊a
      {"\xB0\xA1" "a", 2, 2},
      {"\xB0\xA1" "a", 9, 3},
      {"a\xB0\xA1", 2, 1},
      {"\x81'x", 1, 1},
      {"\xFF\x41", 1, 1},
      {"ab\x81", 3, 3},
      {"", 4, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(gbk_prefix_length(c.text, c.max_bytes), c.length) << c.text << " " << c.max_bytes;
}

// The result is a UTF-8 path with forward slashes. Separators must be recognised while the text is
// still read as GBK characters, or 乗 would be torn apart.
TEST(FilesTest, NativePath) {
  EXPECT_EQ(native_path(gbk("a\\用户名.ini")), "a/用户名.ini");
  // 乗 is 0x81 0x5C: its second byte is a backslash, yet it is no separator.
  EXPECT_EQ(native_path("d\\\x81\x5C"), "d/乗");
}

// Folder names that GBK text cannot hold as they are still make path texts that
// name exactly that folder; names GBK can hold stay plain GBK.
TEST(FilesTest, PathTextOfAnyNameOnDisk) {
  struct Case {
    const char* what;
    std::string native;
    bool plain_gbk;
  } cases[] = {
      {"GBK holds it", "/opt/张三/é/a b", true},
      {"a character GBK lacks", "/home/søren/jörg", false},
      {"bytes that are not UTF-8", "/srv/s\xF8ren/\xC3", false},
      {"a backslash inside a name", "/srv/a\\b", false},
      {"the carrying mark itself", "/srv/\xFF" "41x", false},
      {"a question mark", "/srv/?", true},
  };
  for (const Case& c : cases) {
    Text text = path_text_from_native(c.native);
    EXPECT_EQ(native_path(text), c.native) << c.what;
    if (c.plain_gbk) {
      EXPECT_EQ(text, gbk_from_utf8(c.native)) << c.what;
    } else {
      EXPECT_EQ(text.find('?'), Text::npos) << c.what;
    }
    // A name the program appends, with either separator, stays what it was.
    EXPECT_EQ(native_path(text + gbk("\\Revozar/用户名.ini")), c.native + "/Revozar/用户名.ini") << c.what;
    // Through a statement and back, as a workbook path travels.
    EXPECT_EQ(path_text_from_utf8(utf8_from_path_text(text)), text) << c.what;
  }
}

TEST(FilesTest, FilesInAFolderGbkCannotName) {
  TempDir dir;
  const std::string folder = dir.path + "/søren\\x";
  const Text run = path_text_from_native(folder);
  ASSERT_TRUE(make_directory(run + "/Revozar"));
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/Revozar"));
  ASSERT_TRUE(write_file(run + gbk("\\Revozar\\用户名.ini"), gbk("张三")));
  EXPECT_TRUE(file_exists(run + gbk("/Revozar/用户名.ini")));
  EXPECT_EQ(read_file(run + gbk("/Revozar/用户名.ini")), gbk("张三"));
  // Nothing went to the folder that a "?" or a separator in place of the name would give.
  EXPECT_EQ(entries_of(dir.path), std::vector<std::string>{"søren\\x"});
  EXPECT_EQ(entries_of(folder + "/Revozar"), std::vector<std::string>{"用户名.ini"});
}

TEST(FilesTest, WriteAndReadWithEitherSeparator) {
  TempDir dir;
  Text gdir = gbk_from_utf8(dir.path);
  ASSERT_TRUE(write_file(gdir + "\\" + gbk("用户名.ini"), gbk("张三")));
  EXPECT_TRUE(std::filesystem::exists(dir.path + "/用户名.ini"));
  EXPECT_EQ(read_file(gdir + "/" + gbk("用户名.ini")), gbk("张三"));
  EXPECT_TRUE(file_exists(gdir + "\\" + gbk("用户名.ini")));
  EXPECT_FALSE(file_exists(gdir + "/missing"));
  // A missing file gives nullopt and an empty one gives "", so callers can tell the two apart.
  EXPECT_EQ(read_file(gdir + "/missing"), std::nullopt);
  EXPECT_EQ(read_file(gdir), std::nullopt);  // a folder is no file

  ASSERT_TRUE(write_file(gdir + "/empty", ""));
  EXPECT_EQ(read_file(gdir + "/empty"), "");
  std::string binary("\0\xff\x01", 3);
  ASSERT_TRUE(write_file(gdir + "/bin", binary));
  EXPECT_EQ(read_file(gdir + "/bin"), binary);
}

TEST(FilesTest, WriteReplacesWholeFileAndLeavesNoTemporary) {
  TempDir dir;
  // Long content first: a write over the old file without cutting it would leave the remaining x's
  // behind "short".
  ASSERT_TRUE(write_file(dir.path + "/f.txt", std::string(100000, 'x')));
  ASSERT_TRUE(write_file(dir.path + "/f.txt", "short"));
  EXPECT_EQ(read_file(dir.path + "/f.txt"), "short");
  EXPECT_EQ(entries_of(dir.path), std::vector<std::string>{"f.txt"});

  struct stat st {};
  ASSERT_EQ(stat((dir.path + "/f.txt").c_str(), &st), 0);
  // The mask can only be read by setting it, so it is put back at once.
  mode_t mask = umask(0);
  umask(mask);
  // The file must get the rights of any newly created file, for example 0644 with a mask of 022,
  // even though its content arrives through a temporary.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(FilesTest, FailedWriteReportsFalseAndLeavesNoTemporary) {
  TempDir dir;
  ASSERT_TRUE(make_directory(dir.path + "/sub"));
  ASSERT_TRUE(write_file(dir.path + "/sub/keep", "old"));
  // The target is a folder: the temporary is written, the rename fails.
  EXPECT_FALSE(write_file(dir.path + "/sub", "data"));
  EXPECT_FALSE(write_file(dir.path + "/none/f", "data"));  // no such folder
  EXPECT_FALSE(write_file("", "data"));
  EXPECT_EQ(entries_of(dir.path), std::vector<std::string>{"sub"});
  EXPECT_EQ(entries_of(dir.path + "/sub"), std::vector<std::string>{"keep"});

  if (geteuid() != 0) {  // rights do not bind root
    // Mode 0500 forbids new entries in the folder but leaves "keep" itself writable. The expected
    // failure therefore shows that the write needs a new file beside the old one, which stays
    // untouched.
    ASSERT_EQ(chmod((dir.path + "/sub").c_str(), 0500), 0);
    EXPECT_FALSE(write_file(dir.path + "/sub/keep", "new"));
    // Restores the rights, without which the folder could not be emptied at the end of the test.
    chmod((dir.path + "/sub").c_str(), 0700);
    EXPECT_EQ(read_file(dir.path + "/sub/keep"), "old");
    EXPECT_EQ(entries_of(dir.path + "/sub"), std::vector<std::string>{"keep"});
  }
}

namespace {

bool unnamed_files_supported(const std::string& dir) {
  int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Runs one write in a child that is killed at the given step. True when the kill
// happened there (and not, say, a completed write).
bool write_killed_at(const std::string& path, WriteStep kill_step) {
  pid_t pid = fork();
  if (pid == 0) {
    set_write_step_hook_for_tests([kill_step](WriteStep step) {
      if (step == kill_step) raise(SIGKILL);
    });
    write_file(path, "new");
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

pid_t dead_process_id() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

}  // namespace

// A kill right before the new file becomes visible never leaves a half target, and
// whatever hidden file it leaves is gone after the sweep of the next start.
TEST(FilesTest, KillBeforeTheWriteIsVisibleLeavesNothingAfterTheSweep) {
  struct Case {
    const char* name;
    bool unnamed;
    bool target_exists;
    WriteStep kill_at;
  } cases[] = {
      {"unnamed, new target, before the link", true, false, WriteStep::Link},
      {"unnamed, old target, before the link", true, true, WriteStep::Link},
      {"unnamed, old target, before the rename", true, true, WriteStep::Rename},
      {"named, new target, before the rename", false, false, WriteStep::Rename},
      {"named, old target, before the rename", false, true, WriteStep::Rename},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.unnamed && !unnamed_files_supported(dir.path)) {
      ADD_FAILURE() << "the test folder's file system makes no unnamed files";
      continue;
    }
    set_unnamed_files_for_tests(c.unnamed);
    const std::string target = dir.path + "/" + "卡号密生成时间.txt";
    if (c.target_exists) {
      ASSERT_TRUE(write_file(gbk_from_utf8(target), "old"));
    }
    EXPECT_TRUE(write_killed_at(gbk_from_utf8(target), c.kill_at));
    set_unnamed_files_for_tests(true);

    EXPECT_EQ(read_file(gbk_from_utf8(target)), c.target_exists ? std::optional<std::string>("old") : std::nullopt);
    sweep_stale_temporary_files(gbk_from_utf8(dir.path));
    std::vector<std::string> expected;
    if (c.target_exists) expected.push_back("卡号密生成时间.txt");
    EXPECT_EQ(entries_of(dir.path), expected);
  }
}

// Only a plain file of ours whose writer is gone goes: the name tells the writer's
// process id and start time, so a live writer's file stays, and so does anything that
// merely looks like one.
TEST(FilesTest, SweepRemovesOnlyTheFilesOfWritersThatAreGone) {
  TempDir dir;
  const Text gdir = gbk_from_utf8(dir.path);
  std::string live_name;
  set_unnamed_files_for_tests(false);
  set_write_step_hook_for_tests([&](WriteStep) {
    for (const std::string& name : entries_of(dir.path))
      if (name != "f.txt") live_name = name;
    EXPECT_EQ(sweep_stale_temporary_files(gdir), 0) << "a live writer's file was swept";
  });
  ASSERT_TRUE(write_file(gdir + "/f.txt", "x"));
  set_write_step_hook_for_tests(nullptr);
  set_unnamed_files_for_tests(true);
  ASSERT_FALSE(live_name.empty());

  // The live writer's name, taken apart: ".f.txt.tmp-PID-START-COUNTER-RANDOM".
  std::smatch m;
  ASSERT_TRUE(std::regex_match(live_name, m, std::regex(R"(\.f\.txt\.tmp-(\d+)-(\d+)-\d+-\d+)")));
  const std::string pid = m[1], start = m[2];
  const std::string dead = std::to_string(dead_process_id());
  const std::string reused_start = std::to_string(std::stoull(start) + 1);

  struct Entry {
    std::string name;
    bool stays;
  } files[] = {
      {".f.txt.tmp-" + pid + "-" + start + "-7-8", true},         // this live process
      {".f.txt.tmp-" + pid + "-7-8", true},                       // older form, live id
      {".f.txt.tmp-" + pid + "-" + reused_start + "-7-8", false},  // its id, another start
      {".f.txt.tmp-" + dead + "-" + start + "-7-8", false},
      {".f.txt.tmp-" + dead + "-7-8", false},
      {".卡号.xls.tmp-" + dead + "-1-2-3", false},
      {".f.txt.tmp-" + dead + "-x-8", true},
      {".f.txt.tmp-" + dead + "-7", true},
      {"f.txt.tmp-" + dead + "-1-7-8", true},  // not hidden: not one of ours
      {".f.txt.tmp-0-1-7-8", true},
  };
  for (const Entry& e : files) std::ofstream(dir.path + "/" + e.name) << "card codes";
  std::filesystem::create_directory(dir.path + "/.d.tmp-" + dead + "-1-7-8");
  std::filesystem::create_symlink(dir.path + "/f.txt", dir.path + "/.l.tmp-" + dead + "-1-7-8");

  sweep_stale_temporary_files(gdir);
  std::set<std::string> expected{"f.txt", ".d.tmp-" + dead + "-1-7-8", ".l.tmp-" + dead + "-1-7-8"};
  for (const Entry& e : files)
    if (e.stays) expected.insert(e.name);
  std::vector<std::string> left = entries_of(dir.path);
  EXPECT_EQ(std::set<std::string>(left.begin(), left.end()), expected);
}

TEST(FilesTest, MakeDirectory) {
  TempDir dir;
  Text gdir = gbk_from_utf8(dir.path);
  EXPECT_TRUE(make_directory(gdir + "\\" + gbk("Revozar")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path + "/Revozar"));
  EXPECT_TRUE(make_directory(gdir + "/Revozar"));  // exists already
  // Missing parents are created along the way, with mixed separators and a trailing one.
  EXPECT_TRUE(make_directory(gdir + "/a\\b/"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path + "/a/b"));
  ASSERT_TRUE(write_file(gdir + "/file", "x"));
  // An existing folder counts as success, but an existing file of that name does not.
  EXPECT_FALSE(make_directory(gdir + "/file"));
}

TEST(FilesTest, RunDirectory) {
  Text run = run_directory();
  ASSERT_FALSE(run.empty());
  // Callers append a separator themselves, as the next check does.
  EXPECT_NE(run.back(), '/');
  // Ties the run directory to the folder holding the test program, which must therefore keep the
  // name platform_test.
  EXPECT_TRUE(file_exists(run + "/platform_test"));
  set_run_directory_for_tests(gbk("/x/运行"));
  EXPECT_EQ(run_directory(), gbk("/x/运行"));
  set_run_directory_for_tests(std::nullopt);
  EXPECT_EQ(run_directory(), run);
}

TEST(FilesTest, PrivateTemporaryFolder) {
  TempDir runtime, home, elsewhere;
  ScopedEnv home_env("HOME", home.path.c_str());
  auto is_private_dir = [](const std::string& p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0777) == 0700 &&
           st.st_uid == geteuid();
  };
  {
    ScopedEnv env("XDG_RUNTIME_DIR", runtime.path.c_str());
    EXPECT_EQ(special_folder(11), gbk_from_utf8(runtime.path + "/zorvo"));
    EXPECT_TRUE(is_private_dir(runtime.path + "/zorvo"));
    EXPECT_EQ(special_folder(11), gbk_from_utf8(runtime.path + "/zorvo"));  // again, existing
  }
  {
    ScopedEnv env("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(special_folder(11), gbk_from_utf8(home.path + "/.cache/zorvo"));
    EXPECT_TRUE(is_private_dir(home.path + "/.cache/zorvo"));
  }
  {
    // A planted link is never followed: the runtime folder is passed over, and in
    // the cache folder there is nothing left to fall back on.
    std::filesystem::remove_all(runtime.path + "/zorvo");
    std::filesystem::create_directory_symlink(elsewhere.path, runtime.path + "/zorvo");
    ScopedEnv env("XDG_RUNTIME_DIR", runtime.path.c_str());
    EXPECT_EQ(special_folder(11), gbk_from_utf8(home.path + "/.cache/zorvo"));
    std::filesystem::remove_all(home.path + "/.cache/zorvo");
    std::filesystem::create_directory_symlink(elsewhere.path, home.path + "/.cache/zorvo");
    EXPECT_EQ(special_folder(11), "");
  }
  {
    ScopedEnv env("XDG_RUNTIME_DIR", "relative/dir");
    EXPECT_EQ(special_folder(11), "");  // falls back to the cache, still a link
  }
  {
    // A home or runtime folder that GBK cannot name is reached all the same.
    const std::string own = runtime.path + "/søren";
    std::filesystem::create_directory(own);
    ScopedEnv env("XDG_RUNTIME_DIR", own.c_str());
    EXPECT_EQ(native_path(special_folder(11)), own + "/zorvo");
    EXPECT_TRUE(is_private_dir(own + "/zorvo"));
  }
  EXPECT_EQ(special_folder(5), "");
  set_special_folder_for_tests(11, gbk("/t/临时"));
  EXPECT_EQ(special_folder(11), gbk("/t/临时"));
  set_special_folder_for_tests(11, std::nullopt);
}

TEST(ClockTest, CurrentTimeText) {
  std::string utf8 = utf8_from_gbk(current_time_text());
  std::smatch m;
  ASSERT_TRUE(std::regex_match(utf8, m, std::regex("(\\d{4})年(\\d{2})月(\\d{2})日(\\d{2})时(\\d{2})分(\\d{2})秒")))
      << utf8;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Only year and month are compared, because the finer fields can move on between the two
  // readings of the clock.
  EXPECT_EQ(std::stoi(m[1]), local.tm_year + 1900);
  EXPECT_EQ(std::stoi(m[2]), local.tm_mon + 1);
}

TEST(RandomTest, DrawsStayBetweenBoundsInEitherOrder) {
  seed_random();
  struct Case {
    // The pair INT32_MAX and INT32_MIN spans 4,294,967,295, which does not fit in 32 signed bits;
    // a width computed there would overflow.
    int32_t first, second;
  } cases[] = {{0, 9}, {9, 0}, {90, 65}, {5, 5}, {INT32_MAX, INT32_MIN}, {-3, -7}};
  for (const Case& c : cases) {
    int32_t lo = std::min(c.first, c.second), hi = std::max(c.first, c.second);
    std::set<int32_t> seen;
    for (int i = 0; i < 2000; ++i) {
      int32_t v = random_between(c.first, c.second);
      ASSERT_GE(v, lo) << c.first << ',' << c.second;
      ASSERT_LE(v, hi) << c.first << ',' << c.second;
      seen.insert(v);
    }
    // Small ranges are covered end to end, bounds included.
    if (int64_t(hi) - lo < 30) {
      EXPECT_EQ(seen.size(), size_t(hi - lo + 1)) << c.first << ',' << c.second;
    }
  }
}

// Enough draws to run through several blocks of the keystream.
std::vector<int32_t> draw_sequence() {
  std::vector<int32_t> v;
  for (int i = 0; i < 20000; ++i) v.push_back(random_between(0, 1000000));
  return v;
}

TEST(RandomTest, OnlyATestSeedReplaysASequence) {
  seed_random_for_tests(42);
  const auto replay = draw_sequence();
  seed_random_for_tests(42);
  EXPECT_EQ(draw_sequence(), replay);
  seed_random_for_tests(43);
  EXPECT_NE(draw_sequence(), replay);

  // The default seeding takes a fresh key every time, also straight after a replay.
  seed_random_for_tests(42);
  seed_random();
  const auto first = draw_sequence();
  EXPECT_NE(first, replay);
  seed_random();
  EXPECT_NE(draw_sequence(), first);
}

// Every value of a range equally likely, for ranges of each word width the source
// draws with. A remainder of the word instead would favour the low values: byte % 10
// makes 0 to 5 four per cent likelier than 6 to 9, and a 32-bit word % 3,000,000,001
// makes the lowest 1,294,967,295 values twice as likely as the rest. A fixed seed
// keeps the figures the same from run to run.
TEST(RandomTest, DrawsAreUniformOverTheirRange) {
  struct Case {
    int32_t first, second;
  } cases[] = {{0, 9},       {65, 90},     {90, 65}, {0, 199}, {0, 39999}, {-1500000000, 1500000000},
               {INT32_MIN, INT32_MAX}};
  constexpr int kDraws = 500000;
  constexpr uint64_t kMostBuckets = 64;
  seed_random_for_tests(7);
  for (const Case& c : cases) {
    const int64_t lo = std::min(c.first, c.second);
    const uint64_t span = uint64_t(int64_t{std::max(c.first, c.second)} - lo) + 1;
    const uint64_t buckets = std::min(span, kMostBuckets);
    // Bucket b holds the offsets v with floor(v * buckets / span) == b.
    auto bucket_start = [&](uint64_t b) { return (b * span + buckets - 1) / buckets; };
    std::vector<int> seen(buckets);
    for (int i = 0; i < kDraws; ++i) {
      const uint64_t offset = uint64_t(int64_t{random_between(c.first, c.second)} - lo);
      ++seen[offset * buckets / span];
    }
    double chi_square = 0;
    for (uint64_t b = 0; b < buckets; ++b) {
      const double expected = double(kDraws) * double(bucket_start(b + 1) - bucket_start(b)) / double(span);
      chi_square += (seen[b] - expected) * (seen[b] - expected) / expected;
    }
    // About one chance in a million above this for a uniform source.
    const double freedom = double(buckets - 1);
    EXPECT_LT(chi_square, freedom + 7 * std::sqrt(2 * freedom)) << c.first << ',' << c.second;
  }
}

// Draws of one, two and four bytes mixed, so words straddle the ends of the
// keystream's blocks: the stream goes on afresh at every block and never repeats
// what it handed out before.
TEST(RandomTest, LongRunsDoNotRepeat) {
  seed_random();
  constexpr int kDraws = 300000;
  std::set<int32_t> wide;
  for (int i = 0; i < kDraws; ++i) {
    wide.insert(random_between(INT32_MIN, INT32_MAX));
    ASSERT_LE(random_between(0, 9), 9);
    ASSERT_LE(random_between(0, 39999), 39999);
  }
  // Some dozen equal pairs are to be expected among 300,000 draws of 32 bits.
  EXPECT_GT(wide.size(), size_t(kDraws - 100));
}

TEST(Md5Test, KnownVectors) {
  struct Case {
    const char *in, *hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
  };
  for (const Case& c : cases) EXPECT_EQ(md5_hex(c.in), c.hex) << c.in;
  // A zero byte must not end the input: the digest has its full 32 hex digits and differs from
  // that of "A" alone.
  EXPECT_EQ(md5_hex(std::string("A\0B", 3)).size(), 32u);
  EXPECT_NE(md5_hex(std::string("A\0B", 3)), md5_hex("A"));
}
