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

// The open content file and one read buffer, shared by the calls of one response's provider.
class Source {
 public:
  explicit Source(int fd) : fd_(fd), buf_(kBlock) {}
  ~Source() { close(fd_); }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // Sends up to `limit` bytes from `offset`; 0 at the end of the file, -1 on a failure.
  ssize_t send(size_t offset, size_t limit, httplib::DataSink& sink) {
    const ssize_t n = pread(fd_, buf_.data(), std::min(limit, buf_.size()), static_cast<off_t>(offset));
    if (n > 0 && !sink.write(buf_.data(), static_cast<size_t>(n))) return -1;
    return n;
  }

 private:
  int fd_;
  std::vector<char> buf_;
};

void write(httplib::Response& res, const Answer& answer) {
  res.status = answer.status;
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

}  // namespace

bool is_download_path(std::string_view path) { return path.starts_with(kDownloadPrefix); }

std::string download_url(const State& state, const std::string& filehash) {
  return state.base_url + std::string(kDownloadPrefix) + filehash;
}

void serve_download(const State& state, const httplib::Request& req, httplib::Response& res,
                    const std::optional<Fault>& fault) {
  const bool cut = fault && fault->kind == FaultKind::CutBody;
  const bool no_length = fault && fault->kind == FaultKind::NoLength;
  const bool short_body = fault && fault->kind == FaultKind::ShortBody;
  const bool stall = fault && fault->kind == FaultKind::StallBody;
  if (fault && !cut && !no_length && !short_body && !stall) {
    write(res, fault_answer(*fault));
    return;
  }
  const auto content = state.store.find(req.path.substr(kDownloadPrefix.size()));
  if (!content) {
    write(res, error_answer(code::kNotFound, "no such download", 404));
    return;
  }
  const int fd = open(content->path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    write(res, error_answer(code::kServerError, "cannot read the content", 500));
    return;
  }
  auto src = std::make_shared<Source>(fd);
  res.status = 200;
  if (short_body) {
    send_chunked(res, std::move(src), fault->after_bytes);
  } else if (no_length || req.get_param_value("chunked") == "1") {
    send_chunked(res, std::move(src), content->size);
  } else if (content->size == 0) {
    res.set_content("", kOctets);  // a sized provider is never called for an empty body
  } else {
    const bool early = cut || stall;
    send_sized(res, std::move(src), content->size,
               {early ? fault->after_bytes : content->size, stall ? fault->delay_ms : 0, &state.stopping});
  }
}

}  // namespace lvc::emulator
