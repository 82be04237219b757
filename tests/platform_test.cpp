#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/md5.h"
#include "platform/random.h"
#include "platform/text.h"
#include "test_support.h"

using namespace platform;

namespace {

std::vector<std::string> entries_of(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// A temporary folder removed at the end of the test.
struct TempDir {
  std::string path = test_support::make_temp_dir("platform");
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// Sets an environment variable for one scope and puts the old value back.
struct ScopedEnv {
  std::string name;
  std::optional<std::string> old;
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
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      std::string pair{char(lead), char(trail)};
      std::string utf8 = utf8_from_gbk("x" + pair + "y");
      if (utf8.find("\xEF\xBF\xBD") != std::string::npos) continue;  // unassigned
      ++mapped;
      EXPECT_EQ(gbk_from_utf8(utf8), "x" + pair + "y") << std::hex << lead << ' ' << trail;
    }
  }
  EXPECT_GT(mapped, 21000);  // GBK assigns 21,886 double-byte codes
}

TEST(TextTest, BadInputIsReplacedNotDropped) {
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
  EXPECT_EQ(text_from_qstring(QString::fromUtf8("a😀")), "a?");
}

TEST(TextTest, TextFromBytesStopsAtZero) {
  EXPECT_EQ(text_from_bytes(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(text_from_bytes(std::string("\0x", 2)), "");
  EXPECT_EQ(text_from_bytes(gbk("用户名")), gbk("用户名"));
}

TEST(TextTest, CaseChangesOnlyAsciiLetters) {
  // 丄 is 0x81 0x41 and 乤 is 0x81 0x61: their second bytes read as 'A' and 'a'.
  EXPECT_EQ(to_lower("\x81\x41" "AbZ" "\x81\x61"), "\x81\x41" "abz" "\x81\x61");
  EXPECT_EQ(to_upper("\x81\x61" "aBz" "\x81\x41"), "\x81\x61" "ABZ" "\x81\x41");
  EXPECT_EQ(to_upper(gbk("卡号abc")), gbk("卡号ABC"));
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
  };
  for (const Case& c : cases) EXPECT_EQ(replace_all(c.text, c.from, c.to), c.out) << c.text;
}

TEST(FilesTest, NativePath) {
  EXPECT_EQ(native_path(gbk("a\\用户名.ini")), "a/用户名.ini");
  // 乗 is 0x81 0x5C: its second byte is a backslash, yet it is no separator.
  EXPECT_EQ(native_path("d\\\x81\x5C"), "d/乗");
}

TEST(FilesTest, WriteAndReadWithEitherSeparator) {
  TempDir dir;
  Text gdir = gbk_from_utf8(dir.path);
  ASSERT_TRUE(write_file(gdir + "\\" + gbk("用户名.ini"), gbk("张三")));
  EXPECT_TRUE(std::filesystem::exists(dir.path + "/用户名.ini"));
  EXPECT_EQ(read_file(gdir + "/" + gbk("用户名.ini")), gbk("张三"));
  EXPECT_TRUE(file_exists(gdir + "\\" + gbk("用户名.ini")));
  EXPECT_FALSE(file_exists(gdir + "/missing"));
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
  ASSERT_TRUE(write_file(dir.path + "/f.txt", std::string(100000, 'x')));
  ASSERT_TRUE(write_file(dir.path + "/f.txt", "short"));
  EXPECT_EQ(read_file(dir.path + "/f.txt"), "short");
  EXPECT_EQ(entries_of(dir.path), std::vector<std::string>{"f.txt"});

  struct stat st {};
  ASSERT_EQ(stat((dir.path + "/f.txt").c_str(), &st), 0);
  mode_t mask = umask(0);
  umask(mask);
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
    ASSERT_EQ(chmod((dir.path + "/sub").c_str(), 0500), 0);
    EXPECT_FALSE(write_file(dir.path + "/sub/keep", "new"));
    chmod((dir.path + "/sub").c_str(), 0700);
    EXPECT_EQ(read_file(dir.path + "/sub/keep"), "old");
    EXPECT_EQ(entries_of(dir.path + "/sub"), std::vector<std::string>{"keep"});
  }
}

TEST(FilesTest, MakeDirectory) {
  TempDir dir;
  Text gdir = gbk_from_utf8(dir.path);
  EXPECT_TRUE(make_directory(gdir + "\\" + gbk("Revozar")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path + "/Revozar"));
  EXPECT_TRUE(make_directory(gdir + "/Revozar"));  // exists already
  EXPECT_TRUE(make_directory(gdir + "/a\\b/"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path + "/a/b"));
  ASSERT_TRUE(write_file(gdir + "/file", "x"));
  EXPECT_FALSE(make_directory(gdir + "/file"));
}

TEST(FilesTest, RunDirectory) {
  Text run = run_directory();
  ASSERT_FALSE(run.empty());
  EXPECT_NE(run.back(), '/');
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
  EXPECT_EQ(std::stoi(m[1]), local.tm_year + 1900);
  EXPECT_EQ(std::stoi(m[2]), local.tm_mon + 1);
}

TEST(RandomTest, DrawsStayBetweenBoundsInEitherOrder) {
  seed_random();
  struct Case {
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

TEST(RandomTest, Seeding) {
  auto draw_sequence = [] {
    std::vector<int32_t> v;
    for (int i = 0; i < 16; ++i) v.push_back(random_between(0, 1000000));
    return v;
  };
  seed_random(42);
  auto a = draw_sequence();
  seed_random(42);
  EXPECT_EQ(draw_sequence(), a);

  seed_random();
  auto first = draw_sequence();
  seed_random();
  EXPECT_NE(draw_sequence(), first);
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
  EXPECT_EQ(md5_hex(std::string("A\0B", 3)).size(), 32u);
  EXPECT_NE(md5_hex(std::string("A\0B", 3)), md5_hex("A"));
}
