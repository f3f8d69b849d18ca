// Sign in with Apple: the browser does the Apple sign-in on the service's web site and comes back
// to a one-shot HTTP listener on 127.0.0.1 ("/callback" with the one-time state and a hand-off
// code); the code is exchanged for a device token and the sign-in finishes like e-mail sign-in.
//
// The listener accepts only a GET of exactly "/callback" whose query holds the expected state
// exactly once; every other request is answered "ok" and ignored. Each answer ends its connection.
// It is the bridge's loopback server, with its limits: a request head must arrive within 2 s and
// fit in 16 KiB. It is closed as soon as the wait ends, accepted or not.
//
// Before the browser opens, the cloud service must answer within a few seconds: offline, the call
// fails at once with the HTTP client's error instead of waiting minutes for a page that cannot load.
//
// One sign-in at a time: a call made while another is under way fails at once with "A sign-in is
// already in progress." and leaves the first alone; the first ends by its callback, its time limits,
// an error, or cancel_apple_sign_in (the person gave up waiting), which ends the wait as if its time
// had run out. The admitted call leaves the task runtime's worker pool for its whole length
// (minutes, waiting on a person), and the wait runs on a thread of its own that owns the listener;
// so neither a worker nor a blocking-pool thread is held.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/app_handle.h"
#include "lib/json.h"
#include "sync/api/sync_error.h"

namespace noteloom::sync {

// The public web site the browser is sent to (not derived from the API base URL).
inline constexpr std::string_view kCloudWebOrigin = "https://noteloom.app";

// 32 bytes of /dev/urandom as 64 lower-case hex digits; an Io error when they cannot be read.
SyncResult<std::string> desktop_callback_state();

// The form-decoded parameters of a query string ("a=1&b=x+y"), in order.
std::vector<std::pair<std::string, std::string>> form_decode_query(std::string_view query);

// True when `target` ("/path?query" as received) has the path exactly "/callback" and its query
// holds exactly one `state` parameter whose decoded value equals `expected` byte for byte.
bool valid_desktop_callback(std::string_view target, std::string_view expected);

// Limits of the wait; tests shorten them.
struct AppleSignInLimits {
  std::chrono::milliseconds wait{290'000};     // the wait gives up (cancelled) after this
  std::chrono::milliseconds overall{300'000};  // the command stops awaiting the wait after this
  std::chrono::milliseconds poll{500};         // how often the wait looks for a cancel
  std::chrono::milliseconds reach{5'000};      // the service must answer within this before the browser opens
};

// The whole sign-in: listener, browser (through the platform opener), wait, exchange at
// `base_url`, then finish_sign_in with `vault_path`. Returns ConnectedUser.
SyncResult<Json> apple_sign_in(const std::string& base_url, const std::string& vault_path, AppHandle& app,
                               std::string_view web_origin = kCloudWebOrigin, AppleSignInLimits limits = {});

// Ends the wait of the sign-in under way, which then fails with "Sign in with Apple was cancelled".
// False when no sign-in is waiting.
bool cancel_apple_sign_in();

}  // namespace noteloom::sync
