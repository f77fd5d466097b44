#include "velora/transport/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <curl/curl.h>
#include <curl/header.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <mutex>
#include <optional>

#include "velora/transport/last_answer.hpp"
#include "velora/transport/request_gate.hpp"

namespace lvc::velora {
namespace {

using Clock = std::chrono::steady_clock;

// Request bodies go out in pieces of this size; above the 64 KiB default, upload parts send in about a
// quarter less time on loopback.
constexpr long kUploadBufferSize = 512 * 1024;
// Answers streamed into a sink (downloads) arrive in pieces of up to this size. At the 16 KiB default a
// 1 GiB download costs some 65,000 polls, receives, callbacks and file writes each, and ends about a
// fifth slower than curl, which reads 100 KiB at a time.
constexpr long kDownloadBufferSize = 512 * 1024;

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Once per process, on first use, so that commands without network access pay nothing.
bool curlReady() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// "POST" -> "Post", the way transport errors name the operation.
std::string operationName(std::string_view method) {
  if (method.empty()) return "Get";
  std::string out(method);
  for (std::size_t i = 1; i < out.size(); ++i) out[i] = lower(out[i]);
  return out;
}

// Failures of the connection or the network that another attempt may not meet.
bool isPassingFailure(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    // A kept-alive connection closed under a streamed body: libcurl cannot send it again, a new attempt can.
    case CURLE_SEND_FAIL_REWIND:
      return true;
    default:
      return false;
  }
}

Err requestError(const HttpRequest& request, std::string_view detail) {
  std::string text = operationName(request.method);
  text += " \"";
  text += displayAddress(request.url);
  text += "\": ";
  text += detail;
  return plainError(std::move(text));
}

bool isTokenChar(char c) {
  static constexpr std::string_view kPunctuation = "!#$%&'*+-.^_`|~";
  return std::isalnum(static_cast<unsigned char>(c)) || kPunctuation.find(c) != std::string_view::npos;
}

bool isToken(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), isTokenChar); }

// Names and methods must be tokens and values free of line breaks, or a header could inject others.
std::optional<std::string> invalidField(const HttpRequest& request) {
  if (!request.method.empty() && !isToken(request.method)) return "invalid method \"" + request.method + "\"";
  for (const auto& [name, value] : request.headers) {
    if (!isToken(name)) return "invalid header field name \"" + name + "\"";
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return "invalid header field value for \"" + name + "\"";
    }
  }
  return std::nullopt;
}

bool sameHeaderName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return lower(x) == lower(y); });
}

bool hasHeader(const HttpRequest& request, std::string_view name) {
  return std::any_of(request.headers.begin(), request.headers.end(),
                     [&](const auto& h) { return sameHeaderName(h.first, name); });
}

// Proxies are for reaching the outside; local services are always addressed directly.
bool isLoopbackUrl(const std::string& url) {
  UrlHandle u(curl_url());
  char* part = nullptr;
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK) {
    return false;
  }
  std::string host(part);
  curl_free(part);
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  in6_addr v6{};
  return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// What the libcurl callbacks work on during one transfer.
struct Transfer {
  CURL* easy = nullptr;
  std::string* body = nullptr;  // collects the answer when there is no sink
  const BodySink* sink = nullptr;
  const BodySource* source = nullptr;
  Err callbackError;  // the sink's or source's own error, returned as it is
};

ResponseHead responseHead(CURL* easy) {
  ResponseHead head;
  curl_off_t length = -1;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &head.status);
  if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) head.contentLength = length;
  return head;
}

std::map<std::string, std::string> responseHeaders(CURL* easy) {
  std::map<std::string, std::string> fields;
  curl_header* prev = nullptr;
  while (curl_header* h = curl_easy_nextheader(easy, CURLH_HEADER, -1, prev)) {
    std::string name(h->name);
    for (char& c : name) c = lower(c);
    fields[std::move(name)] = h->value;
    prev = h;
  }
  return fields;
}

bool isRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The address a redirect answer points to; empty for any other answer.
std::string redirectTarget(CURL* easy) {
  long status = 0;
  char* location = nullptr;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  if (!isRedirectStatus(status) || curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
      location == nullptr) {
    return {};
  }
  return location;
}

// A body of announced size is collected in one allocation rather than doubling its way there (which
// holds the old and the new copy at once), with room for the parser's padding after it.
void reserveForBody(Transfer& t) {
  constexpr std::size_t kPadding = 64;
  // An announcement is not a promise: a huge one reserves no more than this before bytes arrive.
  constexpr curl_off_t kMaxReserve = curl_off_t{1} << 30;
  if (!t.body->empty()) return;
  curl_off_t length = -1;
  if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length <= 0) return;
  t.body->reserve(static_cast<std::size_t>(std::min(length, kMaxReserve)) + kPadding);
}

// Callbacks run inside C code: nothing may be thrown through them.
std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t len = size * count;
  try {
    if (!redirectTarget(t->easy).empty()) return len;  // the page of a redirect is not the answer
    if (t->sink == nullptr) {
      reserveForBody(*t);
      t->body->append(data, len);
      return len;
    }
    t->callbackError = (*t->sink)(responseHead(t->easy), std::string_view(data, len));
  } catch (const std::exception& e) {
    t->callbackError = plainError(e.what());
  }
  return t->callbackError ? CURL_WRITEFUNC_ERROR : len;
}

std::size_t onRead(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t room = size * count;
  try {
    Result<std::size_t> n = (*t->source)(std::span<char>(buffer, room));
    if (!n) {
      t->callbackError = n.error();
    } else if (*n > room) {
      t->callbackError = plainError("request body source returned more bytes than asked for");
    } else {
      return *n;
    }
  } catch (const std::exception& e) {
    t->callbackError = plainError(e.what());
  }
  return CURL_READFUNC_ABORT;
}

// Applies options in order and keeps the first failure.
class Setter {
 public:
  explicit Setter(CURL* easy) : easy_(easy) {}
  template <class T>
  Setter& operator()(CURLoption option, T value) {
    if (rc_ == CURLE_OK) rc_ = curl_easy_setopt(easy_, option, value);
    return *this;
  }
  CURLcode result() const { return rc_; }

 private:
  CURL* easy_;
  CURLcode rc_ = CURLE_OK;
};

enum class Abort { None, Cancelled, Stalled, TimedOut };

// Watches a running transfer from the poll loop: cancellation, overall limit, and stalls (no byte
// sent or received, headers included, for stallTimeout).
class Watch {
 public:
  explicit Watch(const HttpOptions& options) : options_(options) {}

  Abort check(CURL* easy) {
    Clock::time_point now = Clock::now();
    if (options_.cancelled && options_.cancelled()) return Abort::Cancelled;
    if (options_.totalTimeout.count() > 0 && now - start_ >= options_.totalTimeout) return Abort::TimedOut;
    curl_off_t moved = bytesMoved(easy);
    if (moved != seen_) {
      seen_ = moved;
      lastActivity_ = now;
    } else if (options_.stallTimeout.count() > 0 && now - lastActivity_ >= options_.stallTimeout) {
      return Abort::Stalled;
    }
    return Abort::None;
  }

 private:
  static curl_off_t bytesMoved(CURL* easy) {
    curl_off_t down = 0;
    curl_off_t up = 0;
    long headers = 0;
    curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
    curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &up);
    curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &headers);
    return down + up + headers;
  }

  const HttpOptions& options_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point lastActivity_ = start_;
  curl_off_t seen_ = 0;
};

struct Outcome {
  Abort abort = Abort::None;
  CURLcode code = CURLE_OK;
  const char* multiError = nullptr;
};

// Keeps the easy handle attached to the multi handle for one transfer. Detaching a transfer that
// has not finished closes its connection, so an abandoned answer never reaches the next request.
class Attachment {
 public:
  Attachment(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy), rc_(curl_multi_add_handle(multi, easy)) {}
  ~Attachment() {
    if (rc_ == CURLM_OK) curl_multi_remove_handle(multi_, easy_);
  }
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;
  CURLMcode result() const { return rc_; }

 private:
  CURLM* multi_;
  CURL* easy_;
  CURLMcode rc_;
};

CURLcode finishedCode(CURLM* multi, CURL* easy) {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) return msg->data.result;
  }
  return CURLE_OK;
}

// Drives the transfer with our own poll loop rather than curl_easy_perform, whose idle wake-ups
// come only about once a second, too rarely for a prompt Ctrl-C.
Outcome runTransfer(CURLM* multi, CURL* easy, const HttpOptions& options) {
  Attachment attached(multi, easy);
  if (attached.result() != CURLM_OK) return {.multiError = curl_multi_strerror(attached.result())};
  Watch watch(options);
  for (;;) {
    int running = 0;
    CURLMcode rc = curl_multi_perform(multi, &running);
    if (rc != CURLM_OK) return {.multiError = curl_multi_strerror(rc)};
    if (running == 0) return {.code = finishedCode(multi, easy)};
    if (Abort abort = watch.check(easy); abort != Abort::None) return {.abort = abort};
    rc = curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    if (rc != CURLM_OK) return {.multiError = curl_multi_strerror(rc)};
  }
}

std::string seconds(std::chrono::seconds s) { return std::to_string(s.count()) + " s"; }

}  // namespace

namespace {

constexpr int kMaxRedirects = 10;

struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> originOf(const std::string& url) {
  UrlHandle u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  Origin origin;
  const std::pair<CURLUPart, std::string*> parts[] = {
      {CURLUPART_SCHEME, &origin.scheme}, {CURLUPART_HOST, &origin.host}, {CURLUPART_PORT, &origin.port}};
  for (const auto& [part, out] : parts) {
    char* text = nullptr;
    if (curl_url_get(u.get(), part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK) return std::nullopt;
    *out = text;
    curl_free(text);
    for (char& c : *out) c = lower(c);
  }
  return origin;
}

// Headers that carry a credential or a session: they stay with the host they were meant for.
bool isCredentialHeader(std::string_view name) {
  return sameHeaderName(name, "Authorization") || sameHeaderName(name, "Cookie") ||
         sameHeaderName(name.substr(0, 5), "X-Vl-");
}

}  // namespace

std::expected<HttpRequest, std::string> followRedirect(const HttpRequest& from, const std::string& target, long status,
                                                bool streamedBody) {
  auto source = originOf(from.url);
  auto dest = originOf(target);
  if (!source || !dest || (dest->scheme != "http" && dest->scheme != "https")) {
    return std::unexpected("refusing redirect to \"" + displayAddress(target) + "\"");
  }
  if (source->scheme == "https" && dest->scheme != "https") {
    return std::unexpected("refusing redirect from HTTPS to HTTP (\"" + displayAddress(target) + "\")");
  }
  HttpRequest next = from;
  next.url = target;
  // As browsers do: 303 always, and 301/302 after a POST, continue as GET without the body.
  const bool keepsBody = status == 307 || status == 308;
  if (!keepsBody && (status == 303 || from.method == "POST")) {
    if (from.method != "HEAD") next.method = "GET";
    next.body.clear();
    std::erase_if(next.headers, [](const auto& h) { return sameHeaderName(h.first, "Content-Type"); });
  }
  const bool carriesBody = keepsBody && (streamedBody || !from.body.empty());
  if (carriesBody && streamedBody) {
    return std::unexpected(std::string("a streamed request body cannot be sent again after a redirect"));
  }
  if (*source == *dest) return next;
  // Another host: no credential header, and no body, whose parameters are signed.
  if (carriesBody) {
    return std::unexpected("refusing to send the request body to another host (\"" + displayAddress(target) + "\")");
  }
  std::erase_if(next.headers, [](const auto& h) { return isCredentialHeader(h.first); });
  return next;
}

std::string HttpResponse::header(std::string_view name) const {
  std::string key(name);
  for (char& c : key) c = lower(c);
  auto it = headers.find(key);
  return it == headers.end() ? std::string() : it->second;
}

std::string displayAddress(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  std::size_t scheme = url.find("://");
  std::size_t hostStart = scheme == std::string_view::npos ? 0 : scheme + 3;
  std::size_t at = url.find('@', hostStart);
  if (at != std::string_view::npos && at < url.find('/', hostStart)) {
    return std::string(url.substr(0, hostStart)) + std::string(url.substr(at + 1));
  }
  return std::string(url);
}

std::string serviceKey(std::string_view address) {
  while (address.ends_with('/')) address.remove_suffix(1);
  std::string key(address);
  for (char& c : key) c = lower(c);
  return key;
}

namespace {

// One connection handle and its poll loop: an exchange runs on one lane at a time.
struct Lane {
  HttpOptions options;
  MultiHandle multi;  // owns the lane's connection cache, so connections outlive each transfer
  EasyHandle easy;
  std::array<char, CURL_ERROR_SIZE> errorBuffer{};

  explicit Lane(HttpOptions opts) : options(std::move(opts)), multi(curl_multi_init()), easy(curl_easy_init()) {}
  bool ready() const { return multi && easy; }
  Result<HttpResponse> performOn(const HttpRequest& request, Transfer& transfer, std::int64_t sourceLength);
  Result<HttpResponse> performOnce(const HttpRequest& request, Transfer& transfer, std::int64_t sourceLength);
  CURLcode configure(const HttpRequest& request, Transfer& transfer, std::int64_t sourceLength, curl_slist* headers);
  Err outcomeError(const HttpRequest& request, const Outcome& outcome, const Transfer& transfer);
};

}  // namespace

struct ConnectionPool::Impl {
  std::unique_ptr<CURLSH, decltype(&curl_share_cleanup)> share{nullptr, curl_share_cleanup};
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Impl*>(self)->locks.at(data).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) { static_cast<Impl*>(self)->locks.at(data).unlock(); }
};

ConnectionPool::ConnectionPool() : impl_(std::make_unique<Impl>()) {
  if (!curlReady()) return;
  impl_->share.reset(curl_share_init());
  CURLSH* sh = impl_->share.get();
  if (sh == nullptr) return;
  curl_share_setopt(sh, CURLSHOPT_LOCKFUNC, &Impl::lock);
  curl_share_setopt(sh, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
  curl_share_setopt(sh, CURLSHOPT_USERDATA, impl_.get());
  for (auto data : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
    curl_share_setopt(sh, CURLSHOPT_SHARE, data);
  }
}

ConnectionPool::~ConnectionPool() = default;

void* ConnectionPool::handle() const { return impl_->share.get(); }

// The client's idle lanes; an exchange takes one (or makes one) and gives it back when it ends.
struct HttpClient::Impl {
  HttpOptions options;
  std::mutex mu;
  std::vector<std::unique_ptr<Lane>> idle;

  Result<HttpResponse> perform(const HttpRequest& request, Transfer& transfer, std::int64_t sourceLength);
};

namespace {

bool sendsBody(const HttpRequest& request, const Transfer& transfer) {
  const std::string& m = request.method;
  return transfer.source != nullptr || !request.body.empty() || m == "POST" || m == "PUT" || m == "PATCH";
}

void setMethod(Setter& set, const HttpRequest& request, Transfer& transfer, std::int64_t sourceLength) {
  std::string_view curlMethod = "POST";
  if (transfer.source != nullptr) {
    set(CURLOPT_POST, 1L)(CURLOPT_READFUNCTION, onRead)(CURLOPT_READDATA, &transfer);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(sourceLength));
  } else if (sendsBody(request, transfer)) {
    set(CURLOPT_POSTFIELDS, request.body.data());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
    curlMethod = "HEAD";
  } else {
    set(CURLOPT_HTTPGET, 1L);
    curlMethod = "GET";
  }
  if (!request.method.empty() && request.method != curlMethod) set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
}

// The caller's headers, plus removals of what libcurl would add on its own: a form Content-Type on
// bodies the caller left untyped, and "Expect: 100-continue", which costs a round trip. Null when
// memory ran out: a request must not go out with headers missing.
HeaderList buildHeaders(const HttpRequest& request, bool withBody) {
  HeaderList list;
  bool complete = true;
  auto add = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) complete = false;
    if (grown != nullptr && list == nullptr) list.reset(grown);
  };
  for (const auto& [name, value] : request.headers) add(value.empty() ? name + ";" : name + ": " + value);
  if (withBody && !hasHeader(request, "Content-Type")) add("Content-Type:");
  if (!hasHeader(request, "Expect")) add("Expect:");
  return complete ? std::move(list) : HeaderList();
}

}  // namespace

CURLcode Lane::configure(const HttpRequest& request, Transfer& transfer, std::int64_t sourceLength,
                                     curl_slist* headers) {
  CURL* h = easy.get();
  curl_easy_reset(h);
  errorBuffer[0] = '\0';
  Setter set(h);
  set(CURLOPT_URL, request.url.c_str())(CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed by followRedirect, which decides what may travel to the new address.
  set(CURLOPT_FOLLOWLOCATION, 0L)(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count() * 1000));
  set(CURLOPT_SSL_VERIFYPEER, 1L)(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_ERRORBUFFER, errorBuffer.data());
  set(CURLOPT_WRITEFUNCTION, onWrite)(CURLOPT_WRITEDATA, &transfer);
  set(CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize);
  if (transfer.sink != nullptr) set(CURLOPT_BUFFERSIZE, kDownloadBufferSize);
  set(CURLOPT_HTTPHEADER, headers);
  if (options.pool && options.pool->handle() != nullptr) set(CURLOPT_SHARE, options.pool->handle());
  // libcurl decodes what it advertises, so bodies arrive as sent; ranges must stay raw bytes.
  if (!hasHeader(request, "Accept-Encoding") && !hasHeader(request, "Range")) set(CURLOPT_ACCEPT_ENCODING, "");
  if (isLoopbackUrl(request.url)) set(CURLOPT_PROXY, "");
  setMethod(set, request, transfer, sourceLength);
  return set.result();
}

Err Lane::outcomeError(const HttpRequest& request, const Outcome& outcome, const Transfer& transfer) {
  if (transfer.callbackError) return transfer.callbackError;
  switch (outcome.abort) {
    case Abort::Cancelled:
      return requestError(request, "context canceled");
    case Abort::Stalled:
      return transientFailure(errorText(requestError(request, "transfer stalled: no data for " + seconds(options.stallTimeout))));
    case Abort::TimedOut:
      return transientFailure(
          errorText(requestError(request, "timed out: no complete answer within " + seconds(options.totalTimeout))));
    case Abort::None:
      break;
  }
  if (outcome.multiError != nullptr) return requestError(request, outcome.multiError);
  if (outcome.code == CURLE_OK) return nullptr;
  Err e = requestError(request, errorBuffer[0] != '\0' ? errorBuffer.data() : curl_easy_strerror(outcome.code));
  return isPassingFailure(outcome.code) ? transientFailure(errorText(e)) : e;
}

namespace {

LastAnswer answerOf(const HttpRequest& request, const Result<HttpResponse>& response) {
  LastAnswer answer{.path = urlPath(request.url)};
  if (!response) return answer;
  answer.status = response->status;
  answer.retryAfter = response->header("Retry-After");
  answer.requestId = response->header("X-Request-Id");
  answer.traceId = response->header("X-Trace-Id");
  return answer;
}

}  // namespace

Result<HttpResponse> HttpClient::Impl::perform(const HttpRequest& request, Transfer& transfer,
                                               std::int64_t sourceLength) {
  std::unique_ptr<Lane> lane;
  {
    std::lock_guard lock(mu);
    if (!idle.empty()) {
      lane = std::move(idle.back());
      idle.pop_back();
    }
  }
  if (!lane && curlReady()) lane = std::make_unique<Lane>(options);
  if (!lane || !lane->ready()) return fail(requestError(request, "HTTP client could not be initialised"));
  auto response = lane->performOn(request, transfer, sourceLength);
  noteLastAnswer(answerOf(request, response));
  std::lock_guard lock(mu);
  idle.push_back(std::move(lane));
  return response;
}

Result<HttpResponse> Lane::performOnce(const HttpRequest& request, Transfer& transfer,
                                                 std::int64_t sourceLength) {
  if (auto invalid = invalidField(request)) return fail(requestError(request, *invalid));
  if (Err stop = checkRequestGate(request, options.gate)) return fail(std::move(stop));
  if (options.cancelled && options.cancelled()) return fail(requestError(request, "context canceled"));
  HeaderList headers = buildHeaders(request, sendsBody(request, transfer));
  if (!headers) return fail(requestError(request, curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
  transfer.easy = easy.get();
  if (CURLcode rc = configure(request, transfer, sourceLength, headers.get()); rc != CURLE_OK) {
    return fail(requestError(request, curl_easy_strerror(rc)));
  }
  Outcome outcome = runTransfer(multi.get(), easy.get(), options);
  if (Err e = outcomeError(request, outcome, transfer)) return fail(std::move(e));
  ResponseHead head = responseHead(easy.get());
  return HttpResponse{.status = head.status, .contentLength = head.contentLength, .headers = responseHeaders(easy.get())};
}

Result<HttpResponse> Lane::performOn(const HttpRequest& request, Transfer& transfer,
                                                 std::int64_t sourceLength) {
  const HttpRequest* current = &request;
  std::optional<HttpRequest> redirected;  // the request of the latest hop, once there is one
  for (int hops = 0;; ++hops) {
    auto response = performOnce(*current, transfer, sourceLength);
    if (!response) return response;
    const std::string target = redirectTarget(easy.get());
    if (target.empty()) return response;
    if (hops == kMaxRedirects) return fail(requestError(request, "stopped after 10 redirects"));
    auto next = followRedirect(*current, target, response->status, transfer.source != nullptr);
    if (!next) return fail(requestError(request, next.error()));
    if (next->body.empty() && next->method != current->method) transfer.source = nullptr;
    redirected = std::move(*next);
    current = &*redirected;
  }
}

HttpClient::HttpClient(HttpOptions options) : impl_(std::make_unique<Impl>()) { impl_->options = std::move(options); }

HttpClient::~HttpClient() = default;

const HttpOptions& HttpClient::options() const {
  static const HttpOptions kNone;
  return impl_ ? impl_->options : kNone;
}

namespace {
Result<HttpResponse> movedFrom(const HttpRequest& request) {
  return fail(requestError(request, "HTTP client could not be initialised"));
}
}  // namespace
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

Result<HttpResponse> HttpClient::send(const HttpRequest& request) {
  if (!impl_) return movedFrom(request);
  return withRetries(impl_->options.retry, impl_->options.cancelled, [&]() -> Result<HttpResponse> {
    std::string body;
    Transfer transfer{.body = &body};
    Result<HttpResponse> response = impl_->perform(request, transfer, -1);
    if (response) response->body = std::move(body);
    return response;
  });
}

Result<HttpResponse> HttpClient::sendToSink(const HttpRequest& request, const BodySink& sink) {
  Transfer transfer{.sink = &sink};
  return impl_ ? impl_->perform(request, transfer, -1) : movedFrom(request);
}

Result<HttpResponse> HttpClient::sendFromSource(const HttpRequest& request, const BodySource& source,
                                                std::int64_t length) {
  std::string body;
  Transfer transfer{.body = &body, .source = &source};
  Result<HttpResponse> response = impl_ ? impl_->perform(request, transfer, length) : movedFrom(request);
  if (response) response->body = std::move(body);
  return response;
}

}  // namespace lvc::velora
