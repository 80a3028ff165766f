#include "app/logging.hpp"

#include <spdlog/cfg/env.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <mutex>
#include <string>

namespace tovanix::app {

namespace {

constexpr const char* kPattern = "%Y-%m-%dT%H:%M:%S.%fZ %-5l %n: %v";

std::unique_ptr<spdlog::formatter> formatter() {
  return std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::utc);
}

// Every logger writes into this one sink, so the destination can be set (or a test
// sink added) after loggers exist.
std::shared_ptr<spdlog::sinks::dist_sink_mt> shared_sink() {
  static const auto sink = [] {
    auto dist = std::make_shared<spdlog::sinks::dist_sink_mt>();
    dist->add_sink(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    // New loggers take the registry's formatter, which passes it on to their sinks.
    spdlog::set_pattern(kPattern, spdlog::pattern_time_type::utc);
    dist->set_formatter(formatter());
    return dist;
  }();
  return sink;
}

std::mutex& creation_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

void init_logging(LogDestination destination) {
  auto sink = shared_sink();
  std::shared_ptr<spdlog::sinks::sink> out;
  if (destination == LogDestination::Stdout) {
    out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  } else {
    out = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  }
  out->set_formatter(formatter());
  sink->set_sinks({out});
  spdlog::set_level(spdlog::level::info);
  spdlog::cfg::load_env_levels();
}

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  const std::string name(target);
  if (auto existing = spdlog::get(name)) return existing;
  std::scoped_lock lock(creation_mutex());
  if (auto existing = spdlog::get(name)) return existing;
  auto created = std::make_shared<spdlog::logger>(name, shared_sink());
  spdlog::initialize_logger(created);  // applies the SPDLOG_LEVEL filter for this name
  created->flush_on(spdlog::level::trace);
  return created;
}

void add_log_sink(std::shared_ptr<spdlog::sinks::sink> sink) {
  sink->set_formatter(formatter());
  shared_sink()->add_sink(std::move(sink));
}

void remove_log_sink(const std::shared_ptr<spdlog::sinks::sink>& sink) {
  shared_sink()->remove_sink(sink);
}

}  // namespace tovanix::app
