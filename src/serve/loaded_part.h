// A part of the service that lives in a module of its own, loaded the first time the
// configuration has the part's table: a service without [mqtt] loads nothing of MQTT
// or TLS. Until then it accepts a file without the table and adds nothing.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/daemon/module.h"
#include "service/device_state.h"
#include "service/part.h"

namespace serve {

class LoadedPart final : public service::Part {
 public:
  // The part of table `tableName`, made by the function `entry` of the module at path.
  LoadedPart(std::string tableName, std::string path, std::string entry);
  ~LoadedPart() override;
  LoadedPart(const LoadedPart&) = delete;
  LoadedPart& operator=(const LoadedPart&) = delete;

  std::string_view tableName() const override { return name_; }
  // Loads the module when the table first appears; a module that cannot be loaded is a
  // fault of the file.
  std::string check(const service::PartTable& table) override;
  service::StateObserver* observer() override { return &relay_; }
  void apply(service::Service& service) override;
  std::string status() const override;
  void stop() override;

 private:
  // Passes the devices' states on to the loaded part, and keeps each device's newest
  // so that a part loaded at a reload learns them all at once.
  class Relay final : public service::StateObserver {
   public:
    void deviceUpdated(const service::DeviceSnapshot& snapshot, bool changed) override;
    void deviceRemoved(const std::string& id) override;
    void attach(service::StateObserver* target);

   private:
    std::mutex mutex_;
    std::map<std::string, service::DeviceSnapshot> newest_;
    service::StateObserver* target_ = nullptr;
  };

  std::string name_, path_, entry_;
  Relay relay_;
  std::unique_ptr<platform::Module> module_;
  std::unique_ptr<service::Part> part_;
};

}  // namespace serve
