// The MQTT bridge as a module of the service program (lumvera-mqtt.so beside it): it is
// loaded, with libmosquitto and TLS, only when the configuration has an [mqtt] table.
#include "mqtt/bridge_part.h"

extern "C" __attribute__((visibility("default"))) service::Part* lumvera_make_part() { return new mqtt::BridgePart; }
