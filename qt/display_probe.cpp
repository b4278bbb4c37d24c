#include "qt/display_probe.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#ifdef DOVREL_HAVE_WAYLAND_CLIENT
#include <wayland-client.h>
#endif

#include <QDir>
#include <QLibraryInfo>
#include <QStringList>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace dovrel {

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A full connection setup: the server let this client in (its cookie included) and sent its
// screens. In a child: the parent ends it when the server never answers.
bool x_display_answers() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool answered = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return answered;
}

// The compositor answered a round trip: a socket that only accepts is no display.
bool wayland_display_answers() {
#ifdef DOVREL_HAVE_WAYLAND_CLIENT
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return false;
  const bool answered = wl_display_roundtrip(display) >= 0;
  wl_display_disconnect(display);
  return answered;
#else
  return false;
#endif
}

// Qt's platform plugin for Wayland is a package of its own: without it, a Wayland display is of no
// use to the dialog.
bool qt_has_wayland_plugin() {
  const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
  return !platforms.entryList({QStringLiteral("libqwayland*")}, QDir::Files).isEmpty();
}

enum class Probe { X, Wayland, None };

Probe probe_for(const std::string& entry) {
  const std::string name = entry.substr(0, entry.find(':'));  // "xcb:option=value"
  if (name == "xcb") return Probe::X;
  if (name.rfind("wayland", 0) == 0) {
    // A compositor that started this process handed over a connected socket: it is the display,
    // and a child must not talk on it.
    return environment("WAYLAND_SOCKET").empty() ? Probe::Wayland : Probe::None;
  }
  return Probe::None;
}

// Runs each probe in a child of its own, all at once; true for those that answered in time.
std::vector<bool> run_probes(const std::vector<Probe>& probes, int limit_ms) {
  std::vector<bool> answered(probes.size(), false);
  std::vector<pid_t> children(probes.size(), -1);
  for (std::size_t i = 0; i < probes.size(); ++i) {
    if (probes[i] == Probe::None) {
      answered[i] = true;
      continue;
    }
    const pid_t child = ::fork();
    if (child == 0) {
      // A server that closes the connection must not end the child by SIGPIPE before it says so.
      ::signal(SIGPIPE, SIG_IGN);
      const bool yes = probes[i] == Probe::X ? x_display_answers() : wayland_display_answers();
      ::_exit(yes ? 0 : 1);
    }
    children[i] = child;  // -1 when no child could be made: that display does not count
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  for (;;) {
    bool waiting = false;
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (children[i] <= 0) continue;
      int status = 0;
      const pid_t done = ::waitpid(children[i], &status, WNOHANG);
      if (done == 0) {
        waiting = true;
        continue;
      }
      answered[i] = done == children[i] && WIFEXITED(status) && WEXITSTATUS(status) == 0;
      children[i] = -1;
    }
    if (!waiting) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      // A server that accepted and then said nothing: the child is stuck in a read.
      for (pid_t& child : children) {
        if (child <= 0) continue;
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        child = -1;
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return answered;
}

}  // namespace

std::string answering_platforms(int limit_ms) {
  std::vector<std::string> entries;
  const std::string asked = environment("QT_QPA_PLATFORM");
  if (!asked.empty()) {
    for (std::size_t start = 0; start <= asked.size();) {
      const std::size_t end = std::min(asked.find(';', start), asked.size());
      if (end > start) entries.push_back(asked.substr(start, end - start));
      start = end + 1;
    }
  } else {
    if ((!environment("WAYLAND_DISPLAY").empty() || !environment("WAYLAND_SOCKET").empty()) &&
        qt_has_wayland_plugin()) {
      entries.emplace_back("wayland");
    }
    if (!environment("DISPLAY").empty()) entries.emplace_back("xcb");
  }
  std::vector<Probe> probes;
  for (const std::string& entry : entries) probes.push_back(probe_for(entry));
  const std::vector<bool> answered = run_probes(probes, limit_ms);
  std::string platforms;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!answered[i]) continue;
    if (!platforms.empty()) platforms += ';';
    platforms += entries[i];
  }
  return platforms;
}

}  // namespace dovrel
