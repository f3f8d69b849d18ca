// The fake cloud's upload job service: the routes of a resumable chunked upload.
//
//   POST /vault/files              {baseHash, bytes, id, name, path, sha256} -> {job, uploadUrl}
//   PUT  /file-transfer/<id>?ticket=<t>&part=<n>&bytes=<b>&sha256=<h>   one part's raw bytes
//   POST /vault/files/<id>/ticket  {} -> {uploadUrl}
//   POST /vault/files/<id>/finish  {sha256} -> the job
//   GET  /vault/files/<id>         the job
//
// A job is filed under the id the client sends, per account; creating a job that is already
// "ready" answers it as it is. Parts must come in order (a part 1 starts the transfer over, the
// previous part may be sent again) and match their `bytes` and `sha256`; their bytes are hashed
// into the job's running digest and dropped, so the service holds no file. Finishing checks the
// size and hash of everything received; the job then answers "verifying" to the finish call and
// to status checks as many times as scripted, and then settles as scripted ("ready" with a feed
// entry and its seq, "failed" or "cancelled").
//
// Scripting (UploadScript, also POST /__fake/uploads with the same members; an absent member
// keeps its value):
//   verifying_checks  answers of "verifying" after the finish (default 0)
//   outcome           "ready" (default), "failed" or "cancelled"; `error` is the settled job's
//                     `error` member, any JSON value
//   receipt           an object whose members replace those of a "ready" job (a tampered receipt)
//   unauthorized_parts  the next parts answered 401, each also expiring the link's ticket
//   link              "normal", "none" (no uploadUrl), "other-host" (localhost for 127.0.0.1),
//                     "other-port", "other-path" (/upload/file-transfer/…), "fragment" (a "#…"
//                     after the query) or "redirect" (a part answered 307 to /elsewhere/<id>)
// GET /__fake/uploads lists every job ({id, status, parts, bytes_received, finish_calls,
// status_checks}).
#pragma once

#include <vector>

#include "fake_cloud/cloud_state.h"

namespace noteloom::testing {

struct UploadScript {
  int verifying_checks = 0;
  std::string outcome = "ready";
  Json error = "The upload was rejected.";
  Json receipt = Json::object();
  int unauthorized_parts = 0;
  std::string link = "normal";
};

class UploadService {
 public:
  explicit UploadService(CloudState& state);
  ~UploadService();
  UploadService(const UploadService&) = delete;
  UploadService& operator=(const UploadService&) = delete;

  // The service's routes and its control routes under "/__fake/uploads".
  std::vector<FakeRoute> routes();
  void reset();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace noteloom::testing
