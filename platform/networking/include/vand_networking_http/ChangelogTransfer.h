#pragma once

// Fetching one change-log file and sharing a saved one through the show
// server of the default data folder's server.json.
//
// Threading: both block the calling thread until done (see
// NetworkApiInterface.h for the time limits: a change-log file has the
// server's file deadline, 30 s unless set otherwise); any thread, meant for a
// worker. With a cancel flag, a transfer stops within about 50 ms of it
// being set and ends as a failed one.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "cmn/ShowIdentity.h"
#include "vand_networking_http/NetworkApiInterface.h"

namespace vand::networking {

class VANDDownloader {
 public:
  // The server of the default data folder's server.json, read at Download.
  VANDDownloader();
  // That server (its CA file and deadlines); cancel may be null.
  explicit VANDDownloader(ServerConfig server, const std::atomic<bool>* cancel = nullptr);

  // Fetches link (http or https) to destination. The file is written beside
  // destination first and renamed over it only when its SHA-256 is `sha256`
  // (lower or upper case hex). Throws std::runtime_error with a message for
  // the user; destination is then unchanged.
  void Download(const std::string& link, const std::string& destination, const std::string& sha256);

 private:
  std::optional<ServerConfig> server_;
  const std::atomic<bool>* cancel_ = nullptr;
};

// Uploads a saved change log as version major.minor of the show and adds it
// to the server's index. fileName is a bare name or a path inside showFolder.
// Never replaces a version or a file the server already has (see
// ShareChangelog). Returns whether the server took the file and its index
// entry; failures are logged.
bool UploadChangelog(const std::string& fileName, std::uint8_t major, std::uint8_t minor,
                     const vand::ShowIdentity& identity, const std::string& showFolder, vand::ProductType productType);
// The same through `server`; cancel may be null. The file itself has the
// file deadline, each index request the API deadline.
bool UploadChangelog(const ServerConfig& server, const std::string& fileName, std::uint8_t major, std::uint8_t minor,
                     const vand::ShowIdentity& identity, const std::string& showFolder,
                     const std::atomic<bool>* cancel);

// How a share ended.
struct ShareResult {
  enum class Outcome {
    Shared,        // the file and its index entry are on the server
    VersionTaken,  // the index lists the version or the file, or the server holds other bytes under its name
    Failed,        // anything else (logged)
  };
  Outcome outcome = Outcome::Failed;
  // VersionTaken: the lowest major above the one shared and above every major
  // of the index that the server holds no file for (the file's name with that
  // version, minor 0); 0 when none is left up to 255 or the name carries no
  // version.
  unsigned nextFreeMajor = 0;
};

// UploadChangelog through `server`, telling a taken version from a failure.
// A server that already holds this very file under its name, unlisted (a
// share that stopped between the file and the index), gets the index entry
// only. The file, and the index where the server answered that it has none,
// are sent with "If-None-Match: *", so that neither replaces one the server
// holds after all; an index that was read is replaced with "If-Match" and
// the ETag it was read with, so that one a member wrote meanwhile keeps that
// member's entry (a server that gives no ETag gets no condition). Such a
// refusal (412) reads the index again, at most three times. A file larger than a change log may take (CL::ChangeLog::
// kMaxFileBytes) is not sent.
ShareResult ShareChangelog(const ServerConfig& server, const std::string& fileName, std::uint8_t major,
                           std::uint8_t minor, const vand::ShowIdentity& identity, const std::string& showFolder,
                           const std::atomic<bool>* cancel);

}  // namespace vand::networking
