#pragma once
// File services. Paths are program texts (GBK); "/" and "\" both separate folders,
// as they do on Windows. Names on disk are UTF-8.
//
// A folder on disk may be named with what GBK text cannot carry: a character GBK
// lacks ("søren"), bytes that are not UTF-8, a "\" inside a name. Such a byte
// travels in a path text as three bytes, 0xFF and the byte's two upper-case
// hexadecimal digits. 0xFF is never a byte of GBK text, so no path the program
// writes can be taken for one of these, and text appended to a path stays GBK. Paths
// made from the run directory or a special folder thereby reach the real folder
// whatever bytes its name holds.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace platform {

// The path as the operating system names it: UTF-8, every "\" turned into "/", and
// the carried bytes back as they were.
std::string native_path(std::string_view path);
// The path text of a name on disk; native_path gives the name back exactly.
Text path_text_from_native(std::string_view native);

// GBK and UTF-8 like the text converters, except that carried bytes pass through
// unchanged; for a path that travels inside a longer UTF-8 text, such as a statement.
std::string utf8_from_path_text(std::string_view path);
Text path_text_from_utf8(std::string_view utf8);

// Whole file as bytes; nothing when the file is missing or unreadable.
std::optional<std::string> read_file(std::string_view path);
// Writes the whole file: the bytes go to a temporary file in the same folder, which
// is flushed and then linked or renamed over the target, so a reader sees the old
// file or the new one, never a part. Where the file system allows, the temporary has
// no name until it is whole, so a crash leaves nothing behind; elsewhere it is a
// hidden file named after the writing process, which sweep_stale_temporary_files
// removes once that process is gone. Returns false, leaving no temporary file, on any
// failure.
bool write_file(std::string_view path, std::string_view bytes);
// Removes the hidden temporary files that writers no longer running left in the
// folder (a crash between the write and its rename). Files of a live process, of
// another user, and anything that is not a plain file are kept. Returns how many went.
int sweep_stale_temporary_files(std::string_view folder);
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

// For tests: a hook run just before a write makes its file visible (the link of an
// unnamed temporary, or a rename), and a switch that forces the named temporary.
enum class WriteStep { Link, Rename };
void set_write_step_hook_for_tests(std::function<void(WriteStep)> hook);
void set_unnamed_files_for_tests(bool allowed);

}  // namespace platform
