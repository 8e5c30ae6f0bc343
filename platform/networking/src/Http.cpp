/*
 * Wraps libcurl for four kinds of request: Get keeps a bounded body in memory, Head fetches only
 * status and headers, Put sends a body with an optional precondition, and Fetch streams the body
 * into a caller's sink from an offset. Each call builds a Transfer on its stack that all of
 * libcurl's callbacks share. Prepare then sets the common options, the call adds its own, Perform
 * runs the transfer, and Finish turns libcurl's result into the response's status, flags and error
 * text. The escaping helpers build URL paths for these requests.
 */
#include "Http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

namespace vand::networking::detail {

namespace {

constexpr long kConnectTimeoutSeconds = 5;
// With kLowSpeedSeconds, a transfer that moves less than 1 byte per second for 15 s is ended by
// libcurl as a timeout; Finish reports it as timedOut only when the whole deadline has also
// passed.
constexpr long kLowSpeedBytesPerSecond = 1;
constexpr long kLowSpeedSeconds = 15;
constexpr long kMaxRedirects = 5;
constexpr long kReceiveBufferBytes = 512 * 1024;
// Bound on the answer body a Put keeps through KeepBody; a longer answer sets tooLarge.
constexpr std::size_t kPutAnswerBytes = 64 * 1024;
// How often a request with a cancel flag looks at it while it waits.
constexpr int kCancelPollMs = 50;

// curl_global_init must run once before any handle is made; call_once lets whichever thread
// prepares first do it.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The deleters free handles and header lists on every path out of a request, exceptions included.
struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// State shared with libcurl's callbacks during one transfer.
struct Transfer {
  // Set by Prepare so StreamBody can read the response code while the body arrives.
  CURL* handle = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  HttpResponse* response = nullptr;
  std::size_t maxBytes = 0;
  const BodySink* sink = nullptr;
  // Reset to 0 at each status line, so a redirect's range never reaches the final answer's sink.
  std::int64_t rangeStart = 0;  // from the last answer's Content-Range
  // Shrinks as SendBody copies from it; it views Put's body parameter, which outlives the
  // transfer.
  std::string_view upload;      // PUT body still to send
  // Finish uses deadline and started to tell the overall deadline apart from libcurl's other
  // timeouts.
  std::chrono::milliseconds deadline{0};
  std::chrono::steady_clock::time_point started;
  // libcurl writes its detailed message here; each request declares Transfer before its Easy
  // handle, so the buffer outlives the handle.
  char errorBuffer[CURL_ERROR_SIZE] = {};

  bool Cancelled() const { return cancel && cancel->load(); }
  // Marks the response when the cancel flag is set.
  bool StopForCancel() const {
    // Marking the response lets Finish report "Cancelled." whatever code libcurl returns after the
    // abort.
    if (!Cancelled()) return false;
    response->cancelled = true;
    return true;
  }
};

// Returning fewer bytes than given makes libcurl abort the transfer. Example: maxBytes 1000, 900
// already kept, a 200-byte chunk gives 1100 > 1000, so tooLarge is set and 0 is returned.
size_t KeepBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (transfer->StopForCancel()) return 0;
  if (transfer->response->body.size() + bytes > transfer->maxBytes) {
    transfer->response->tooLarge = true;
    return 0;
  }
  transfer->response->body.append(data, bytes);
  return bytes;
}

// The sink gets the status as known at this chunk and the start from Content-Range, so it can
// check whether a resumed range really starts where it asked.
size_t StreamBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (transfer->StopForCancel()) return 0;
  long status = 0;
  curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
  // No exception may cross libcurl.
  try {
    if (transfer->sink->write(status, transfer->rangeStart, std::string_view(data, bytes))) return bytes;
  } catch (const std::exception& e) {
    // The exception's text becomes the response's error in Finish.
    transfer->response->sinkError = e.what();
  } catch (...) {
    transfer->response->sinkError = "Unknown error.";
  }
  // A sink that returns false without throwing leaves sinkError empty, and Finish then says "The
  // transfer was stopped."
  transfer->response->sinkRefused = true;
  return 0;
}

// The value of a header line named `name` (lower case, colon included),
// blanks trimmed; nothing for another header.
std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view name) {
  // Only the line is lower-cased, so `name` must already be lower case. Example: "ETag:
  // \"a1\"\r\n" with "etag:" gives "\"a1\"".
  if (line.size() < name.size()) return std::nullopt;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return std::nullopt;
  }
  std::string_view value = line.substr(name.size());
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() &&
         (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' || value.back() == '\t')) {
    value.remove_suffix(1);
  }
  return value;
}

// A quoted entity tag of visible characters, as it may go back in If-Match
// (a weak one, W/"...", never matches there).
bool IsStrongEtag(std::string_view tag) {
  constexpr std::size_t kMostEtagBytes = 256;
  // Example: "\"a1\"" passes; "W/\"a1\"" fails the front check, and so does "\"\"" with nothing
  // inside... wait, "\"\"" has size 2 and passes the front and back checks, and all_of over an
  // empty range is true, so it counts as strong.
  if (tag.size() < 2 || tag.size() > kMostEtagBytes || tag.front() != '"' || tag.back() != '"') return false;
  return std::all_of(tag.begin() + 1, tag.end() - 1, [](unsigned char c) { return c > 0x20 && c != '"' && c != 0x7f; });
}

// Reads the start of "Content-Range: bytes START-END/TOTAL" and a strong
// "ETag"; a new status line (a redirect's next answer) forgets both.
size_t ReadHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  std::string_view line(data, bytes);
  // libcurl passes each answer's status line, those of redirects and interim answers included, so
  // values from an earlier answer are dropped here.
  if (line.rfind("HTTP/", 0) == 0) {
    transfer->rangeStart = 0;
    transfer->response->etag.clear();
    return bytes;
  }
  if (auto range = HeaderValue(line, "content-range:")) {
    std::string_view value = *range;
    // Example: "bytes 500-999/1000" leaves "500-999/1000", and from_chars stops at '-' with 500; a
    // leading minus would parse as negative and is rejected.
    const auto unit = value.find("bytes");
    if (unit != std::string_view::npos) {
      value = value.substr(unit + 5);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      std::int64_t start = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), start);
      if (ec == std::errc() && start >= 0) transfer->rangeStart = start;
    }
  } else if (auto etag = HeaderValue(line, "etag:")) {
    // Callers see an empty etag both for no ETag and for a weak or malformed one.
    transfer->response->etag = IsStrongEtag(*etag) ? std::string(*etag) : std::string();
  }
  return bytes;
}

size_t SendBody(char* buffer, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  // Returning 0 once the view is empty tells libcurl the body has ended.
  const std::size_t bytes = std::min(size * count, transfer->upload.size());
  std::copy_n(transfer->upload.data(), bytes, buffer);
  transfer->upload.remove_prefix(bytes);
  return bytes;
}

// Called about once a second even while nothing arrives, so a set cancel flag
// ends a stalled transfer too.
int WatchCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->StopForCancel() ? 1 : 0;
}

// Must run before the per-request options, since it creates the handle and links the Transfer to
// it.
Easy Prepare(const ServerConfig& server, std::chrono::milliseconds deadline, const std::string& url,
             Transfer& transfer) {
  InitCurlOnce();
  Easy easy(curl_easy_init());
  if (!easy) throw std::bad_alloc();
  CURL* h = easy.get();
  transfer.handle = h;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals, which a multithreaded program cannot share with it.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // A transfer that ends (cancelled, past its deadline) while the name
  // lookup still runs leaves the resolver's thread behind instead of
  // waiting for it: a name server that does not answer holds nobody.
  curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
  // Only http and https are allowed, after redirects too, and at most kMaxRedirects hops are
  // followed.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  transfer.deadline = deadline;
  // A deadline of zero or less sets no overall limit; the connect and low-speed limits still
  // apply.
  if (deadline.count() > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(deadline.count()));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // An empty caFile keeps libcurl's default certificate store.
  if (!server.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, server.caFile.c_str());
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "pelorin2");
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, transfer.errorBuffer);
  // Progress must be switched on, or WatchCancel is never called.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &WatchCancel);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  return easy;
}

// Runs the transfer. Without a cancel flag libcurl waits as it likes (its
// progress callback still looks about once a second); with one, the transfer
// is driven here and the flag is looked at every kCancelPollMs.
CURLcode Perform(CURL* h, Transfer& transfer) {
  // The deadline is measured from here, the start of the transfer.
  transfer.started = std::chrono::steady_clock::now();
  if (!transfer.cancel) return curl_easy_perform(h);
  Multi multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), h) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  CURLcode result = CURLE_OK;
  for (;;) {
    // The flag is looked at before each step; curl_multi_poll waits at most kCancelPollMs, so a
    // set flag is seen within about 50 ms.
    if (transfer.StopForCancel()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      result = CURLE_OUT_OF_MEMORY;
      break;
    }
    // Once nothing runs, the finished message carries the transfer's result; with no such message
    // the result stays CURLE_OK.
    if (running == 0) {
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE) result = message->data.result;
      }
      break;
    }
    curl_multi_poll(multi.get(), nullptr, 0, kCancelPollMs, nullptr);
  }
  // The easy handle must leave the multi handle before both are cleaned up, in their own scopes.
  curl_multi_remove_handle(multi.get(), h);
  return result;
}

void Finish(CURL* h, CURLcode code, Transfer& transfer) {
  HttpResponse& response = *transfer.response;
  // Filled even on failure: for example a 200 whose sink refused, or 0 when no answer came at all.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  if (code == CURLE_OK) return;
  // libcurl's clock may end the transfer a hair before ours says the
  // deadline has passed.
  constexpr auto kClockSlack = std::chrono::milliseconds(50);
  // Example: with a 30000 ms deadline and 29960 ms elapsed, 29960 + 50 >= 30000 counts as past the
  // deadline. A low-speed timeout after 15 s gives the same code but is not past it, so it falls
  // through to libcurl's own message.
  const bool pastDeadline = transfer.deadline.count() > 0 &&
                            std::chrono::steady_clock::now() - transfer.started + kClockSlack >= transfer.deadline;
  // The checks run in order, so a cancel outranks a timeout, a size limit and a sink refusal.
  if (response.cancelled || transfer.Cancelled()) {
    response.cancelled = true;
    response.error = "Cancelled.";
  } else if (code == CURLE_OPERATION_TIMEDOUT && pastDeadline) {
    response.timedOut = true;
    response.error = "The show server did not finish answering within " + SecondsText(transfer.deadline) + ".";
  } else if (response.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    response.tooLarge = true;
    response.error = "The server's answer is larger than expected.";
  } else if (response.sinkRefused) {
    response.error = response.sinkError.empty() ? "The transfer was stopped." : response.sinkError;
  } else {
    response.error = transfer.errorBuffer[0] != '\0' ? transfer.errorBuffer : curl_easy_strerror(code);
  }
}

}  // namespace

Http::Http(const ServerConfig& server, std::chrono::milliseconds deadline) : server_(server), deadline_(deadline) {}

// The header callback is set so the answer's strong ETag can be sent back in a later If-Match.
HttpResponse Http::Get(const std::string& url, std::size_t maxBytes, const std::atomic<bool>* cancel) {
  HttpResponse response;
  Transfer transfer;
  transfer.response = &response;
  transfer.cancel = cancel;
  transfer.maxBytes = maxBytes;
  Easy easy = Prepare(server_, deadline_, url, transfer);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &KeepBody);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
  curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, &ReadHeader);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &transfer);
  Finish(easy.get(), Perform(easy.get(), transfer), transfer);
  return response;
}

// No header callback is set here, so a Head answer's etag stays empty.
HttpResponse Http::Head(const std::string& url, const std::atomic<bool>* cancel) {
  HttpResponse response;
  Transfer transfer;
  transfer.response = &response;
  transfer.cancel = cancel;
  Easy easy = Prepare(server_, deadline_, url, transfer);
  curl_easy_setopt(easy.get(), CURLOPT_NOBODY, 1L);
  Finish(easy.get(), Perform(easy.get(), transfer), transfer);
  return response;
}

HttpResponse Http::Put(const std::string& url, std::string_view body, std::string_view contentType,
                       const std::atomic<bool>* cancel, const PutCondition& condition) {
  HttpResponse response;
  Transfer transfer;
  transfer.response = &response;
  transfer.cancel = cancel;
  transfer.maxBytes = kPutAnswerBytes;
  transfer.upload = body;
  Easy easy = Prepare(server_, deadline_, url, transfer);
  const std::string type = "Content-Type: " + std::string(contentType);
  // The list lives in `headers` until the request returns, as libcurl reads it during the
  // transfer.
  HeaderList headers(curl_slist_append(nullptr, type.c_str()));
  // No "Expect: 100-continue" round trip.
  headers.reset(curl_slist_append(headers.release(), "Expect:"));
  // Absent sends "If-None-Match: *", so a server that already holds the resource refuses (412);
  // Matching sends If-Match with the etag; any other kind sends no condition.
  const std::string precondition = condition.kind == PutCondition::Kind::Absent     ? "If-None-Match: *"
                                   : condition.kind == PutCondition::Kind::Matching ? "If-Match: " + condition.etag
                                                                                    : std::string();
  if (!precondition.empty()) headers.reset(curl_slist_append(headers.release(), precondition.c_str()));
  curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(easy.get(), CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_READFUNCTION, &SendBody);
  curl_easy_setopt(easy.get(), CURLOPT_READDATA, &transfer);
  curl_easy_setopt(easy.get(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &KeepBody);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &transfer);
  Finish(easy.get(), Perform(easy.get(), transfer), transfer);
  return response;
}

HttpResponse Http::Fetch(const std::string& url, std::int64_t offset, const BodySink& sink,
                         const std::atomic<bool>* cancel) {
  HttpResponse response;
  Transfer transfer;
  transfer.response = &response;
  transfer.cancel = cancel;
  transfer.sink = &sink;
  Easy easy = Prepare(server_, deadline_, url, transfer);
  const std::string range = std::to_string(offset) + "-";
  // An offset of 0 sends no Range and asks for the whole body.
  if (offset > 0) curl_easy_setopt(easy.get(), CURLOPT_RANGE, range.c_str());
  // An answer of 400 or above fails without its body reaching the sink.
  curl_easy_setopt(easy.get(), CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, &ReadHeader);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &StreamBody);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &transfer);
  Finish(easy.get(), Perform(easy.get(), transfer), transfer);
  return response;
}

std::string SecondsText(std::chrono::milliseconds time) {
  char text[32];
  // Example: 1500 ms gives "1.5 s" and 30000 ms gives "30 s".
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(time.count()) / 1000.0);
  return text;
}

// Letters, digits and "-_.~" are kept; every other byte becomes %XX in upper-case hex. Example: "a
// b/c" gives "a%20b%2Fc".
std::string EscapeSegment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const unsigned char c : text) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (alnum || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xf]);
    }
  }
  return out;
}

// Each '/' is kept as a separator and each segment is escaped. Example: "x y/z" gives "x%20y/z",
// and an empty segment stays empty.
std::string EscapePath(std::string_view path) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    out += EscapeSegment(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return out;
    out.push_back('/');
    start = slash + 1;
  }
}

bool IsHttpUrl(std::string_view url) {
  std::string prefix(url.substr(0, 8));
  std::transform(prefix.begin(), prefix.end(), prefix.begin(), [](unsigned char c) { return std::tolower(c); });
  return prefix.rfind("http://", 0) == 0 || prefix.rfind("https://", 0) == 0;
}

}  // namespace vand::networking::detail
