#include "support/captured_log.hpp"

#include <spdlog/spdlog.h>

#include <sstream>

#include "app/logging.hpp"

namespace tovanix::testing {

CapturedLog::CapturedLog()
    : stream_(std::make_shared<std::ostringstream>()),
      sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(*stream_, /*force_flush=*/true)) {
  sink_->set_level(spdlog::level::trace);
  app::add_log_sink(sink_);
  // Loggers made later take the global level; the ones that exist are set here.
  spdlog::set_level(spdlog::level::trace);
}

CapturedLog::~CapturedLog() {
  app::remove_log_sink(sink_);
}

std::string CapturedLog::text() const {
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
  return stream_->str();
}

}  // namespace tovanix::testing
