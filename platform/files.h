#pragma once
// File services. Paths are program texts (GBK); "/" and "\" both separate folders,
// as they do on Windows. Names on disk are UTF-8.

#include <optional>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace platform {

// The path as the operating system names it: UTF-8, every "\" turned into "/".
std::string native_path(std::string_view path);

// Whole file as bytes; nothing when the file is missing or unreadable.
std::optional<std::string> read_file(std::string_view path);
// Writes the whole file: the bytes go to a temporary file in the same folder, which
// is flushed and then renamed over the target, so a reader sees the old file or the
// new one, never a part. Returns false, leaving no temporary file, on any failure.
bool write_file(std::string_view path, std::string_view bytes);
bool make_directory(std::string_view path);  // true when it exists afterwards
bool file_exists(std::string_view path);

// The folder of the program's executable, without a trailing separator.
Text run_directory();
void set_run_directory_for_tests(std::optional<Text> dir);

// Special folder by number. Number 11 is the private per-user folder for temporary
// files: $XDG_RUNTIME_DIR/zorvo, or else ~/.cache/zorvo, created with owner-only
// rights (never a fixed name in a shared folder such as /tmp). Empty text when the
// folder cannot be made.
Text special_folder(int number);
void set_special_folder_for_tests(int number, std::optional<Text> path);

}  // namespace platform
