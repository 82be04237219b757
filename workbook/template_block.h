#pragma once
// The template database block: an empty database file kept compressed among the
// program's resources, inflated afresh for every export. Its form: the tag bytes
// 0D 0F 3E 03, the inflated size (u32, little-endian), then one zlib stream of the
// file to the end of the block.

#include <string>
#include <string_view>

namespace workbook {

// The database file inside `block`; the empty string when the tag is wrong, the stream
// is damaged or does not end the block, or its content differs in length from the size
// field.
std::string inflate_template(std::string_view block);

// The block that holds `database_bytes`.
std::string make_template_block(std::string_view database_bytes);

// The block embedded in the program (the resource ":/template.block"); empty when the
// resource is missing.
std::string_view embedded_template_block();

}  // namespace workbook
