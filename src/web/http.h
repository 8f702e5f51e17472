// One HTTP request and its response as the API sees them, apart from the server.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace web {

struct Request {
  std::string method;                          // "GET", "PATCH", ...
  std::string path;                            // decoded, without the query
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string client;  // the peer's address
  bool tls = false;

  std::string header(const std::string& lowerName) const {
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct Response {
  int status = 200;
  std::string contentType = "application/json; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  bool stream = false;  // an event stream: body is its start, the device events follow
  // For a stream: whether its reader may still read (its session, its password). It
  // ends once this says no.
  std::function<bool()> allowed;
};

}  // namespace web
