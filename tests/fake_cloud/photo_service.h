// The fake cloud's account photo service: one photo per account, with its version, as the
// service keeps it.
//
//   GET    /auth/photo               the photo state {user_id, avatar_version, has_publication,
//                                    avatar_url, avatar_sha256}
//   PUT    /auth/photo               {content_base64, expected_version, request_id} -> receipt
//   DELETE /auth/photo               {expected_version, request_id} -> receipt
//   GET    /auth/photo/image?v=<n>   the PNG of version n, with x-content-sha256
//
// Every route needs a device token and an X-NoteLoom-Account header naming its account (else 401
// or 403). A change against a version other than the current one is refused 409
// "avatar_superseded"; a change whose request id the account has seen answers the first receipt
// again with `replayed` true. A receipt is the state after the change plus request_id, replayed,
// superseded and publication_updated.
//
// Scripting (PhotoScript, also POST /__fake/photo/script with the same members; an absent member
// keeps its value):
//   superseded   receipts say `superseded` true (the photo changed after the request)
//   image        "normal", "tampered-bytes" (one byte changed, the header hash kept) or
//                "tampered-hash" (the header hash in capitals)
//   answer       JSON answers "normal", "oversize" (a 40 KiB body), "not-json" or "wrong-type"
//                (text/json)
//   image_type   the image's Content-Type (default "image/png")
// In-process only: `hold` runs before a change is answered (while the reply is held), so a test
// can change the client's world meanwhile.
// POST /__fake/photo {email, content_base64, has_publication?} seeds a photo (one version more).
// GET /__fake/photo?email=<e> answers the state with the photo's content_base64.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_cloud/cloud_state.h"

namespace noteloom::testing {

struct PhotoScript {
  bool superseded = false;
  std::string image = "normal";
  std::string answer = "normal";
  std::string image_type = "image/png";
  std::function<void()> hold;
};

class PhotoService {
 public:
  explicit PhotoService(CloudState& state);
  ~PhotoService();
  PhotoService(const PhotoService&) = delete;
  PhotoService& operator=(const PhotoService&) = delete;

  // The service's routes and its control routes under "/__fake/photo".
  std::vector<FakeRoute> routes();
  void reset();

  // Stores `png` as the account's photo, one version more; returns the new version.
  std::uint64_t seed(const std::string& user_id, std::string png, bool has_publication = false);
  void script(PhotoScript script);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace noteloom::testing
