#include "emulator/routes/downloads.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "emulator/routes.hpp"

namespace lvc::emulator {

namespace {

constexpr size_t kBlock = size_t{256} << 10;
constexpr const char* kOctets = "application/octet-stream";

// The open content file from `start` on and one read buffer, shared by the calls of one response's provider.
class Source {
 public:
  Source(int fd, int64_t start) : fd_(fd), start_(start), buf_(kBlock) {}
  ~Source() { close(fd_); }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // Sends up to `limit` bytes from `offset`; 0 at the end of the file, -1 on a failure.
  ssize_t send(size_t offset, size_t limit, httplib::DataSink& sink) {
    const ssize_t n = pread(fd_, buf_.data(), std::min(limit, buf_.size()), static_cast<off_t>(start_ + offset));
    if (n > 0 && !sink.write(buf_.data(), static_cast<size_t>(n))) return -1;
    return n;
  }

 private:
  int fd_;
  int64_t start_;
  std::vector<char> buf_;
};

// The bytes a `Range` header asks for. Several ranges may be answered with the whole content, and so is a
// unit other than bytes; a range that is malformed or starts beyond the end cannot be served.
struct RangeAsked {
  enum Verdict { Whole, Part, Unsatisfiable } verdict = Whole;
  int64_t first = 0;
  int64_t length = 0;
};

RangeAsked range_asked(std::string_view header, int64_t size) {
  constexpr std::string_view kUnit = "bytes=";
  if (!header.starts_with(kUnit)) return {};
  const std::string_view spec = header.substr(kUnit.size());
  if (spec.find(',') != std::string_view::npos) return {};
  const RangeAsked unsatisfiable{RangeAsked::Unsatisfiable};
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos || size == 0) return unsatisfiable;
  const std::string_view first_text = spec.substr(0, dash);
  const std::string_view last_text = spec.substr(dash + 1);
  if (first_text.empty()) {  // bytes=-N: the last N bytes, all of them when N is more
    const auto suffix = parse_int(last_text);
    if (!suffix || *suffix <= 0) return unsatisfiable;
    const int64_t length = std::min(*suffix, size);
    return {RangeAsked::Part, size - length, length};
  }
  const auto first = parse_int(first_text);
  const auto last = last_text.empty() ? std::optional<int64_t>(size - 1) : parse_int(last_text);
  if (!first || !last || *first < 0 || *last < *first || *first >= size) return unsatisfiable;
  return {RangeAsked::Part, *first, std::min(*last, size - 1) - *first + 1};
}

void write(httplib::Response& res, const Answer& answer) {
  res.status = answer.status;
  for (const auto& [name, value] : answer.headers) res.set_header(name, value);
  res.set_content(answer.body, answer.content_type);
}

// Without a length; a proper end after at most `stop_after` bytes, however long the content is.
void send_chunked(httplib::Response& res, std::shared_ptr<Source> src, int64_t stop_after) {
  const auto stop = static_cast<size_t>(std::max<int64_t>(stop_after, 0));
  res.set_chunked_content_provider(kOctets, [src, stop](size_t offset, httplib::DataSink& sink) {
    const ssize_t n = offset >= stop ? 0 : src->send(offset, std::min(kBlock, stop - offset), sink);
    if (n == 0) sink.done();
    return n >= 0;
  });
}

// What a sized answer does once it has sent all it will: close the connection, after a pause.
struct Cut {
  int64_t after_bytes = 0;
  int pause_ms = 0;
  const std::atomic<bool>* stopping = nullptr;
};

// Announces `size` bytes; sends no more than the cut allows, then the connection is closed.
void send_sized(httplib::Response& res, std::shared_ptr<Source> src, int64_t size, const Cut& cut) {
  const auto stop = static_cast<size_t>(std::min(size, cut.after_bytes));
  res.set_content_provider(static_cast<size_t>(size), kOctets,
                           [src, stop, cut](size_t offset, size_t length, httplib::DataSink& sink) {
                             if (offset < stop) return src->send(offset, std::min(length, stop - offset), sink) > 0;
                             if (cut.pause_ms > 0) hold(cut.pause_ms, *cut.stopping);
                             return false;
                           });
}

// The body of a 200 or 206: `length` bytes of `src`, shaped by a download fault when there is one.
void send_body(const State& state, const httplib::Request& req, httplib::Response& res,
               const std::optional<Fault>& fault, std::shared_ptr<Source> src, int64_t length) {
  const FaultKind kind = fault ? fault->kind : FaultKind::ErrorBody;
  if (fault && kind == FaultKind::ShortBody) {
    send_chunked(res, std::move(src), fault->after_bytes);
  } else if ((fault && kind == FaultKind::NoLength) || req.get_param_value("chunked") == "1") {
    send_chunked(res, std::move(src), length);
  } else if (length == 0) {
    res.set_content("", kOctets);  // a sized provider is never called for an empty body
  } else {
    const bool stall = fault && kind == FaultKind::StallBody;
    const bool early = stall || (fault && kind == FaultKind::CutBody);
    send_sized(res, std::move(src), length,
               {early ? fault->after_bytes : length, stall ? fault->delay_ms : 0, &state.stopping});
  }
}

}  // namespace

bool is_download_path(std::string_view path) { return path.starts_with(kDownloadPrefix); }

std::string download_url(const State& state, const std::string& filehash) {
  return state.base_url + std::string(kDownloadPrefix) + filehash;
}

void serve_download(const State& state, const httplib::Request& req, httplib::Response& res,
                    const std::optional<Fault>& fault) {
  if (fault && !download_only(fault->kind)) {
    write(res, fault_answer(*fault));
    return;
  }
  const auto content = state.store.find(req.path.substr(kDownloadPrefix.size()));
  if (!content) {
    write(res, error_answer(code::kNotFound, "no such download", 404));
    return;
  }
  const std::string whole_size = std::to_string(content->size);
  const RangeAsked range = range_asked(req.get_header_value("Range"), content->size);
  if (range.verdict == RangeAsked::Unsatisfiable) {
    write(res, error_answer(code::kRangeNotSatisfiable, "range not satisfiable", 416));
    res.set_header("Content-Range", "bytes */" + whole_size);
    return;
  }
  const int fd = open(content->path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    write(res, error_answer(code::kServerError, "cannot read the content", 500));
    return;
  }
  const bool part = range.verdict == RangeAsked::Part;
  res.status = part ? 206 : 200;
  res.set_header("Accept-Ranges", "bytes");
  if (part) {
    const std::string last = std::to_string(range.first + range.length - 1);
    res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" + last + "/" + whole_size);
  }
  send_body(state, req, res, fault, std::make_shared<Source>(fd, range.first), part ? range.length : content->size);
}

}  // namespace lvc::emulator
