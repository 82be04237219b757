// make_template_block: builds the template database block that the workbook export
// inflates into its temporary database.
//
//   make_template_block OUTPUT            a fresh empty database
//   make_template_block INPUT OUTPUT      the database file INPUT

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "workbook/template_block.h"

namespace {

std::optional<std::string> read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return bytes.str();
}

bool write_whole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

// An empty database with a written header page, so the file is recognisably a
// database rather than zero bytes.
std::optional<std::string> fresh_database() {
  char path[] = "/tmp/make_template_block-XXXXXX";
  int fd = ::mkstemp(path);
  if (fd < 0) return std::nullopt;
  ::close(fd);
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, "PRAGMA page_size=4096; PRAGMA user_version=0; VACUUM;", nullptr, nullptr, nullptr) ==
                SQLITE_OK;
  if (!ok) std::fprintf(stderr, "make_template_block: %s\n", db ? sqlite3_errmsg(db) : "cannot open");
  ok = sqlite3_close(db) == SQLITE_OK && ok;
  std::optional<std::string> bytes = ok ? read_whole(path) : std::nullopt;
  ::unlink(path);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fputs("usage: make_template_block [INPUT_DATABASE] OUTPUT_BLOCK\n", stderr);
    return 2;
  }
  std::optional<std::string> database = argc == 3 ? read_whole(argv[1]) : fresh_database();
  if (!database) {
    std::fputs("make_template_block: cannot read the database\n", stderr);
    return 1;
  }
  std::string block = workbook::make_template_block(*database);
  if (block.empty() || workbook::inflate_template(block) != *database) {
    std::fputs("make_template_block: the block does not inflate to the database\n", stderr);
    return 1;
  }
  const std::string output = argv[argc - 1];
  if (!write_whole(output, block)) {
    std::fprintf(stderr, "make_template_block: cannot write %s\n", output.c_str());
    return 1;
  }
  std::printf("%s: %zu bytes, inflating to %zu\n", output.c_str(), block.size(), database->size());
  return 0;
}
