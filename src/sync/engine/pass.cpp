// Engine::run_once: one pass of the sync engine under the vault folder's run lock.
//
// The pull applies the change feed event by event and stores the cursor after each one, so a pass
// that stops early resumes after the last event it applied. An event that fails in a way retrying
// cannot heal (a path or record the service will keep refusing) is recorded as skipped, reported
// and passed over; any other failure ends the pass with its report and the same event comes first
// next time. Once it has failed in SyncState::kMaxEventFailures passes in a row it is deferred:
// the feed goes on without it, and every later pass tries it again first, so a file is never left
// behind the cloud because the network failed a few times in a row.
#include <algorithm>

#include "sync/document_bundles/cloud_pass.h"
#include "sync/document_bundles/write_guard.h"
#include "sync/engine/engine.h"

namespace noteloom::sync {
namespace {

constexpr std::uint64_t kFeedPageSize = 500;

// Whether applying an event failed for good: the same request would be refused again.
bool fails_for_good(const SyncError& error) {
  switch (error.kind()) {
    case SyncErrorKind::kInvalidPath:
    case SyncErrorKind::kDecode:
    case SyncErrorKind::kConflict:
    case SyncErrorKind::kAuth:  // the journal's account refusals and an invalid document request
      return true;
    case SyncErrorKind::kOther:  // the journal's state and content refusals; a bad download may heal
      return !error.failed_integrity();
    case SyncErrorKind::kApi:
      return error.status() == 400 || error.status() == 403 || error.status() == 404 ||
             error.status() == 410 || error.status() == 422;
    default:
      return false;
  }
}

std::string error_line(const std::string& path, const SyncError& error) {
  return path + ": " + error.display_text();
}

// Tries each deferred event again, oldest first. One that a newer event of its path has overtaken
// is dropped; one that now fails for good joins the skipped events; one that fails again stays
// deferred, with its error line in the report.
SyncStatus retry_deferred_events(Engine& engine, SyncReport& report) {
  SyncState& state = *engine.state();
  auto deferred = state.deferred_events();
  if (!deferred) return deferred.failure();
  for (const DeferredEvent& event : *deferred) {
    auto record = state.get(event.path);
    if (!record) return record.failure();
    if (*record && (*record)->last_synced_seq >= event.seq) {
      if (auto dropped = state.drop_deferred_event(event.seq); !dropped) return dropped;
      continue;
    }
    const VaultEvent again{
        .seq = event.seq, .op = event.op, .path = event.path, .content_hash = event.content_hash};
    auto applied = engine.apply_remote_event(again);
    if (!applied) {
      report.errors.push_back(error_line(event.path, applied.error()));
      if (!fails_for_good(applied.error())) continue;
      if (auto kept = state.record_skipped_event(
              SkippedEvent{event.seq, event.path, event.op, applied.error().display_text()});
          !kept)
        return kept;
    } else if (*applied) {
      ++report.applied_remote;
      if (event.op == "delete") ++report.deleted_remote;
    }
    if (auto dropped = state.drop_deferred_event(event.seq); !dropped) return dropped;
  }
  return Unit{};
}

}  // namespace

SyncResult<SyncReport> Engine::run_once() {
  auto run = lock_run();
  SyncReport report;

  if (auto bound = state_->bind_folder_owner(connection_.user_id); !bound) return bound.failure();
  if (auto moved = sync_folder_moves(report.errors); !moved) return moved.failure();
  if (auto retried = retry_deferred_events(*this, report); !retried) return retried.failure();

  auto stored_cursor = state_->get_cursor();
  if (!stored_cursor) return stored_cursor.failure();
  std::int64_t cursor = *stored_cursor;

  for (;;) {
    auto page = client_.pull_changes(cursor, kFeedPageSize, connection_.device_id);
    if (!page) return page.failure();
    report.pulled += page->events.size();
    report.head = page->head;

    for (const VaultEvent& event : page->events) {
      auto applied = apply_remote_event(event);
      if (applied) {
        if (*applied) {
          ++report.applied_remote;
          if (event.op == "delete") ++report.deleted_remote;
        }
      } else {
        report.errors.push_back(error_line(event.path, applied.error()));
        if (fails_for_good(applied.error())) {
          if (auto kept = state_->record_skipped_event(
                  SkippedEvent{event.seq, event.path, event.op, applied.error().display_text()});
              !kept)
            return kept.failure();
        } else {
          auto failures = state_->count_event_failure(event.seq);
          if (!failures) return failures.failure();
          if (*failures < SyncState::kMaxEventFailures) {
            auto reached = state_->get_cursor();
            if (!reached) return reached.failure();
            report.cursor = *reached;
            return report;
          }
          if (auto kept =
                  state_->defer_event(DeferredEvent{event.seq, event.op, event.path, event.content_hash});
              !kept)
            return kept.failure();
        }
      }
      cursor = std::max(cursor, event.seq);
      if (auto set = state_->set_cursor(cursor); !set) return set.failure();
    }

    cursor = std::max(cursor, page->next_cursor);
    if (auto set = state_->set_cursor(cursor); !set) return set.failure();
    if (!page->has_more || page->events.empty()) break;
  }
  if (auto cleared = state_->clear_event_failures(); !cleared) return cleared.failure();
  report.cursor = cursor;

  if (auto scanned = scan_local_changes(); !scanned) return scanned.failure();
  auto pending = state_->files_needing_push();
  if (!pending) return pending.failure();
  std::vector<FileRecord> to_push;
  for (FileRecord& record : *pending) {
    auto guarded = document_bundles::is_protected(vault_root_, record.path);
    if (!guarded) return guarded.failure();
    // A move held for review stays pending pass after pass: its paths are left out here rather
    // than counted as pushed by the push's own check, which is for moves recorded mid-pass.
    auto moving = state_->folder_move_protected(record.path);
    if (!moving) return moving.failure();
    if (!*guarded && !*moving) to_push.push_back(std::move(record));
  }
  PushTally tally;
  if (auto pushed = push_records(to_push, tally); !pushed) return pushed.failure();
  report.pushed = tally.pushed;
  report.conflicts = std::move(tally.conflicts);
  report.errors.insert(report.errors.end(), tally.errors.begin(), tally.errors.end());

  auto journal = document_bundles::sync_all(vault_root_, connection_.user_id, client_);
  if (!journal) return journal.failure();
  report.errors.insert(report.errors.end(), journal->begin(), journal->end());

  auto acknowledged = state_->get_cursor();
  if (!acknowledged) return acknowledged.failure();
  (void)client_.ack_cursor(*acknowledged);  // a lost acknowledgement is sent again next pass
  report.cursor = *acknowledged;
  return report;
}

}  // namespace noteloom::sync
