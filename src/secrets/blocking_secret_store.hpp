#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "app/worker_pool.hpp"
#include "error/tovanix_error.hpp"
#include "secrets/secret_store.hpp"

namespace tovanix::secrets {

// The credential store behind its own small blocking pool, apart from the command pool:
// every call moves onto the pool and the caller waits for its result, for at most the
// bound: a store that never answers (an unlock prompt nobody sees, a service that hangs)
// must not hold a command, the settings load or an agent's inbox for ever. Nothing is
// cached here, so no secret outlives the call that read or wrote it.
class BlockingSecretStore {
 public:
  static constexpr std::size_t kDefaultThreads = 2;
  static constexpr std::chrono::milliseconds kDefaultBound{5000};

  explicit BlockingSecretStore(std::unique_ptr<SecretStore> store,
                               std::size_t threads = kDefaultThreads,
                               std::chrono::milliseconds bound = kDefaultBound);
  ~BlockingSecretStore();  // ends calls still waiting on the store, then joins the pool
  BlockingSecretStore(const BlockingSecretStore&) = delete;
  BlockingSecretStore& operator=(const BlockingSecretStore&) = delete;

  // Runs `work(store)` on the pool and returns what it returned. A task that ends with an
  // exception gives a Message error holding the exception's text; one that has not ended
  // within the bound gives no_answer() and the store's waiting calls are cancelled.
  template <class F>
  error::Result<std::invoke_result_t<F&, SecretStore&>> run(F work) {
    using R = std::invoke_result_t<F&, SecretStore&>;
    auto task = std::make_shared<std::packaged_task<R()>>(
        [this, work = std::move(work)]() mutable { return work(*store_); });
    std::future<R> done = task->get_future();
    pool_.submit([task] { (*task)(); });
    if (done.wait_for(bound_) != std::future_status::ready) {
      gave_up();
      return std::unexpected(no_answer());
    }
    try {
      return done.get();
    } catch (const std::exception& e) {
      return std::unexpected(error::TovanixError::message(e.what()));
    } catch (...) {
      return std::unexpected(error::TovanixError::message(kTaskFailed));
    }
  }

  // One get or set on the pool; a credential store error text becomes a Message error.
  error::Result<std::optional<std::string>> get(std::string account);
  error::Result<void> set(std::string account, std::optional<std::string> value);

  // The error of a call the store did not answer within the bound.
  error::TovanixError no_answer() const;

 private:
  static constexpr std::string_view kTaskFailed = "credential store task failed";

  void gave_up();

  std::chrono::milliseconds bound_;
  std::atomic<bool> warned_{false};
  std::unique_ptr<SecretStore> store_;
  app::WorkerPool pool_;  // declared last: joined before the store goes away
};

}  // namespace tovanix::secrets
