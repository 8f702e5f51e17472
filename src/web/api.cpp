/*
 * Takes each request through a fixed series of gates and then to its endpoint. Page files, the API
 * description and login are served before authentication; the rest needs a known caller, and a
 * change must also pass the origin check. Device changes further need the admin role and are
 * handed to the service, whose callback sends the answer later; other requests are answered before
 * handle() returns. The accounts, throttle, records and service are shared through site_, and the
 * device list is cached under its own mutex.
 */
#include "web/api.h"

#include <cstring>

#include <nlohmann/json.hpp>

#include "report/readings.h"
#include "service/command_body.h"
#include "service/part_status.h"
#include "service/state_json.h"
#include "web/embedded.h"
#include "web/metrics.h"

namespace web {
namespace {

using json = nlohmann::ordered_json;

constexpr std::string_view kApi = "/api/v1";

// Texts from outside (a device id in the path, a user name) need not be UTF-8: such
// bytes are shown replaced, never a reason to fail.
std::string text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

Response jsonResponse(int status, const json& body) {
  Response r;
  r.status = status;
  r.body = text(body);
  return r;
}

Response problem(int status, const std::string& message) { return jsonResponse(status, json{{"error", message}}); }

// HTTP requires a 405 answer to list the permitted methods in Allow.
Response methodNotAllowed(const char* allow) {
  Response r = problem(405, "ez a módszer itt nem használható");
  r.headers.emplace_back("Allow", allow);
  return r;
}

// Matches by ending. Everything unlisted is sent as JSON, which suits /openapi.json; a new kind of
// page file needs its own line here.
const char* contentTypeOf(std::string_view path) {
  auto ends = [&](std::string_view tail) {
    return path.size() >= tail.size() && path.substr(path.size() - tail.size()) == tail;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".svg")) return "image/svg+xml";
  return "application/json; charset=utf-8";
}

const EmbeddedFile* embedded(std::string_view path) {
  for (const EmbeddedFile& f : embeddedFiles())
    if (f.path == path) return &f;
  return nullptr;
}

// With no-cache a browser may store the file but must ask the server before using it again, so a
// changed page is noticed.
Response fileResponse(const EmbeddedFile& f) {
  Response r;
  r.contentType = contentTypeOf(f.path);
  r.body = std::string(f.bytes);
  r.headers.emplace_back("Cache-Control", "no-cache");
  return r;
}

// The value of one cookie of a Cookie header.
std::string cookieValue(const std::string& header, std::string_view name) {
  // Takes one "name=value" part per round. From "a=1; b=2" the first round cuts "a=1" and its
  // semicolon, and the next trims the space before "b=2". The first match wins, and a missing
  // cookie gives the same empty text as an empty one.
  std::string_view rest = header;
  while (!rest.empty()) {
    const auto semi = rest.find(';');
    std::string_view part = rest.substr(0, semi);
    rest.remove_prefix(semi == std::string_view::npos ? rest.size() : semi + 1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    const auto eq = part.find('=');
    if (eq != std::string_view::npos && part.substr(0, eq) == name) return std::string(part.substr(eq + 1));
  }
  return {};
}

// A change from a browser must come from the page itself: the browser names the page's
// origin (Origin) or says that it is the same (Sec-Fetch-Site). A browser also keeps a
// password given for HTTP Basic and sends it from any site, so only a request that says
// neither (a program's) goes without; one by cookie is a browser's and must say.
bool fromOwnOrigin(const Request& r, bool byCookie) {
  const std::string origin = r.header("origin");
  const std::string host = r.header("host");
  if (!origin.empty()) return !host.empty() && origin == (r.tls ? "https://" : "http://") + host;
  const std::string site = r.header("sec-fetch-site");
  // Reached only without an Origin. With both headers absent, a Basic caller passes and a cookie
  // caller does not.
  return site.empty() ? !byCookie : site == "same-origin";
}

bool reading(const Request& r) { return r.method == "GET" || r.method == "HEAD"; }

// A maxAge of 0 makes the browser delete the cookie, which is how logout uses it. HttpOnly keeps
// the token from page scripts; Secure is added only under TLS, since browsers generally refuse
// such a cookie over plain HTTP.
std::string cookieHeader(const std::string& value, bool tls, long maxAge) {
  return std::string(Api::kCookie) + "=" + value + "; Path=/; Max-Age=" + std::to_string(maxAge) +
         "; HttpOnly; SameSite=Strict" + (tls ? "; Secure" : "");
}

// The zone editor's verdict on a change, against what the device holds now; nothing
// is sent to the device.
Response verdict(const Request& r, const service::DeviceSnapshot& s) {
  // Only a body that can't be parsed is a 400. A well-formed change that the rules refuse is still
  // a successful check, so it comes back as 200 with "ok" false.
  service::ParsedChange parsed = service::parseSettingsBody(r.body);
  if (!parsed.change) return problem(400, parsed.error);
  if (!s.values)
    return jsonResponse(200, json{{"ok", false}, {"error", "a mikrogép még nincs kiolvasva"}, {"settings", nullptr}});
  service::CheckedSettings checked = service::checkChange(*parsed.change, s.values->settings);
  if (!checked.settings) return jsonResponse(200, json{{"ok", false}, {"error", checked.error}, {"settings", nullptr}});
  return jsonResponse(
      200,
      json{{"ok", true}, {"error", nullptr}, {"settings", report::settingsObject(*checked.settings, std::nullopt)}});
}

}  // namespace

// The ordered JSON type keeps "id" and "name" first. A state key with one of these names would
// overwrite the value set here.
nlohmann::ordered_json deviceObject(const service::DeviceSnapshot& s) {
  json o = {{"id", s.id}, {"name", s.name}};
  const json state = service::stateObject(s);
  for (const auto& [key, value] : state.items()) o[key] = value;
  return o;
}

// The compact dump has no line breaks, so the object fits on one "data:" line; the blank line ends
// the event.
std::string Api::stateEvent(const service::DeviceSnapshot& s) {
  return "event: state\ndata: " + text(deviceObject(s)) + "\n\n";
}

std::string Api::removedEvent(const std::string& id) {
  return "event: removed\ndata: " + text(json{{"id", id}}) + "\n\n";
}

// Fills `refusal` only when it returns true. The longer lock counts: 4 seconds on the user and 16
// on the address give a Retry-After of 16.
bool Api::throttled(const Request& r, const std::string& user, Response& refusal) {
  const auto now = Clock::now();
  const auto wait =
      std::max(site_.throttle.lockedFor("user:" + user, now), site_.throttle.lockedFor("addr:" + r.client, now));
  if (wait.count() == 0) return false;
  refusal =
      problem(429, "túl sok sikertelen belépés: próbálja újra " + std::to_string(wait.count()) + " másodperc múlva");
  refusal.headers.emplace_back("Retry-After", std::to_string(wait.count()));
  return true;
}

// Failures are counted per user and per address, so trying many names from one address is slowed
// as well as trying one name from many. A success clears both counts.
void Api::loggedIn(const Request& r, const std::string& user, bool ok) {
  if (ok) {
    site_.throttle.succeeded("user:" + user);
    site_.throttle.succeeded("addr:" + r.client);
    return;
  }
  const auto now = Clock::now();
  site_.throttle.failed("user:" + user, now);
  site_.throttle.failed("addr:" + r.client, now);
  site_.log.log(service::LogLevel::Warning, "",
                "http: sikertelen belépés: " + text(json(user)) + " (" + r.client + ")");
}

// An Authorization header takes precedence: if it fails, the cookie isn't tried. When nothing is
// returned, `refusal` holds the answer to send.
std::optional<Api::Caller> Api::authenticate(const Request& r, Response& refusal) {
  const std::string authorization = r.header("authorization");
  if (!authorization.empty()) {
    std::optional<BasicCredentials> c = basicCredentials(authorization);
    // No further branch is needed for a locked caller: throttled() has then already put its 429
    // into `refusal`.
    if (!c) {
      refusal = problem(401, "HTTP Basic azonosítás kell");
    } else if (!throttled(r, c->user, refusal)) {
      std::optional<Identity> who = site_.accounts.check(c->user, c->password);
      // Wipes the decoded password before any return; explicit_bzero isn't optimised away as a
      // plain memset could be.
      explicit_bzero(c->password.data(), c->password.size());
      loggedIn(r, c->user, who.has_value());
      if (who) return Caller{*who, false};
      refusal = problem(401, "hibás felhasználónév vagy jelszó");
    }
  } else if (std::string token = cookieValue(r.header("cookie"), kCookie); !token.empty()) {
    if (std::optional<Identity> who = site_.accounts.session(token, Clock::now())) return Caller{*who, true};
    refusal = problem(401, "a munkamenet lejárt: lépjen be újra");
  } else {
    refusal = problem(401, "belépés szükséges");
  }
  // A browser asks for a password itself only where a person navigated; the page's own
  // requests get the plain 401 and show their login form.
  const std::string mode = r.header("sec-fetch-mode");
  // A 429 gets no challenge, as asking for the password again wouldn't help. Programs usually send
  // no Sec-Fetch-Mode and so do get it.
  if (refusal.status == 401 && (mode.empty() || mode == "navigate"))
    refusal.headers.emplace_back("WWW-Authenticate", "Basic realm=\"lumvera\", charset=\"UTF-8\"");
  return std::nullopt;
}

void Api::login(const Request& r, const Reply& reply) {
  if (!fromOwnOrigin(r, false)) return reply(problem(403, "más oldalról érkező kérés"));
  // With exceptions turned off, bad JSON gives a discarded value, which the next test turns into a
  // 400.
  json body = json::parse(r.body, nullptr, false);
  if (body.is_discarded() || !body.is_object() || !body.contains("user") || !body.contains("password") ||
      !body["user"].is_string() || !body["password"].is_string())
    return reply(problem(400, "{\"user\": \"...\", \"password\": \"...\"} kell"));
  const std::string user = body["user"].get<std::string>();
  std::string password = body["password"].get<std::string>();
  body.clear();
  Response refusal;
  // Tested before the password, so an attempt during a lock costs no hashing and isn't counted as
  // a further failure.
  if (throttled(r, user, refusal)) return reply(refusal);
  std::optional<Identity> who = site_.accounts.check(user, password);
  explicit_bzero(password.data(), password.size());
  loggedIn(r, user, who.has_value());
  if (!who) return reply(problem(401, "hibás felhasználónév vagy jelszó"));
  const std::string token = site_.accounts.openSession(*who, Clock::now());
  Response ok = jsonResponse(200, json{{"user", who->user}, {"role", roleName(who->role)}});
  // The cookie gets the same lifetime as the session on the server, so the two run out together.
  ok.headers.emplace_back("Set-Cookie",
                          cookieHeader(token, r.tls, std::chrono::seconds(Accounts::kSessionLife).count()));
  site_.log.log(service::LogLevel::Info, "", "http: belépett: " + text(json(who->user)) + " (" + r.client + ")");
  reply(ok);
}

// `what` is "set", "clock" or "refresh"; handle() lets no other value through. It also names the
// command in the answer, except that "clock" is reported as "clock/set".
void Api::command(const Request& r, const std::string& id, const std::string& what, const Reply& reply) {
  service::DeviceCommand c;
  std::string name = what;
  if (what == "set") {
    c.kind = service::DeviceCommand::Kind::SetSettings;
    service::ParsedChange parsed = service::parseSettingsBody(r.body);
    if (!parsed.change) return reply(problem(400, parsed.error));
    c.change = *parsed.change;
    // The editor's verdict on what the device holds now, before anything is sent.
    if (std::optional<service::DeviceSnapshot> s = site_.service.snapshot(id); s && s->values) {
      // Skipped while the device has not been read, as there is nothing to check against. A 422
      // from here means that nothing was submitted.
      service::CheckedSettings checked = service::checkChange(c.change, s->values->settings);
      if (!checked.settings)
        return reply(
            jsonResponse(422, json{{"command", name}, {"ok", false}, {"error", checked.error}, {"settings", nullptr}}));
    }
  } else if (what == "clock") {
    c.kind = service::DeviceCommand::Kind::SetClock;
    name = "clock/set";
  } else {
    c.kind = service::DeviceCommand::Kind::ReadNow;
  }
  service::Service& svc = site_.service;
  // The callback can run after handle() has returned, so it owns copies of the reply, name and id
  // and keeps nothing of the request. The service is held by reference and must outlive its
  // pending commands.
  const bool taken = svc.submit(id, c, [reply, name, id, &svc](const service::CommandResult& result) {
    int status = 200;
    if (!result.ok) {
      // The device's state after the failure picks the status: still Ok gives 422, as the command
      // itself failed; any other state, or a device gone meanwhile, gives 503.
      std::optional<service::DeviceSnapshot> after = svc.snapshot(id);
      status = after && after->status == service::DeviceStatus::Ok ? 422 : 503;
    }
    reply(jsonResponse(
        status,
        json{{"command", name},
             {"ok", result.ok},
             {"error", result.ok ? json(nullptr) : json(result.error)},
             {"settings", result.settings ? report::settingsObject(*result.settings, std::nullopt) : json(nullptr)}}));
  });
  // Each request gets one answer, so this relies on submit() not calling the callback when it
  // returns false.
  if (!taken) reply(problem(404, "nincs ilyen mikrogép: " + id));
}

// The lock is held while the list is built, so callers arriving together wait for one build
// instead of each making their own.
std::string Api::deviceList() {
  std::lock_guard<std::mutex> hold(listMutex_);
  // Read before the snapshots: a change while they are taken makes the next call anew.
  const uint64_t version = site_.records.version();
  // listVersion_ starts empty, so the first call builds. If version 7 is read and a change makes
  // it 8 during the build, the list is kept as 7 and the next call builds again.
  if (listVersion_ != version) {
    json list = json::array();
    for (const service::DeviceSnapshot& d : site_.service.snapshots()) list.push_back(deviceObject(d));
    list_ = text(list);
    listVersion_ = version;
  }
  return list_;
}

// The order of the tests matters: each relies on the returns before it, for instance to know which
// methods are still possible.
void Api::handle(const Request& r, const Reply& reply) {
  const std::string& path = r.path;
  // The page's files: exact names only, so no path reaches anything else.
  if (path.rfind(kApi, 0) != 0 && path != "/metrics") {
    const EmbeddedFile* f = embedded(path == "/" ? "/index.html" : path);
    // The API description is embedded with the page's files but is reachable only under the API
    // prefix.
    if (!f || path == "/openapi.json") return reply(problem(404, "nincs ilyen oldal"));
    if (!reading(r)) return reply(methodNotAllowed("GET, HEAD"));
    return reply(fileResponse(*f));
  }
  // Both "/metrics" and "/api/v1/metrics" give "/metrics" here and reach the same endpoint. A path
  // such as "/api/v1x" also gets this far, but its rest "x" matches nothing and ends in the last
  // 404.
  const std::string rest = path == "/metrics" ? path : path.substr(kApi.size());
  if (rest == "/openapi.json") {
    if (!reading(r)) return reply(methodNotAllowed("GET, HEAD"));
    // The pointer is used directly, so the embedded table has to contain this file.
    return reply(fileResponse(*embedded("/openapi.json")));
  }
  if (rest == "/session") {
    // Login comes before authenticate(), because its caller has no session yet.
    if (r.method == "POST") return login(r, reply);
    if (!reading(r) && r.method != "DELETE") return reply(methodNotAllowed("GET, POST, DELETE"));
  }

  // Everything else is for a known caller.
  Response refusal;
  // A GET of /session with an expired cookie is answered with nulls below, while wrong Basic
  // credentials keep their refusal.
  std::optional<Caller> caller = authenticate(r, refusal);
  // The page asks who it is before it shows anything: "nobody" is an answer, not a fault.
  if (!caller && rest == "/session" && reading(r) && r.header("authorization").empty())
    return reply(jsonResponse(200, json{{"user", nullptr}, {"role", nullptr}}));
  if (!caller) return reply(refusal);
  const bool change = !reading(r);
  // Covers every method but GET and HEAD, before the path is looked at, so a new changing endpoint
  // is protected without a test of its own.
  if (change && !fromOwnOrigin(r, caller->byCookie)) return reply(problem(403, "más oldalról érkező kérés"));

  if (rest == "/session") {
    if (reading(r))
      return reply(jsonResponse(200, json{{"user", caller->who.user}, {"role", roleName(caller->who.role)}}));
    // Only DELETE is left here. A Basic caller without a cookie passes an empty token, which
    // closes nothing.
    site_.accounts.closeSession(cookieValue(r.header("cookie"), kCookie));
    Response gone;
    gone.status = 204;
    // A 204 has no body, so it names no content type.
    gone.contentType.clear();
    gone.headers.emplace_back("Set-Cookie", cookieHeader("", r.tls, 0));
    return reply(gone);
  }
  if (rest == "/metrics") {
    if (!reading(r)) return reply(methodNotAllowed("GET, HEAD"));
    // `streams` is optional; without it the metrics report 0 open streams.
    MetricsInput in{site_.service.snapshots(), site_.records.counts(),
                    site_.service.partStatus().read(service::kBrokerConnected), site_.accounts.sessionCount(),
                    site_.streams ? site_.streams() : 0};
    Response m;
    m.contentType = "text/plain; version=0.0.4; charset=utf-8";
    m.body = metricsText(in);
    return reply(m);
  }
  if (rest == "/events") {
    if (!reading(r)) return reply(methodNotAllowed("GET, HEAD"));
    Response s;
    s.stream = true;
    s.contentType = "text/event-stream; charset=utf-8";
    // Asks a reverse proxy that knows this header not to buffer, or events would arrive late and
    // in batches.
    s.headers.emplace_back("X-Accel-Buffering", "no");
    // The event stream format reads this as a reconnect delay of 3000 ms.
    s.body = "retry: 3000\n\n";
    // The stream lasts while what opened it does: the session, or the user's password.
    Accounts& accounts = site_.accounts;
    // `allowed` is called after this request is over, so it captures copies of the token, or the
    // user and hash. Only the accounts are held by reference.
    if (caller->byCookie)
      s.allowed = [&accounts, token = cookieValue(r.header("cookie"), kCookie)] {
        return accounts.session(token, Clock::now()).has_value();
      };
    else
      s.allowed = [&accounts, user = caller->who.user, hash = accounts.hashOf(caller->who.user)] {
        // A changed password gives another hash and a removed user an empty one; both end the
        // stream. The emptiness test covers a user removed just before the stream opened, when two
        // empty hashes would match.
        return !hash.empty() && accounts.hashOf(user) == hash;
      };
    // The current state of all devices goes first, so a client that reconnects needs no separate
    // request to catch up.
    for (const service::DeviceSnapshot& d : site_.service.snapshots()) s.body += stateEvent(d);
    return reply(s);
  }
  if (rest == "/devices") {
    if (!reading(r)) return reply(methodNotAllowed("GET, HEAD"));
    Response list;
    list.body = deviceList();
    return reply(list);
  }
  constexpr std::string_view kDevices = "/devices/";
  if (rest.rfind(kDevices, 0) == 0) {
    // "k1/clock" splits into id "k1" and tail "clock". "k1/" leaves an empty tail and means the
    // device itself; "k1/clock/x" has the tail "clock/x" and is refused.
    std::string id = rest.substr(kDevices.size());
    std::string tail;
    if (const auto slash = id.find('/'); slash != std::string::npos) {
      tail = id.substr(slash + 1);
      id.resize(slash);
    }
    std::optional<service::DeviceSnapshot> s = site_.service.snapshot(id);
    if (!s || (!tail.empty() && tail != "clock" && tail != "refresh" && tail != "clock-offsets" && tail != "check"))
      return reply(problem(404, "nincs ilyen mikrogép: " + id));
    if (tail.empty()) {
      if (reading(r)) return reply(jsonResponse(200, deviceObject(*s)));
      // A PATCH isn't answered here: it falls through to the role test below and becomes the "set"
      // command.
      if (r.method != "PATCH") return reply(methodNotAllowed("GET, HEAD, PATCH"));
    } else if (tail == "clock-offsets") {
      if (!reading(r)) return reply(methodNotAllowed("GET, HEAD"));
      json points = json::array();
      // Microseconds become seconds with a fraction: 1500000 is sent as 1.5.
      for (const OffsetPoint& p : site_.records.offsets(id))
        points.push_back(json{{"at", static_cast<double>(p.atUs) / 1e6}, {"low", p.low}, {"high", p.high}});
      return reply(jsonResponse(200, json{{"id", id}, {"points", points}}));
    } else if (r.method != "POST") {
      return reply(methodNotAllowed("POST"));
    } else if (tail == "check") {
      // Answered before the role test, so a viewer may try out a change without being able to send
      // it.
      return reply(verdict(r, *s));
    }
    // Only PATCH, clock and refresh get here. Refresh needs the admin role too, since it makes the
    // service talk to the device.
    if (caller->who.role != Role::Admin) return reply(problem(403, "ehhez admin szerep kell"));
    // Logged before the command runs, so attempts that fail later are recorded as well.
    site_.log.log(service::LogLevel::Info, id,
                  "http: " + r.method + " " + path + " (" + caller->who.user + ", " + r.client + ")");
    return command(r, id, tail.empty() ? "set" : tail, reply);
  }
  reply(problem(404, "nincs ilyen erőforrás"));
}

}  // namespace web
