/*
 * Builds the whole metrics text in one string: for each metric a HELP and TYPE head, then its
 * samples. The device list is walked anew for each metric because the format keeps a metric's
 * lines together. That list decides which devices appear, and the counts are joined to it by id. A
 * device without counts gets zeros for its counters but no line for its last good poll.
 */
#include "web/metrics.h"

#include <charconv>

namespace web {
namespace {

// These must be the names under which DeviceRecords::deviceUpdated counts polls
// (service::statusName). A status missing here would be counted there but never shown.
constexpr const char* kResults[] = {"ok", "silent", "bad-reply", "busy", "port-error"};

// to_chars ignores the locale, so the decimal sign is a point everywhere. Large round values may
// come out in exponent form: 1000000 gives "1e+06".
std::string number(double v) {
  char b[64];
  const auto [end, ec] = std::to_chars(b, b + sizeof b, v);  // the shortest text that reads back the same
  return ec == std::errc() ? std::string(b, end) : "NaN";
}

struct Writer {
  std::string out;
  void head(const char* name, const char* type, const char* help) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
  }
  // `labels` is the finished text between the braces; when it is empty the braces are left out
  // too, as in "lumvera_http_sessions 3".
  void line(const char* name, const std::string& labels, double v) {
    out += name;
    if (!labels.empty()) out += "{" + labels + "}";
    out += " " + number(v) + "\n";
  }
};

// Device ids are [a-z0-9_-]: nothing in them needs escaping in a label.
std::string device(const std::string& id) { return "device=\"" + id + "\""; }

}  // namespace

std::string metricsText(const MetricsInput& in) {
  Writer w;
  w.head("lumvera_device_up", "gauge", "Whether the device answered its last poll (1) or not (0).");
  for (const auto& d : in.devices) w.line("lumvera_device_up", device(d.id), d.status == service::DeviceStatus::Ok);

  w.head("lumvera_device_polls_total", "counter", "Polls of the device by their result.");
  for (const auto& d : in.devices) {
    const auto c = in.counts.find(d.id);
    for (const char* result : kResults) {
      // A result not seen yet is written as 0, so each device has all its series from the start
      // and a first failure shows as a step from 0 to 1.
      uint64_t n = 0;
      if (c != in.counts.end())
        if (auto it = c->second.polls.find(result); it != c->second.polls.end()) n = it->second;
      w.line("lumvera_device_polls_total", device(d.id) + ",result=\"" + result + "\"", static_cast<double>(n));
    }
  }

  w.head("lumvera_device_clock_offset_low_seconds", "gauge", "Lowest device-minus-PC clock offset the reads prove.");
  // A device with no known offset gets no line, since a 0 would read as a clock that is exactly
  // right. Microseconds become seconds: -1500000 gives -1.5.
  for (const auto& d : in.devices)
    if (d.clockOffset)
      w.line("lumvera_device_clock_offset_low_seconds", device(d.id), static_cast<double>(d.clockOffset->lowUs) / 1e6);
  w.head("lumvera_device_clock_offset_high_seconds", "gauge", "Highest device-minus-PC clock offset the reads prove.");
  for (const auto& d : in.devices)
    if (d.clockOffset)
      w.line("lumvera_device_clock_offset_high_seconds", device(d.id),
             static_cast<double>(d.clockOffset->highUs) / 1e6);

  // Writes one counter for all devices; `field` picks the figure out of a device's DeviceCounts.
  auto counter = [&](const char* name, const char* help, auto field) {
    w.head(name, "counter", help);
    for (const auto& d : in.devices) {
      const auto c = in.counts.find(d.id);
      w.line(name, device(d.id), c == in.counts.end() ? 0.0 : static_cast<double>(field(c->second)));
    }
  };
  counter("lumvera_device_clock_sets_total", "Clock sets the service made on the device.",
          [](const DeviceCounts& c) { return c.clockSets; });
  counter("lumvera_device_settings_uploads_total", "Settings uploads the service made to the device.",
          [](const DeviceCounts& c) { return c.uploads; });
  counter("lumvera_device_verify_failures_total", "Uploads whose read-back did not match.",
          [](const DeviceCounts& c) { return c.verifyFailures; });

  w.head("lumvera_device_last_good_poll_timestamp_seconds", "gauge",
         "When the device last answered a poll (Unix time).");
  // Without a good poll the line is left out; a 0 would mean 1970.
  for (const auto& d : in.devices) {
    const auto c = in.counts.find(d.id);
    if (c != in.counts.end() && c->second.lastGoodPollUs)
      w.line("lumvera_device_last_good_poll_timestamp_seconds", device(d.id),
             static_cast<double>(*c->second.lastGoodPollUs) / 1e6);
  }

  // Three states: without a value even the head is left out, otherwise the sample is 1 or 0.
  if (in.brokerConnected) {
    w.head("lumvera_mqtt_connected", "gauge", "Whether the MQTT bridge is connected to its broker.");
    w.line("lumvera_mqtt_connected", "", *in.brokerConnected ? 1 : 0);
  }
  w.head("lumvera_http_sessions", "gauge", "Open sessions of the web page.");
  w.line("lumvera_http_sessions", "", static_cast<double>(in.sessions));
  w.head("lumvera_http_event_streams", "gauge", "Open event streams.");
  w.line("lumvera_http_event_streams", "", static_cast<double>(in.streams));
  return w.out;
}

}  // namespace web
