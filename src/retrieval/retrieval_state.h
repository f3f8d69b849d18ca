// The retrieval channel's managed state, registered empty at start-up; the retrieval commands
// start and stop the channel through it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace noteloom::retrieval {

// One message for the retrieval channel's sender: a JSON text frame.
struct Outgoing {
  std::string frame;
};

// The sending half of an unbounded channel to the running retrieval connection.
using OutgoingSender = std::function<void(Outgoing)>;

struct SenderSlot {
  std::mutex mutex;
  std::optional<OutgoingSender> sender;  // none until a retrieval channel starts
};

struct RetrievalState {
  std::shared_ptr<SenderSlot> slot = std::make_shared<SenderSlot>();
};

}  // namespace noteloom::retrieval
