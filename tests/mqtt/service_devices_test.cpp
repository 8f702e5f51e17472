#include "mqtt/service_devices.h"

#include <gtest/gtest.h>

namespace {

using service::DeviceStatus;

// Online while the device answers: offline after two failed polls, or at once when its
// port fails, and before it was ever read.
TEST(ServiceDevices, OnlineWhileTheDeviceAnswers) {
  struct Case {
    DeviceStatus status;
    int failedPolls;
    bool everRead;
    bool online;
  };
  const Case cases[] = {
      {DeviceStatus::Unknown, 0, false, false},  {DeviceStatus::Ok, 0, true, true},
      {DeviceStatus::Silent, 1, true, true},     {DeviceStatus::Silent, 2, true, false},
      {DeviceStatus::BadReply, 1, true, true},   {DeviceStatus::BadReply, 2, true, false},
      {DeviceStatus::Busy, 1, true, true},       {DeviceStatus::Busy, 3, true, false},
      {DeviceStatus::PortError, 1, true, false}, {DeviceStatus::Silent, 1, false, false},
  };
  for (const Case& c : cases) {
    service::DeviceSnapshot s;
    s.id = "kazan";
    s.status = c.status;
    s.failedPolls = c.failedPolls;
    if (c.everRead) s.values = service::DeviceValues{};
    const mqtt::DeviceView v = mqtt::viewOf(s);
    EXPECT_EQ(v.answering, c.online) << service::statusName(c.status) << " " << c.failedPolls;
    EXPECT_EQ(v.state["status"], service::statusName(c.status));
    EXPECT_EQ(v.settings.has_value(), c.everRead);
  }
}

}  // namespace
