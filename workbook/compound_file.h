#pragma once
// A small writer of compound files (the container of Excel 97 workbooks), version 3
// with 512-byte sectors, holding one stream in its root storage. The stream is padded
// to the mini-stream cutoff, so the file needs no mini stream: header, the stream's
// sectors, the FAT (with DIFAT sectors once the FAT outgrows the header's 109 slots)
// and one directory sector.

#include <optional>
#include <string>
#include <string_view>

namespace workbook {

// The whole file. `stream_name` is ASCII of 1 to 31 characters. Nothing, with a reason
// in `error`, when the name is unusable or the stream too large for version 3.
std::optional<std::string> build_compound_file(std::string_view stream_name, std::string_view stream,
                                               std::string* error);

}  // namespace workbook
