#include "platform/random.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

#include "platform/random_replay.h"

namespace platform {

namespace {

constexpr size_t kKeyBytes = 32;
// Big enough that the cipher's call costs nothing beside the bytes it makes (a
// batch of a million pairs takes about 165 MB of keystream), small enough that a
// single code does not wait for it.
constexpr size_t kBlockBytes = 16384;

[[noreturn]] void fail(const char* what) {
  // Codes from a generator that could not be keyed would be guessable: better no
  // codes at all.
  std::fprintf(stderr, "zorvo: %s; no card code can be made safely\n", what);
  std::abort();
}

bool read_urandom(unsigned char* out, size_t size) {
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, out + got, size - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  return got == size;
}

void kernel_bytes(unsigned char* out, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::getrandom(out + got, size - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  // Kernels without the call still have the device.
  if (got < size && !read_urandom(out, size)) fail("the system's random source failed");
}

// The ChaCha20 keystream of one key, handed out a byte or a word at a time. A new
// key starts the stream afresh at block 0; a key is never reused but in a replay.
class Keystream {
 public:
  void rekey(const unsigned char (&key)[kKeyBytes]) {
    // The block counter and the nonce: all zero, as every key serves one stream.
    static const unsigned char kStart[16] = {};
    if (!context_) {
      // Kept for the life of the process, and still reachable at its end.
      context_ = EVP_CIPHER_CTX_new();
      if (!context_ || EVP_EncryptInit_ex(context_, EVP_chacha20(), nullptr, key, kStart) != 1)
        fail("the ChaCha20 cipher is not available");
    } else if (EVP_EncryptInit_ex(context_, nullptr, nullptr, key, kStart) != 1) {
      fail("the ChaCha20 cipher failed");
    }
    keyed_ = true;
    next_ = kBlockBytes;  // what the old key made is never handed out
  }

  template <typename Word>
  Word take() {
    if (kBlockBytes - next_ < sizeof(Word)) refill();
    Word w;
    std::memcpy(&w, block_ + next_, sizeof(Word));
    next_ += sizeof(Word);
    return w;
  }

 private:
  void refill() {
    if (!keyed_) {
      unsigned char key[kKeyBytes];
      kernel_bytes(key, sizeof key);
      rekey(key);
      OPENSSL_cleanse(key, sizeof key);
    }
    // The keystream is the cipher of zeros.
    std::memset(block_, 0, kBlockBytes);
    int made = 0;
    if (EVP_EncryptUpdate(context_, block_, &made, block_, static_cast<int>(kBlockBytes)) != 1 ||
        made != static_cast<int>(kBlockBytes))
      fail("the ChaCha20 cipher failed");
    next_ = 0;
  }

  EVP_CIPHER_CTX* context_ = nullptr;
  bool keyed_ = false;
  size_t next_ = kBlockBytes;
  unsigned char block_[kBlockBytes];
};

// The random source serves the user-interface thread alone, as every caller here
// runs on it; a lock would cost more than the draw itself in a large batch.
Keystream stream;

// A uniform value below `span` (1 to 2 to the power of Word's bits) from words of
// the keystream, by Lemire's multiply-and-shift: the high half of word x span is
// the value, and the few words whose low half falls below (2^bits - span) mod span
// are drawn again, which leaves every value exactly as many words. A plain
// remainder would favour the small values. The narrowest word that holds the span
// keeps the digits of a batch at one byte of keystream each.
template <typename Word, typename Wide>
uint32_t below(uint64_t span) {
  constexpr int kBits = sizeof(Word) * 8;
  const Wide s = static_cast<Wide>(span);
  Wide product = static_cast<Wide>(stream.take<Word>()) * s;
  Wide low = product & ((Wide(1) << kBits) - 1);
  if (low < s) {
    const Wide threshold = ((Wide(1) << kBits) - s) % s;
    while (low < threshold) {
      product = static_cast<Wide>(stream.take<Word>()) * s;
      low = product & ((Wide(1) << kBits) - 1);
    }
  }
  return static_cast<uint32_t>(product >> kBits);
}

}  // namespace

void seed_random() {
  unsigned char key[kKeyBytes];
  kernel_bytes(key, sizeof key);
  stream.rekey(key);
  OPENSSL_cleanse(key, sizeof key);
}

void seed_random_for_tests(uint64_t seed) {
  unsigned char key[kKeyBytes] = {};
  for (int i = 0; i < 8; ++i) key[i] = static_cast<unsigned char>(seed >> (8 * i));
  stream.rekey(key);
}

int32_t random_between(int32_t first, int32_t second) {
  const int64_t low = std::min(first, second);
  const uint64_t span = static_cast<uint64_t>(int64_t{std::max(first, second)} - low) + 1;
  uint32_t offset;
  if (span <= (uint64_t{1} << 8)) {
    offset = below<uint8_t, uint32_t>(span);
  } else if (span <= (uint64_t{1} << 16)) {
    offset = below<uint16_t, uint32_t>(span);
  } else {
    offset = below<uint32_t, uint64_t>(span);
  }
  return static_cast<int32_t>(low + offset);
}

}  // namespace platform
