#include "workbook/template_block.h"

#include <zlib.h>

#include <QFile>
#include <climits>
#include <cstdint>

// Outside any namespace, as the resource initialiser requires.
static void register_embedded_resources() { Q_INIT_RESOURCE(resources); }

namespace workbook {

namespace {

constexpr unsigned char kTag[4] = {0x0D, 0x0F, 0x3E, 0x03};
constexpr size_t kHeaderSize = 8;

uint32_t read_u32(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

}  // namespace

std::string inflate_template(std::string_view block) {
  if (block.size() < kHeaderSize || block.size() > UINT_MAX) return {};
  for (size_t i = 0; i < 4; ++i)
    if (static_cast<unsigned char>(block[i]) != kTag[i]) return {};
  const uint32_t size = read_u32(block, 4);

  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return {};
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data() + kHeaderSize));
  zs.avail_in = static_cast<uInt>(block.size() - kHeaderSize);

  // The output grows as the stream delivers it, never past the size field plus one
  // chunk: a damaged size field cannot make us allocate what the stream does not hold.
  std::string out;
  char chunk[65536];
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof chunk;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.append(chunk, sizeof chunk - zs.avail_out);
    if (out.size() > size) break;
    if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) break;  // truncated stream
  }
  const bool whole = rc == Z_STREAM_END && zs.avail_in == 0 && out.size() == size;
  inflateEnd(&zs);
  return whole ? out : std::string();
}

std::string make_template_block(std::string_view database_bytes) {
  uLong bound = compressBound(static_cast<uLong>(database_bytes.size()));
  std::string block(kHeaderSize + bound, '\0');
  for (size_t i = 0; i < 4; ++i) block[i] = static_cast<char>(kTag[i]);
  const uint32_t size = static_cast<uint32_t>(database_bytes.size());
  for (int i = 0; i < 4; ++i) block[4 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  uLongf written = bound;
  if (compress2(reinterpret_cast<Bytef*>(block.data() + kHeaderSize), &written,
                reinterpret_cast<const Bytef*>(database_bytes.data()), static_cast<uLong>(database_bytes.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK)
    return {};
  block.resize(kHeaderSize + written);
  return block;
}

std::string_view embedded_template_block() {
  static const std::string block = [] {
    register_embedded_resources();
    QFile file(QStringLiteral(":/template.block"));
    if (!file.open(QIODevice::ReadOnly)) return std::string();
    QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
  }();
  return block;
}

}  // namespace workbook
