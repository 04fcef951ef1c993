// System services: version, environment, date and time, "$" texts.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/dos/dos_internal.h"
#include "platform/host/host.h"

namespace dos {
namespace {

// The table engine asks for the date with every date it stores: the broken-
// down time is kept while the second and the host calls stay the same.
struct LocalTimeKept {
  struct ::tm parts {};
  ::time_t second = -1;
  unsigned generation = 0;  // of the host calls
};

// The module's state: the local time kept, and the standard output's first
// failed write (its errno).
struct SystemState {
  LocalTimeKept local_time;
  int output_failure = 0;
};
SystemState system_state;

struct ::tm LocalNow(long* nanoseconds) {
  LocalTimeKept& kept = system_state.local_time;
  struct ::timespec now {};
  if (platform::host::Host().clock_gettime(CLOCK_REALTIME, &now) != 0) now = {};
  if (nanoseconds != nullptr) *nanoseconds = now.tv_nsec;
  if (now.tv_sec == kept.second && platform::host::HostGeneration() == kept.generation)
    return kept.parts;
  struct ::tm parts {};
  if (platform::host::Host().localtime_r(&now.tv_sec, &parts) == nullptr) parts = {};
  kept.parts = parts;
  kept.second = now.tv_sec;
  kept.generation = platform::host::HostGeneration();
  return parts;
}

}  // namespace

// DOS_VERSION="major.minor" (for example "2.11") stands in for an older DOS;
// anything unreadable leaves 5.0.
Version DosVersion() {
  Version version{5, 0};
  const std::string text = GetEnv("DOS_VERSION");
  if (text.empty()) return version;
  char* end = nullptr;
  const long major = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || major < 1 || major > 255) return version;
  long minor = 0;
  if (*end == '.') {
    const char* start = end + 1;
    minor = std::strtol(start, &end, 10);
    if (end == start || minor < 0 || minor > 255) return version;
  }
  if (*end != '\0') return version;
  return Version{static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor)};
}

std::string GetEnv(std::string_view name) {
  const char* value = platform::host::Host().getenv(std::string(name).c_str());
  return value ? std::string(value) : std::string();
}

Date GetDate() {
  const struct ::tm now = LocalNow(nullptr);
  return Date{static_cast<std::uint16_t>(now.tm_year + 1900),
              static_cast<std::uint8_t>(now.tm_mon + 1), static_cast<std::uint8_t>(now.tm_mday),
              static_cast<std::uint8_t>(now.tm_wday)};
}

Time GetTime() {
  long nanoseconds = 0;
  const struct ::tm now = LocalNow(&nanoseconds);
  return Time{static_cast<std::uint8_t>(now.tm_hour), static_cast<std::uint8_t>(now.tm_min),
              static_cast<std::uint8_t>(now.tm_sec > 59 ? 59 : now.tm_sec),
              static_cast<std::uint8_t>(nanoseconds / 10000000)};
}

void NoteOutputFailure(int error) {
  if (system_state.output_failure == 0) system_state.output_failure = error != 0 ? error : EIO;
}
int OutputFailure() { return system_state.output_failure; }
void ForgetOutputFailure() { system_state.output_failure = 0; }

void WriteDollarText(std::string_view text) {
  const size_t end = text.find('$');
  if (end != std::string_view::npos) text = text.substr(0, end);
  std::fflush(stdout);
  while (!text.empty()) {
    const ssize_t put =
        detail::Retry([&] { return platform::host::Host().write(1, text.data(), text.size()); });
    if (put <= 0) {
      NoteOutputFailure(put < 0 ? errno : EIO);  // DOS does not report it; the end does
      return;
    }
    text.remove_prefix(static_cast<size_t>(put));
  }
}

}  // namespace dos
