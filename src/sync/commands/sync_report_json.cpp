#include "sync/commands/sync_report_json.h"

#include "lib/json.h"

namespace noteloom::sync {

SyncResult<std::string> sync_report_json(const SyncReport& report) {
  OrderedJson object = OrderedJson::object();
  object["pulled"] = report.pulled;
  object["pushed"] = report.pushed;
  object["deleted_remote"] = report.deleted_remote;
  object["applied_remote"] = report.applied_remote;
  object["conflicts"] = report.conflicts;
  object["cursor"] = report.cursor;
  object["head"] = report.head;
  object["errors"] = report.errors;
  try {
    return object.dump(-1, ' ', /*ensure_ascii=*/false, OrderedJson::error_handler_t::strict);
  } catch (const OrderedJson::exception& error) {
    return fail(
        SyncError::decode("The sync report could not be written as JSON: " + std::string(error.what())));
  }
}

}  // namespace noteloom::sync
