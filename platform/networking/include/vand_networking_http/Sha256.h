#pragma once

// SHA-256 (libcrypto) as lower-case hex.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vand::networking {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* data, std::size_t size);
  // The digest of everything so far; the hash starts again afterwards.
  std::string HexDigest();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string Sha256Hex(std::string_view bytes);
// Throws std::runtime_error when the file cannot be read.
std::string Sha256OfFile(const std::filesystem::path& file);
// The same, looking at *cancel (when given) before each block of at most
// 1 MiB: empty once it is set.
std::optional<std::string> Sha256OfFile(const std::filesystem::path& file, const std::atomic<bool>* cancel);

}  // namespace vand::networking
