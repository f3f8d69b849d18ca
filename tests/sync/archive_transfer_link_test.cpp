// The check of signed archive download links against the client's base URL.
#include <gtest/gtest.h>

#include "sync/api/api_client.h"

namespace noteloom::sync {
namespace {

// A link must match the base in scheme, host and port, and its path must begin with
// /archive-transfer/ and end with /download. Anything else is refused, including links that cannot
// be parsed.
TEST(ArchiveTransferLink, AdmitsOnlyLinksOfTheBaseOriginUnderTheTransferPath) {
  struct Case {
    const char* base;
    const char* link;
    bool admitted;
  };
  // The base carries the path /api/, yet admitted links sit at the root of the host: only the
  // origin is taken from the base, and a link below /api is refused.
  const char* https = "https://cloud.example.test/api/";
  // Host names compare without regard to case, paths with regard to it. A missing or empty port
  // equals the scheme's default, so ":443" matches here and ":80" for plain HTTP. User names and
  // passwords are refused even on the right host. Dot segments are refused both plain and as %2E,
  // and %2F does not stand in for a slash. Query and fragment are not examined, so "?x=.." does no
  // harm.
  const Case cases[] = {
      {https, "https://cloud.example.test/archive-transfer/a1/download?sig=x", true},
      {https, "https://cloud.example.test:443/archive-transfer/a1/download", true},  // default port written
      {https, "https://CLOUD.Example.test/archive-transfer/a1/download", true},
      {https, "https://cloud.example.test/archive-transfer/download", true},  // prefix and suffix share "/"
      {https, "https://cloud.example.test/archive-transfer/a1/download#part", true},
      {https, "https://cloud.example.test/archive-transfer/a/b/c/download?x=/etc", true},
      {https, "http://cloud.example.test/archive-transfer/a1/download", false},  // plain HTTP
      {https, "https://cloud.example.test:8443/archive-transfer/a1/download", false},
      {https, "https://cloud.example.test:/archive-transfer/a1/download", true},  // an empty port is none
      {https, "https://other.example.test/archive-transfer/a1/download", false},
      {https, "https://cloud.example.test.evil.test/archive-transfer/a1/download", false},
      {https, "https://user@cloud.example.test/archive-transfer/a1/download", false},
      {https, "https://user:pw@cloud.example.test/archive-transfer/a1/download", false},
      {https, "https://:pw@cloud.example.test/archive-transfer/a1/download", false},
      {https, "https://cloud.example.test/archive-transfer/a1/download/", false},
      {https, "https://cloud.example.test/archive-transfer/a1/Download", false},
      {https, "https://cloud.example.test/Archive-Transfer/a1/download", false},
      {https, "https://cloud.example.test/api/archive-transfer/a1/download", false},
      {https, "https://cloud.example.test/archive-transfer%2Fa1/download", false},
      {https, "https://cloud.example.test/archive-transfer/../vault/download", false},
      {https, "https://cloud.example.test/archive-transfer/%2E%2E/vault/download", false},
      {https, "https://cloud.example.test/archive-transfer/./download", false},
      {https, "https://cloud.example.test/archive-transfer/a1/download?x=..", true},
      {https, "https://cloud.example.test:99999/archive-transfer/a1/download", false},
      {https, "/archive-transfer/a1/download", false},
      {https, "cloud.example.test/archive-transfer/a1/download", false},
      {https, "ftp://cloud.example.test/archive-transfer/a1/download", false},
      {https, "https://cloud.example.test/archive-transfer/a 1/download", false},
      {https, "", false},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/archive-transfer/a1/download", true},
      {"http://127.0.0.1:8080", "http://127.0.0.1/archive-transfer/a1/download", false},
      {"http://127.0.0.1", "http://127.0.0.1:80/archive-transfer/a1/download", true},
      {"http://127.0.0.1///", "http://127.0.0.1/archive-transfer/a1/download", true},
      {"not a url", "http://127.0.0.1/archive-transfer/a1/download", false},
      {"ftp://127.0.0.1", "ftp://127.0.0.1/archive-transfer/a1/download", false},
  };
  for (const auto& c : cases) {
    // Creation succeeds even for "not a url" and the ftp base, so for those rows it is the link
    // check that has to say no.
    auto client = ApiClient::create(c.base, "tok");
    ASSERT_TRUE(client.ok());
    // The ftp row has identical origins on both sides and is still refused, which shows that equal
    // origins are not enough: the scheme must be HTTP or HTTPS.
    EXPECT_EQ(client->archive_transfer_url_allowed(c.link), c.admitted) << c.base << " | " << c.link;
  }
}

}  // namespace
}  // namespace noteloom::sync
