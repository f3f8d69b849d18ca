// The upload job service of the fake cloud. Every handler takes the service's lock for its whole
// run; the account behind a bearer token comes from the cloud's state.
#include "fake_cloud/upload_service.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <map>
#include <mutex>
#include <stdexcept>

namespace noteloom::testing {
namespace {

constexpr std::string_view kJobsPath = "/vault/files";
constexpr std::string_view kTransferPrefix = "/file-transfer/";

FakeResponse error(int status, std::string text, std::string code) {
  return FakeResponse::json({{"error", std::move(text)}, {"code", std::move(code)}}, status);
}

// Sixteen random bytes give 32 hex digits, which need no escaping in the link's query.
std::string random_ticket() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

// Empty text, a sign or trailing characters give no value, so a missing query parameter passed in
// as "" is refused like a malformed one.
std::optional<std::uint64_t> parse_count(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The context comes from OpenSSL and has to go back through its own free function, not delete.
struct DigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Digest = std::unique_ptr<EVP_MD_CTX, DigestFree>;

Digest new_digest() {
  Digest digest(EVP_MD_CTX_new());
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 is unavailable");
  return digest;
}

// Finishes the digest, after which it can take no more bytes and must not be finished again. The
// finish route keeps to this by leaving "uploading" right after the call.
std::string hex_of(Digest& digest) {
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(digest.get(), bytes, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace

// A job starts as "uploading", takes parts in order, and on finish turns "failed" or "verifying";
// settle_step then moves it to the outcome the script names. The mutex guards both the script and
// the jobs, which the control route changes while clients are being served.
struct UploadService::Impl {
  struct Job {
    std::string user_id;
    std::string id;
    std::string path;
    std::string name;
    std::string base_hash;
    std::string sha256;
    std::uint64_t bytes = 0;
    std::string status = "uploading";
    std::string ticket;
    // The number of the next part that will be accepted, counted from 1; it moves on only after a
    // part has been hashed.
    std::uint64_t next_part = 1;
    std::uint64_t received = 0;
    // Kept to recognise the latest part when it is sent again.
    std::string last_part_hash;
    // The hash over all accepted parts so far, fed as they arrive, so the file's bytes need not be
    // kept.
    Digest running;
    int verifying_left = 0;
    std::int64_t seq = 0;
    Json error;
    // Counts parts that pass the ticket, size and hash checks while uploading, including repeated
    // and out-of-order ones. Starting over at part 1 does not clear it; creating the job again
    // does.
    int parts = 0;
    int finish_calls = 0;
    int status_checks = 0;
  };

  CloudState& state;
  std::mutex mutex;
  UploadScript script;
  std::map<std::string, Job> jobs;  // by account id and job id

  explicit Impl(CloudState& cloud_state) : state(cloud_state) {}

  // The account is part of the key, so two accounts may use the same job id without meeting each
  // other's job.
  static std::string key(const std::string& user_id, std::string_view id) {
    return user_id + "/" + std::string(id);
  }

  // The transfer link of `job` as the script shapes it, on the host the client called.
  std::string link(const FakeRequest& request, const Job& job) const {
    std::string host = request.header("host").value_or("127.0.0.1");
    std::string path = std::string(kTransferPrefix) + job.id;
    std::string suffix;
    if (script.link == "other-host") {
      if (host.rfind("127.0.0.1", 0) == 0) host.replace(0, 9, "localhost");
    } else if (script.link == "other-port") {
      const auto colon = host.rfind(':');
      const int port = std::stoi(host.substr(colon + 1));
      host = host.substr(0, colon + 1) + std::to_string(port + 1);
    } else if (script.link == "other-path") {
      path = "/upload" + path;
    } else if (script.link == "redirect") {
      path += "/redirect";
    } else if (script.link == "fragment") {
      suffix = "#transfer";
    }
    // A fragment has to come after the query, which is why it is kept apart from the path. A
    // script value not matched above gives the plain link; "none" is handled by the callers.
    return "http://" + host + path + "?ticket=" + job.ticket + suffix;
  }

  Json record(const Job& job) const {
    Json out{{"id", job.id},         {"status", job.status}, {"path", job.path},         {"name", job.name},
             {"sha256", job.sha256}, {"bytes", job.bytes},   {"baseHash", job.base_hash}};
    if (job.status == "ready") {
      out["seq"] = job.seq;
      // Copied last, so a scripted receipt can add fields or replace those already set, seq
      // included.
      for (const auto& [name, value] : script.receipt.items()) out[name] = value;
    }
    if (job.status == "failed" || job.status == "cancelled") out["error"] = job.error;
    return out;
  }

  // One answer of a job being verified: "verifying" while the script says so, then its outcome.
  void settle_step(Job& job) {
    // Other states are left alone, so callers can run this without checking the status first.
    if (job.status != "verifying") return;
    // With verifying_checks at 2, the finish call and the first status check answer "verifying"
    // and the second check gives the outcome; with 0 the finish call gives it at once.
    if (job.verifying_left > 0) {
      --job.verifying_left;
      return;
    }
    // The outcome is read at this moment, so a script changed while a job is verifying still
    // decides how it ends.
    job.status = script.outcome;
    if (job.status == "ready") {
      // The job has just left "verifying", so later checks do not come here again and the upload
      // is recorded once.
      job.seq = state.record_upload(job.user_id, job.path, job.sha256);
    } else {
      job.error = script.error;
    }
  }

  // `route` run under the lock for the account of the request's bearer token.
  template <typename Route>
  FakeResponse as_account(const FakeRequest& request, Route&& route) {
    // The token is resolved before this service's lock is taken; a refusal from the state is
    // passed on unchanged.
    auto account = state.device_account(request);
    if (auto* refused = std::get_if<FakeResponse>(&account)) return *refused;
    std::lock_guard lock(mutex);
    return route(std::get<std::string>(account));
  }

  FakeResponse create(const FakeRequest& request) {
    return as_account(request, [&](const std::string& user_id) {
      // Parsing does not throw here: bad JSON gives a value that is not an object, for which the
      // text helper finds no fields.
      Json body = Json::parse(request.body, nullptr, false);
      const auto text = [&](const char* name) -> std::optional<std::string> {
        if (!body.is_object() || !body.contains(name) || !body[name].is_string()) return std::nullopt;
        return body[name].get<std::string>();
      };
      const auto id = text("id");
      const auto path = text("path");
      const auto sha = text("sha256");
      // The text checks come first because indexing a body that is not an object would throw. Once
      // they pass, a missing bytes field reads as null and is refused too.
      if (!id || !path || !sha || !text("name") || !text("baseHash") || !body["bytes"].is_number_unsigned()) {
        return error(400, "The upload job needs baseHash, bytes, id, name, path and sha256.", "INVALID_BODY");
      }
      auto [it, created] = jobs.try_emplace(key(user_id, *id));
      Job& job = it->second;
      // Creating a job that is already "ready" keeps it and answers with its result. In any other
      // state the same id starts afresh, with zero counters, a new ticket and an empty digest.
      if (created || job.status != "ready") {
        job = Job{};
        job.user_id = user_id;
        job.id = *id;
        job.path = *path;
        job.name = *text("name");
        job.base_hash = *text("baseHash");
        job.sha256 = *sha;
        job.bytes = body["bytes"].get<std::uint64_t>();
        job.ticket = random_ticket();
        job.running = new_digest();
      }
      Json reply{{"job", record(job)}};
      if (script.link != "none") reply["uploadUrl"] = link(request, job);
      return FakeResponse::json(reply, 201);
    });
  }

  // No bearer token is asked for; the ticket in the query is what admits the request.
  FakeResponse part(const FakeRequest& request) {
    std::lock_guard lock(mutex);
    std::string id = request.path.substr(kTransferPrefix.size());
    if (script.link == "redirect" && id.ends_with("/redirect")) {
      // "/file-transfer/j1/redirect" is answered with a redirect to "/elsewhere/j1".
      id.resize(id.size() - std::string_view("/redirect").size());
      return FakeResponse::redirect(307, "/elsewhere/" + id);
    }
    const auto ticket = request.query_param("ticket");
    Job* job = nullptr;
    for (auto& [job_key, candidate] : jobs) {
      // The id alone may belong to jobs of several accounts; the ticket settles which one is
      // meant.
      if (candidate.id == id && ticket && candidate.ticket == *ticket) job = &candidate;
    }
    if (job == nullptr) return error(401, "The upload link expired.", "TICKET_EXPIRED");
    if (script.unauthorized_parts > 0) {
      --script.unauthorized_parts;
      // A new ticket makes the refusal last: the old link no longer matches any job, and the
      // client has to ask for a new one.
      job->ticket = random_ticket();
      return error(401, "The upload link expired.", "TICKET_EXPIRED");
    }
    const auto number = parse_count(request.query_param("part").value_or(""));
    const auto bytes = parse_count(request.query_param("bytes").value_or(""));
    const auto sha = request.query_param("sha256");
    // The announced size must equal the body actually received, so a cut-off part is refused
    // before it can reach the digest.
    if (!number || !bytes || !sha || *bytes != request.body.size()) {
      return error(400, "The part's bytes do not match its size.", "PART_SIZE");
    }
    if (*sha != FakeCloud::sha256_hex(request.body)) {
      return error(400, "The part's bytes do not match its hash.", "PART_HASH");
    }
    if (job->status != "uploading") return error(409, "The upload job is already finished.", "JOB_FINISHED");
    ++job->parts;
    // This also covers part 1 sent again after a lost answer: the count and digest restart and end
    // up where they were.
    if (*number == 1) {  // the client starts over
      job->next_part = 1;
      job->received = 0;
      job->running = new_digest();
    } else if (*number + 1 == job->next_part && *sha == job->last_part_hash) {
      // Its bytes are neither counted nor hashed twice. After parts 1 and 2 the next is 3, so part
      // 2 with the same hash matches; with another hash it falls through and is refused as out of
      // order.
      return FakeResponse::json(Json::object());  // sent again after a lost answer
    }
    if (*number != job->next_part) return error(400, "The parts came out of order.", "PART_ORDER");
    // The digest depends on order, so this must run after the order check and once for each part.
    EVP_DigestUpdate(job->running.get(), request.body.data(), request.body.size());
    job->received += request.body.size();
    job->last_part_hash = *sha;
    ++job->next_part;
    return FakeResponse::json(Json::object());
  }

  // The job named by the path "/vault/files/<id>[/<action>]" for the caller, and the action.
  FakeResponse job_route(const FakeRequest& request) {
    return as_account(request, [&](const std::string& user_id) {
      // Skips the slash as well: "/vault/files/j1/finish" leaves "j1/finish", which splits into
      // the id "j1" and the action "finish".
      std::string rest = request.path.substr(kJobsPath.size() + 1);
      std::string action;
      if (const auto slash = rest.find('/'); slash != std::string::npos) {
        action = rest.substr(slash + 1);
        rest.resize(slash);
      }
      auto it = jobs.find(key(user_id, rest));
      // The lookup uses the caller's own key, so another account's job is answered as not found.
      if (it == jobs.end()) return error(404, "Upload job not found.", "NOT_FOUND");
      Job& job = it->second;
      if (request.method == "GET" && action.empty()) {
        // A status check is also what moves verification along; no timer does it.
        ++job.status_checks;
        settle_step(job);
        return FakeResponse::json(record(job));
      }
      if (request.method == "POST" && action == "ticket") {
        // The old link stops working, but received parts and the digest stay, so the upload goes
        // on from the next part.
        job.ticket = random_ticket();
        return script.link == "none" ? FakeResponse::json(Json::object())
                                     : FakeResponse::json({{"uploadUrl", link(request, job)}});
      }
      if (request.method == "POST" && action == "finish") {
        ++job.finish_calls;
        const Json body = Json::parse(request.body, nullptr, false);
        // The presence test has to come before the lookup, because indexing a constant JSON object
        // with a missing key is undefined.
        if (!body.is_object() || !body.contains("sha256") || body["sha256"] != job.sha256) {
          return error(400, "The finish call names another file.", "HASH_MISMATCH");
        }
        // A repeated finish call skips this block, so the digest is not finished twice; it just
        // takes another verification step and reports.
        if (job.status == "uploading") {
          // Both the total and the hash must match what was announced at creation. A mismatch
          // makes the job "failed", and the scripted outcome is then not used.
          if (job.received != job.bytes || hex_of(job.running) != job.sha256) {
            job.status = "failed";
            job.error = "The uploaded bytes did not match the file.";
          } else {
            job.status = "verifying";
            job.verifying_left = script.verifying_checks;
          }
        }
        settle_step(job);
        return FakeResponse::json(record(job));
      }
      return error(404, "no route", "NOT_FOUND");
    });
  }

  Json control(const FakeRequest& request) {
    std::lock_guard lock(mutex);
    if (request.method == "GET") {
      Json out = Json::array();
      // Jobs of all accounts are listed, in key order, and looking at them here does not advance
      // any verification.
      for (const auto& [job_key, job] : jobs) {
        out.push_back({{"id", job.id},
                       {"status", job.status},
                       {"parts", job.parts},
                       {"bytes_received", job.received},
                       {"finish_calls", job.finish_calls},
                       {"status_checks", job.status_checks}});
      }
      return out;
    }
    // An empty body counts as an empty object and changes nothing; text that is not JSON fails the
    // next check.
    const Json body = Json::parse(request.body.empty() ? "{}" : request.body, nullptr, false);
    if (!body.is_object()) throw std::invalid_argument("The upload script must be a JSON object.");
    // Fields that are not named keep their value, so a script can be built up over several calls.
    if (body.contains("verifying_checks")) script.verifying_checks = body["verifying_checks"].get<int>();
    if (body.contains("outcome")) script.outcome = body["outcome"].get<std::string>();
    if (body.contains("error")) script.error = body["error"];
    if (body.contains("receipt")) script.receipt = body["receipt"];
    if (body.contains("unauthorized_parts"))
      script.unauthorized_parts = body["unauthorized_parts"].get<int>();
    if (body.contains("link")) script.link = body["link"].get<std::string>();
    return Json::object();
  }
};

UploadService::UploadService(CloudState& state) : impl_(std::make_unique<Impl>(state)) {}
UploadService::~UploadService() = default;

// Clears jobs and script under one lock, so no request sees the old script with the new, empty job
// list.
void UploadService::reset() {
  std::lock_guard lock(impl_->mutex);
  impl_->jobs.clear();
  impl_->script = UploadScript{};
}

std::vector<FakeRoute> UploadService::routes() {
  // The handlers hold a reference to this object, so the service has to outlive the routes it
  // returns.
  Impl& impl = *impl_;
  auto control = [&impl](const FakeRequest& request) {
    try {
      // A wrong body or a field of the wrong type throws inside control; it is turned into a 400
      // carrying the message.
      return FakeResponse::json(impl.control(request));
    } catch (const std::exception& e) {
      return FakeResponse::json({{"error", e.what()}}, 400);
    }
  };
  // The job routes are registered with a closing slash, which job_route relies on when it cuts the
  // prefix and one more character.
  return {
      {"POST", std::string(kJobsPath), false, true, [&impl](const FakeRequest& r) { return impl.create(r); }},
      {"*", std::string(kJobsPath) + "/", true, true,
       [&impl](const FakeRequest& r) { return impl.job_route(r); }},
      {"PUT", std::string(kTransferPrefix), true, true,
       [&impl](const FakeRequest& r) { return impl.part(r); }},
      {"POST", "/__fake/uploads", false, true, control},
      {"GET", "/__fake/uploads", false, true, control},
  };
}

}  // namespace noteloom::testing
