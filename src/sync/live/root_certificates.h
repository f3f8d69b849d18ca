// The TLS settings of the live channel: the server is verified against the public web root
// certificates installed with the program's dependencies, not against the system trust store, so
// a root added locally (by a proxy, say) is not trusted by the channel.
#pragma once

#include <filesystem>
#include <memory>

#include <boost/asio/ssl/context.hpp>

#include "lib/result.h"

namespace noteloom::sync {

inline const std::filesystem::path kPublicRootsFolder = "/usr/share/ca-certificates/mozilla";

// A client context that verifies peers against every certificate file in `folder`. Fails with a
// sentence when the folder cannot be read or holds no certificate that loads.
Result<std::shared_ptr<boost::asio::ssl::context>> public_root_tls_context(
    const std::filesystem::path& folder = kPublicRootsFolder);

}  // namespace noteloom::sync
