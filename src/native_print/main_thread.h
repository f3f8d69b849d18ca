// Runs window work on the main loop and waits for its answer, from a worker of the task runtime.
// Never call it with a lock held: the main thread may be waiting for the same lock.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "lib/app_handle.h"

namespace noteloom::native_print {

// The answer of `work` run on the main thread; none when the loop dropped it without running it
// (the application is ending).
template <typename T>
std::optional<T> on_main(AppHandle& app, std::function<T()> work) {
  auto answer = std::make_shared<std::promise<T>>();
  auto future = answer->get_future();
  app.run_on_main([answer, work = std::move(work)] { answer->set_value(work()); });
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

}  // namespace noteloom::native_print
