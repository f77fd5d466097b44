#pragma once
// Whole folders between the local disk and a library: the files of a tree, several in flight, each
// skipped when the other side already holds the same content (same size and SHA-1), with retries of
// passing failures, filters, mirroring deletions under a limit, an event line per file and one summary
// document for the whole job. The tree is walked folder by folder while the workers transfer: memory
// grows with the largest folder and the files in flight, never with the tree.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/session/session.hpp"
#include "cli/command.hpp"
#include "errors/err.hpp"
#include "velora/transfers/download.hpp"
#include "velora/transfers/transfer_progress.hpp"
#include "velora/transfers/upload.hpp"

namespace lvc::app {

struct RemoteEntry {
  std::string name;
  bool folder = false;
  std::int64_t size = 0;
  std::string sha1;
};

// Where a remote file is fetched from and what it holds.
struct DownloadSource {
  std::string address;
  velora::ExpectedContent content;
};

// What a folder transfer needs of one family of file commands; used from several threads at once.
class RemoteTree {
 public:
  virtual ~RemoteTree() = default;
  // Every entry of the folder, all pages; an error when it cannot be listed (it is not there, say).
  virtual Result<std::vector<RemoteEntry>> list(const std::string& folder) = 0;
  virtual Status makeFolder(const std::string& folder) = 0;
  // Uploads the local file of that fingerprint, replacing a remote file of that name; true when the
  // service already held the content (an instant upload).
  virtual Result<bool> upload(const std::string& localPath, const velora::FileFingerprint& fingerprint,
                              const std::string& remotePath, std::int64_t chunkSize,
                              const velora::TransferProgress& progress) = 0;
  virtual Result<DownloadSource> downloadSource(const std::string& remotePath) = 0;
  // Moves a file or folder to the recycle bin (never destroys it).
  virtual Status remove(const std::string& remotePath) = 0;
};

struct TreeJob {
  std::string local;   // the local folder, as given
  std::string remote;  // the remote folder, as given
  int jobs = 8;
  int retries = 4;
  std::string events;  // a path for the event lines, "-" for standard error, empty for none
  std::int64_t chunkSize = 0;
  bool mirror = false;  // --delete: what the source lacks goes from the destination
  int maxDelete = 100;
  std::vector<std::string> includes, excludes;
};

// The flags both families declare for a folder transfer, bound to job.
void declareTreeJobFlags(cli::Command& cmd, TreeJob& job);

// Checks the flags and sets the session's retries: call before the tree makes any client.
Status prepareTreeJob(Session& s, const TreeJob& job);

Status uploadTree(Session& s, RemoteTree& tree, const TreeJob& job);
Status downloadTree(Session& s, RemoteTree& tree, const TreeJob& job);

// Every entry of a folder, read page by page: page(start, size) answers one page of the listing
// ("count", and "list" of "dir", "filename", "filesize", "filehash").
using ListingPage = std::function<Result<nlohmann::ordered_json>(std::int64_t start, std::int64_t size)>;
Result<std::vector<RemoteEntry>> listAllPages(const ListingPage& page);

}  // namespace lvc::app
