/*
 * Lays out a compound file holding one stream and returns it as a single string of bytes. Checks
 * and region sizes are settled first, because sector ids go into the header, the FAT and the
 * directory and have to be final by then. The regions follow one another without gaps: header,
 * stream, FAT, DIFAT, directory. Fields are stored little-endian at byte offsets into a string
 * that already has its full size, so nothing is appended.
 */
#include "workbook/compound_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace workbook {

namespace {

constexpr uint32_t kSectorSize = 512;
constexpr uint32_t kEntriesPerFatSector = kSectorSize / 4;
constexpr uint32_t kHeaderDifatSlots = 109;
constexpr uint32_t kMiniStreamCutoff = 4096;

constexpr uint32_t kFreeSector = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
constexpr uint32_t kDifatSector = 0xFFFFFFFC;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr uint32_t kMaxRegularSector = 0xFFFFFFFA;

void put_u16(std::string& out, size_t at, uint16_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>(v >> 8);
}

void put_u32(std::string& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t ceil_div(uint64_t a, uint64_t b) { return static_cast<uint32_t>((a + b - 1) / b); }

// One 128-byte directory entry: name (UTF-16LE, terminated) and its byte length,
// type, colour, left/right/child ids, CLSID, state bits, two times, start sector, size.
void directory_entry(std::string& out, size_t at, std::string_view name, uint8_t type, uint32_t child,
                     uint32_t start_sector, uint32_t size) {
  for (size_t i = 0; i < name.size(); ++i) put_u16(out, at + 2 * i, static_cast<unsigned char>(name[i]));
  // The length counts the terminating zero and is in bytes: "Root Entry" has 10 characters and
  // gives 22. Unused entries, type 0, keep a length of zero.
  if (type != 0) put_u16(out, at + 0x40, static_cast<uint16_t>((name.size() + 1) * 2));
  out[at + 0x42] = static_cast<char>(type);
  out[at + 0x43] = static_cast<char>(type != 0 ? 1 : 0);  // black
  put_u32(out, at + 0x44, kNoStream);
  put_u32(out, at + 0x48, kNoStream);
  put_u32(out, at + 0x4C, child);
  put_u32(out, at + 0x74, start_sector);
  put_u32(out, at + 0x78, size);
}

}  // namespace

std::optional<std::string> build_compound_file(std::string_view stream_name, std::string_view stream,
                                               std::string* error) {
  auto fail = [&](const char* why) -> std::optional<std::string> {
    if (error) *error = why;
    return std::nullopt;
  };
  // 31 characters and the terminator take 32 * 2 = 64 bytes, exactly the space before the length
  // field at 0x40.
  if (stream_name.empty() || stream_name.size() > 31) return fail("stream name must have 1 to 31 characters");
  for (char c : stream_name)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80 || c == '/' || c == '\\' ||
        c == ':' || c == '!')
      return fail("stream name must be plain ASCII");

  // Shorter streams would belong in the mini stream; padding them keeps one layout.
  const uint64_t stream_size = std::max<uint64_t>(stream.size(), kMiniStreamCutoff);
  if (stream_size > 0xFFFFFFFFull - kSectorSize) return fail("stream too large for a version 3 compound file");
  const uint32_t stream_sectors = ceil_div(stream_size, kSectorSize);

  // The FAT must also cover its own sectors and the DIFAT's, so grow both until they
  // are enough for everything.
  uint32_t fat_sectors = 1;
  uint32_t difat_sectors = 0;
  // Both counts start at or below what is needed and only grow, so the loop settles on the
  // smallest pair that fits. With 127 stream sectors, one FAT sector gives a total of 129 and a
  // need of 2; the next pass counts 130, still needs 2, and stops.
  for (;;) {
    uint64_t total = uint64_t{stream_sectors} + fat_sectors + difat_sectors + 1;
    uint32_t need_fat = ceil_div(total, kEntriesPerFatSector);
    uint32_t need_difat =
        need_fat > kHeaderDifatSlots ? ceil_div(need_fat - kHeaderDifatSlots, kEntriesPerFatSector - 1) : 0;
    if (need_fat == fat_sectors && need_difat == difat_sectors) break;
    fat_sectors = std::max(fat_sectors, need_fat);
    difat_sectors = std::max(difat_sectors, need_difat);
  }
  // A 4096-byte stream takes sectors 0 to 7, the FAT sector 8 and the directory sector 9. Without
  // DIFAT sectors, first_difat equals directory_sector.
  const uint32_t first_fat = stream_sectors;
  const uint32_t first_difat = first_fat + fat_sectors;
  const uint32_t directory_sector = first_difat + difat_sectors;
  const uint32_t total_sectors = directory_sector + 1;
  if (total_sectors >= kMaxRegularSector) return fail("stream too large for a version 3 compound file");

  // One sector more than the ids count, for the header. The zero fill also serves as the stream's
  // padding and as the value of the fields not set below.
  std::string out(kSectorSize * (uint64_t{total_sectors} + 1), '\0');

  // Header.
  static const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(out.data(), kSignature, sizeof kSignature);
  put_u16(out, 0x18, 0x003E);
  put_u16(out, 0x1A, 3);
  put_u16(out, 0x1C, 0xFFFE);
  put_u16(out, 0x1E, 9);
  put_u16(out, 0x20, 6);
  put_u32(out, 0x2C, fat_sectors);
  put_u32(out, 0x30, directory_sector);
  put_u32(out, 0x38, kMiniStreamCutoff);
  put_u32(out, 0x3C, kEndOfChain);
  put_u32(out, 0x44, difat_sectors ? first_difat : kEndOfChain);
  put_u32(out, 0x48, difat_sectors);
  for (uint32_t i = 0; i < kHeaderDifatSlots; ++i)
    put_u32(out, 0x4C + 4 * i, i < fat_sectors ? first_fat + i : kFreeSector);

  auto sector_offset = [](uint32_t id) { return size_t{kSectorSize} * (size_t{id} + 1); };

  std::memcpy(out.data() + sector_offset(0), stream.data(), stream.size());

  // FAT: the stream's chain, the FAT and DIFAT sectors marked as such, the directory's
  // one-sector chain; everything after is free.
  auto fat_entry = [&](uint32_t id, uint32_t value) { put_u32(out, sector_offset(first_fat) + 4 * size_t{id}, value); };
  // Everything starts as free because the lines below overwrite only entries in use; a zero left
  // here would read as a link to sector 0.
  for (uint32_t id = 0; id < fat_sectors * kEntriesPerFatSector; ++id) fat_entry(id, kFreeSector);
  for (uint32_t id = 0; id < stream_sectors; ++id) fat_entry(id, id + 1 < stream_sectors ? id + 1 : kEndOfChain);
  for (uint32_t i = 0; i < fat_sectors; ++i) fat_entry(first_fat + i, kFatSector);
  for (uint32_t i = 0; i < difat_sectors; ++i) fat_entry(first_difat + i, kDifatSector);
  fat_entry(directory_sector, kEndOfChain);

  // DIFAT sectors: 127 further FAT sector ids each, then the next DIFAT sector.
  for (uint32_t d = 0; d < difat_sectors; ++d) {
    size_t at = sector_offset(first_difat + d);
    for (uint32_t slot = 0; slot < kEntriesPerFatSector - 1; ++slot) {
      // The header holds indexes 0 to 108, so the first DIFAT sector begins at 109 and the second
      // at 109 + 127 = 236.
      uint32_t fat_index = kHeaderDifatSlots + d * (kEntriesPerFatSector - 1) + slot;
      put_u32(out, at + 4 * slot, fat_index < fat_sectors ? first_fat + fat_index : kFreeSector);
    }
    put_u32(out, at + 4 * (kEntriesPerFatSector - 1), d + 1 < difat_sectors ? first_difat + d + 1 : kEndOfChain);
  }

  // Directory: the root with the stream as its only child, then two unused entries.
  size_t dir = sector_offset(directory_sector);
  // The child is a directory entry index, so 1 means the entry written at dir + 128, not sector 1.
  directory_entry(out, dir, "Root Entry", 5, 1, kEndOfChain, 0);
  directory_entry(out, dir + 128, stream_name, 2, kNoStream, 0, static_cast<uint32_t>(stream_size));
  // Four 128-byte entries fill the sector. The unused ones are still written because their ids
  // must be kNoStream; zero would name entry 0.
  directory_entry(out, dir + 256, {}, 0, kNoStream, 0, 0);
  directory_entry(out, dir + 384, {}, 0, kNoStream, 0, 0);
  return out;
}

}  // namespace workbook
