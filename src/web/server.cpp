/*
 * Serves HTTP or HTTPS with a libmicrohttpd daemon and its pool of polling threads. A request is
 * gathered over repeated calls of access into an Exchange, then handed to the Api with a reply
 * callback; the answer is queued at once if it is there, otherwise the connection is suspended
 * until the callback resumes it. Event streams work alike: readStream suspends when it has no
 * text, and a broadcast adds text and resumes. One mutex guards this shared state, so that every
 * suspend is matched by one resume. Stopping first wakes all sleepers, then joins the heartbeat
 * thread, then stops the daemon.
 */
#include "web/server.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <charconv>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <set>
#include <stdexcept>
#include <thread>

namespace web {
namespace {

constexpr std::size_t kMaxStreamBacklog = 256 * 1024;  // a reader this far behind is dropped
constexpr auto kHeartbeat = std::chrono::seconds(15);
constexpr unsigned kStreamIdleSeconds = 60;
constexpr unsigned kPoolThreads = 4;
// Room for a request's headers and the answer's; bodies and answers are held outside it.
constexpr std::size_t kConnectionMemory = 16 * 1024;
// The connections' freed memory goes back to the system once none has been open this
// long: the allocator keeps it otherwise, a burst of clients costing for good.
constexpr auto kIdleBeforeTrim = std::chrono::milliseconds(200);
using SteadyClock = std::chrono::steady_clock;

// The bytes in pending wait for readStream to take them. The suspended flag mirrors the
// connection's state in the daemon and is cleared before each resume, so a connection is resumed
// once per suspension.
struct Stream {
  MHD_Connection* connection = nullptr;
  std::string pending;
  std::function<bool()> allowed;
  bool suspended = false, closed = false;
};

// Shared by the daemon's context pointer, the reply callback and, while suspended, waiting_; it
// lives until the last of them lets go. The started flag keeps the request from being handled
// twice.
struct Exchange {
  Request request;
  MHD_Connection* connection = nullptr;
  bool tooLarge = false, started = false, suspended = false;
  std::optional<Response> answer;
};

std::string addressText(const sockaddr* a) {
  // The "?" stays as the result for a missing address or a family other than IPv4 and IPv6.
  char text[INET6_ADDRSTRLEN] = "?";
  if (!a) return text;
  if (a->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, text, sizeof text);
  else if (a->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr, text, sizeof text);
  return text;
}

// A path from outside as one log line: control bytes (a decoded %0A) never start a
// line of their own.
std::string shown(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

}  // namespace

class Server::State : public std::enable_shared_from_this<Server::State> {
 public:
  State(Site site)
      : site_(site), api_([this, site]() mutable {
          site.streams = [this] { return streamCount(); };
          return site;
        }()) {}

  Site site_;
  Api api_;
  MHD_Daemon* daemon_ = nullptr;
  uint64_t listenTicket_ = 0;  // of the records' listener
  // The constructor hands these to the daemon by pointer, so they must stay unchanged while it
  // runs. A non-empty certificate_ also marks requests as having come over TLS.
  std::string certificate_, key_;

  std::mutex mutex_;  // guards everything below and every Exchange and Stream
  // Turns false once, in stop(). From then on no request or stream may go to sleep, since nothing
  // would wake it.
  bool alive_ = true;
  std::set<std::shared_ptr<Exchange>> waiting_;  // suspended until their answer comes
  std::set<std::shared_ptr<Stream>> streams_;
  std::condition_variable wake_;
  std::thread heartbeat_;
  std::size_t open_ = 0;  // connections
  // The maximum means that no trim is due.
  SteadyClock::time_point trimAt_ = SteadyClock::time_point::max();

  // Takes mutex_ itself, so it must not be called with it held. The Api gets it as site.streams,
  // and access lets go of the mutex before it calls the Api.
  std::size_t streamCount() {
    std::lock_guard<std::mutex> hold(mutex_);
    return streams_.size();
  }

  // Adds text to every stream and wakes the sleeping ones. Holds mutex_.
  void broadcastLocked(const std::string& text) {
    for (const auto& s : streams_) {
      if (s->closed) continue;
      // With 262,000 bytes waiting, 144 more still fit (262,144 in all), while 145 close the
      // stream. The backlog is thrown away then, so the next read reports the end instead of old
      // events.
      if (s->pending.size() + text.size() > kMaxStreamBacklog) {
        s->closed = true;
        s->pending.clear();
      } else {
        s->pending += text;
      }
      // A stream just closed is woken too: readStream has to run once more to report the end.
      if (s->suspended && alive_) {
        s->suspended = false;
        MHD_resume_connection(s->connection);
      }
    }
  }
  // Ends the streams whose readers may no longer read. Holds mutex_.
  void endRefusedLocked() {
    for (const auto& s : streams_) {
      // A stream without a check is left alone. The check runs with mutex_ held, so it must not
      // call anything here that locks it.
      if (s->closed || !s->allowed || s->allowed()) continue;
      s->closed = true;
      s->pending.clear();
      if (s->suspended && alive_) {
        s->suspended = false;
        MHD_resume_connection(s->connection);
      }
    }
  }
  void broadcast(const std::string& text) {
    std::lock_guard<std::mutex> hold(mutex_);
    broadcastLocked(text);
  }

  static void addSafetyHeaders(MHD_Response* r, bool api) {
    MHD_add_response_header(r, "Content-Security-Policy",
                            "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'self'");
    MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(r, "X-Frame-Options", "DENY");
    MHD_add_response_header(r, "Referrer-Policy", "no-referrer");
    if (api) MHD_add_response_header(r, "Cache-Control", "no-store");
  }

  // Turns an answer into a daemon response and queues it. Callers must not hold mutex_, because
  // the stream branch and freeStream both lock it.
  MHD_Result queue(Exchange& ex, const Response& answer) {
    MHD_Response* r = nullptr;
    if (answer.stream) {
      std::lock_guard<std::mutex> hold(mutex_);
      // With 64 streams open the next one gets the 503 below. Testing alive_ under the same lock
      // keeps a stream from being added after stop() has walked the set.
      if (streams_.size() >= kMaxStreams || !alive_) {
        r = nullptr;
      } else {
        auto s = std::make_shared<Stream>();
        s->connection = ex.connection;
        // The body is what the reader gets first. As the stream joins the set under the same lock,
        // later broadcasts line up behind it.
        s->pending = answer.body;
        s->allowed = answer.allowed;
        streams_.insert(s);
        // The length is unknown, so the response runs until readStream reports the end. The heap
        // pair keeps the Stream alive for the daemon, and freeStream deletes it.
        r = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &State::readStream,
                                              new std::pair<State*, std::shared_ptr<Stream>>(this, s),
                                              &State::freeStream);
        // Replaces the daemon's 15 seconds for this connection, which makes the limit four
        // heartbeats long.
        MHD_set_connection_option(ex.connection, MHD_CONNECTION_OPTION_TIMEOUT, kStreamIdleSeconds);
      }
      if (!r) {
        // The nested call runs with mutex_ still held, so this answer must not be a stream itself:
        // that branch would lock the mutex again.
        Response busy;
        busy.status = 503;
        busy.body = "{\"error\":\"túl sok eseményfolyam\"}";
        return queue(ex, busy);
      }
    } else {
      // The copy is needed because the caller's Response is gone before the daemon has sent the
      // bytes.
      r = MHD_create_response_from_buffer(answer.body.size(), const_cast<char*>(answer.body.data()),
                                          MHD_RESPMEM_MUST_COPY);
    }
    if (!answer.contentType.empty()) MHD_add_response_header(r, "Content-Type", answer.contentType.c_str());
    for (const auto& [name, value] : answer.headers) MHD_add_response_header(r, name.c_str(), value.c_str());
    // The rfind from position 0 is a prefix test: "/api/x" matches, "/api" does not.
    addSafetyHeaders(r, ex.request.path.rfind("/api/", 0) == 0 || ex.request.path == "/metrics");
    const MHD_Result queued = MHD_queue_response(ex.connection, static_cast<unsigned>(answer.status), r);
    // Gives up this method's own reference; a queued response is kept by the daemon. If queueing
    // failed, this can run freeStream, which is why the lock above has to have ended by now.
    MHD_destroy_response(r);
    if (site_.log.enabled(service::LogLevel::Debug))
      site_.log.log(service::LogLevel::Debug, "",
                    "http: " + ex.request.method + " " + shown(ex.request.path) + " " + std::to_string(answer.status) +
                        " (" + ex.request.client + ")");
    return queued;
  }

  // Called by the daemon whenever it can send more. The position argument is ignored because sent
  // bytes are cut from pending: with 10,000 bytes waiting and max 4096, three calls give 4096,
  // 4096 and 1808.
  static ssize_t readStream(void* cls, uint64_t, char* buf, size_t max) {
    auto* p = static_cast<std::pair<State*, std::shared_ptr<Stream>>*>(cls);
    State& st = *p->first;
    Stream& s = *p->second;
    std::lock_guard<std::mutex> hold(st.mutex_);
    // The closed flag counts only once pending is empty, so text left by stop() still goes out
    // before the end.
    if (s.pending.empty()) {
      if (s.closed || !st.alive_) return MHD_CONTENT_READER_END_OF_STREAM;
      // Nothing to send: sleep until the next event rather than be asked again at once.
      s.suspended = true;
      // The empty test, the flag and the suspension share one hold of mutex_. A broadcast
      // therefore comes either before the test and fills pending, or after it and finds the flag
      // set; no wake-up is lost.
      MHD_suspend_connection(s.connection);
      return 0;
    }
    const std::size_t n = std::min(max, s.pending.size());
    s.pending.copy(buf, n);
    s.pending.erase(0, n);
    return static_cast<ssize_t>(n);
  }

  // Runs when the daemon drops the response. Until the erase a broadcast may still resume this
  // connection, so it has to happen under mutex_.
  static void freeStream(void* cls) {
    auto* p = static_cast<std::pair<State*, std::shared_ptr<Stream>>*>(cls);
    {
      std::lock_guard<std::mutex> hold(p->first->mutex_);
      p->first->streams_.erase(p->second);
    }
    delete p;
  }

  static MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto& headers = *static_cast<std::map<std::string, std::string>*>(cls);
    std::string name = key ? key : "";
    // Header names have no case in HTTP; lowered, "Content-Length" is found as "content-length". A
    // repeated header keeps its last value.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    headers[name] = value ? value : "";
    return MHD_YES;
  }

  // The daemon calls this several times per request with the same context: first with the headers,
  // then for each piece of the body, then with an upload size of 0. After a suspended connection
  // is resumed it is called once more that way, and the stored answer is found and queued.
  static MHD_Result access(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                           const char* upload, size_t* uploadSize, void** context) {
    State& st = *static_cast<State*>(cls);
    if (!*context) {
      auto ex = std::make_shared<Exchange>();
      ex->connection = connection;
      ex->request.method = method;
      ex->request.path = url;
      ex->request.tls = !st.certificate_.empty();
      MHD_get_connection_values(connection, MHD_HEADER_KIND, &State::collectHeader, &ex->request.headers);
      const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
      ex->request.client = addressText(info ? info->client_addr : nullptr);
      const std::string length = ex->request.header("content-length");
      std::size_t declared = 0;
      const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), declared);
      // A missing header passes, as a chunked body declares no length. "65536" passes, "65537" is
      // too large, and a value that is no number or overflows is refused the same way, before any
      // body is read.
      if (!length.empty() && (ec != std::errc() || declared > kMaxBody)) ex->tooLarge = true;
      *context = new std::shared_ptr<Exchange>(ex);
      if (ex->tooLarge) return st.queue(*ex, tooLargeAnswer());
      return MHD_YES;
    }
    Exchange& ex = **static_cast<std::shared_ptr<Exchange>*>(*context);
    if (*uploadSize) {
      // The declared length may be absent, so the real one is counted too: 65,000 bytes held and
      // 600 more exceed 65,536. Later pieces are still marked as consumed but dropped, and the 413
      // follows at the end of the body.
      if (!ex.tooLarge) {
        if (ex.request.body.size() + *uploadSize > kMaxBody) {
          ex.tooLarge = true;
          ex.request.body.clear();
        } else {
          ex.request.body.append(upload, *uploadSize);
        }
      }
      *uploadSize = 0;
      return MHD_YES;
    }
    if (ex.tooLarge) return st.queue(ex, tooLargeAnswer());
    std::unique_lock<std::mutex> hold(st.mutex_);
    if (ex.answer) {
      // The answer is moved out under the lock and queued after it is released, as queue may lock
      // mutex_ again.
      Response answer = std::move(*ex.answer);
      ex.answer.reset();
      hold.unlock();
      return st.queue(ex, answer);
    }
    if (ex.started) return MHD_YES;
    ex.started = true;
    // The Api may call reply before handle returns, and reply locks mutex_.
    hold.unlock();
    // This copy goes into the callback, so a late answer still has an Exchange to write to after
    // completed has deleted the daemon's pointer.
    auto self = *static_cast<std::shared_ptr<Exchange>*>(*context);
    // A device's worker may answer after the server is gone.
    auto reply = [weak = st.weak_from_this(), self](Response answer) {
      std::shared_ptr<State> state = weak.lock();
      if (!state) return;
      std::lock_guard<std::mutex> lock(state->mutex_);
      self->answer = std::move(answer);
      // If the connection does not sleep yet, storing the answer is enough: access looks for it
      // after handle returns, before it suspends.
      if (self->suspended) {
        self->suspended = false;
        state->waiting_.erase(self);
        if (state->alive_) MHD_resume_connection(self->connection);
      }
    };
    try {
      st.api_.handle(ex.request, reply);
    } catch (const std::exception& e) {
      st.site_.log.log(service::LogLevel::Error, "", std::string("http: ") + e.what());
      // Sent through the same callback, so the check below picks it up like any other answer.
      Response failed;
      failed.status = 500;
      failed.body = "{\"error\":\"belső hiba\"}";
      reply(failed);
    }
    // A worker may have answered since handle returned. The check and the suspension stay under
    // one hold, so an answer cannot slip in between them.
    hold.lock();
    if (ex.answer) {
      Response answer = std::move(*ex.answer);
      ex.answer.reset();
      hold.unlock();
      return st.queue(ex, answer);
    }
    // stop() goes through waiting_ once; an exchange added after that would sleep with nobody left
    // to resume it.
    if (!st.alive_) {
      hold.unlock();
      Response gone;
      gone.status = 503;
      gone.body = "{\"error\":\"a szolgáltatás leáll\"}";
      return st.queue(ex, gone);
    }
    // The device's worker answers later: the connection sleeps until then.
    ex.suspended = true;
    st.waiting_.insert(self);
    MHD_suspend_connection(connection);
    return MHD_YES;
  }

  static Response tooLargeAnswer() {
    Response r;
    r.status = 413;
    r.body = "{\"error\":\"a kérés törzse legfeljebb 64 KB lehet\"}";
    // The 413 can be queued before the body has been read, so the connection is not to carry
    // another request.
    r.headers.emplace_back("Connection", "close");
    return r;
  }

  // %HH escapes decoded, but %00 kept as it is: a path never ends early at a NUL byte.
  static size_t unescape(void*, MHD_Connection*, char* s) {
    auto hex = [](char c) {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    // Decoding in place works because three characters become one, so out cannot overtake in.
    char* out = s;
    for (const char* in = s; *in;) {
      // The tests run left to right, so a "%" or "%4" at the end stops at the NUL and is copied as
      // it is. "%41" gives 4 * 16 + 1 = 65, "A"; "%2541" gives "%41", since output is not decoded
      // again.
      if (in[0] == '%' && hex(in[1]) >= 0 && hex(in[2]) >= 0 && (in[1] != '0' || in[2] != '0')) {
        *out++ = static_cast<char>(hex(in[1]) * 16 + hex(in[2]));
        in += 3;
      } else {
        *out++ = *in++;
      }
    }
    *out = '\0';
    return static_cast<size_t>(out - s);
  }

  static void connectionChanged(void* cls, MHD_Connection*, void**, MHD_ConnectionNotificationCode code) {
    State& st = *static_cast<State*>(cls);
    std::lock_guard<std::mutex> hold(st.mutex_);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      ++st.open_;
      // A new connection calls off a trim that is still due.
      st.trimAt_ = SteadyClock::time_point::max();
    } else if (st.open_ > 0 && --st.open_ == 0) {
      st.trimAt_ = SteadyClock::now() + kIdleBeforeTrim;
      // keepTime may be sleeping towards a later heartbeat and has to work out its wait again.
      st.wake_.notify_all();
    }
  }

  // The heartbeat of every stream (and the end of those no longer allowed), and the trim
  // once the server has gone idle.
  void keepTime() {
    std::unique_lock<std::mutex> hold(mutex_);
    auto beat = SteadyClock::now() + kHeartbeat;
    while (alive_) {
      const auto now = SteadyClock::now();
      if (now >= trimAt_) {
        // Reset before the lock is released, so that one idle period trims once and a time set
        // during the trim is not overwritten. The lock is released so that requests need not wait
        // for the allocator.
        trimAt_ = SteadyClock::time_point::max();
        hold.unlock();
        malloc_trim(0);
        hold.lock();
      } else if (now >= beat) {
        // Goes first, so that streams closed here are skipped by the heartbeat.
        endRefusedLocked();
        // A line starting with a colon is a comment in an event stream: it makes traffic, and
        // readers ignore it.
        broadcastLocked(":\n\n");
        beat = now + kHeartbeat;
      } else {
        // Sleeps to the nearer deadline: with a beat due in 9 s and a trim in 0.2 s it wakes after
        // 0.2 s. An early wake-up does no harm, as the loop tests both times again.
        wake_.wait_until(hold, std::min(beat, trimAt_));
      }
    }
  }

  // Deletes the daemon's reference, not necessarily the Exchange: a reply callback still held by a
  // worker keeps it alive.
  static void completed(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
    delete static_cast<std::shared_ptr<Exchange>*>(*context);
    *context = nullptr;
  }

  static void logError(void* cls, const char* format, va_list ap) {
    // A longer message is cut to 511 bytes.
    char text[512];
    std::vsnprintf(text, sizeof text, format, ap);
    std::string line(text);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    static_cast<State*>(cls)->site_.log.log(service::LogLevel::Debug, "", "http: " + line);
  }
};

// The daemon starts before the listener is registered and the thread is created, so a failed start
// can throw with neither to undo.
Server::Server(const HttpConfig& config, const TlsFiles& tls, Site site) : state_(std::make_shared<State>(site)) {
  State& st = *state_;
  if (config.tls()) {
    st.certificate_ = tls.certificate;
    st.key_ = tls.key;
  }
  sockaddr_storage address{};
  // Without MHD_ALLOW_SUSPEND_RESUME the daemon does not permit the suspensions that waiting
  // answers and streams rely on.
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
  if (config.host.find(':') != std::string::npos) {
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&address);
    a6->sin6_family = AF_INET6;
    a6->sin6_port = htons(static_cast<uint16_t>(config.port));
    inet_pton(AF_INET6, config.host.c_str(), &a6->sin6_addr);
    flags |= MHD_USE_IPv6;
  } else {
    auto* a4 = reinterpret_cast<sockaddr_in*>(&address);
    a4->sin_family = AF_INET;
    a4->sin_port = htons(static_cast<uint16_t>(config.port));
    inet_pton(AF_INET, config.host.c_str(), &a4->sin_addr);
  }
  if (config.tls()) flags |= MHD_USE_TLS;
  std::vector<MHD_OptionItem> options = {
      {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&State::logError), &st},  // first, to catch all
      {MHD_OPTION_SOCK_ADDR, 0, &address},
      {MHD_OPTION_THREAD_POOL_SIZE, kPoolThreads, nullptr},
      {MHD_OPTION_CONNECTION_LIMIT, kMaxConnections, nullptr},
      {MHD_OPTION_PER_IP_CONNECTION_LIMIT, kMaxPerAddress, nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, nullptr},
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory, nullptr},
      {MHD_OPTION_STRICT_FOR_CLIENT, 1, nullptr},
      {MHD_OPTION_UNESCAPE_CALLBACK, reinterpret_cast<intptr_t>(&State::unescape), nullptr},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&State::completed), nullptr},
      {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&State::connectionChanged), &st},
  };
  if (config.tls()) {
    options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, st.certificate_.data()});
    options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, st.key_.data()});
  }
  // Ends the array; the MHD_OPTION_END in the call below ends the argument list.
  options.push_back({MHD_OPTION_END, 0, nullptr});
  st.daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, &State::access, &st, MHD_OPTION_ARRAY, options.data(),
                                MHD_OPTION_END);
  if (!st.daemon_)
    throw std::runtime_error(
        "nem sikerült figyelni itt: " + config.listen +
        (config.tls() ? " (foglalt a cím, vagy a tanúsítvány vagy a kulcs hibás)" : " (foglalt a cím?)"));
  // The weak pointer lets an event that arrives during destruction find nothing and return. A null
  // snapshot means that the device was removed.
  st.listenTicket_ = site.records.listen(
      [weak = std::weak_ptr<State>(state_)](const std::string& id, const service::DeviceSnapshot* s) {
        if (auto state = weak.lock()) state->broadcast(s ? Api::stateEvent(*s) : Api::removedEvent(id));
      });
  // The thread holds a plain reference, so stop() must join it before the state goes.
  st.heartbeat_ = std::thread([&st] { st.keepTime(); });
}

Server::~Server() { stop(); }

int Server::port() const {
  const MHD_DaemonInfo* info =
      state_->daemon_ ? MHD_get_daemon_info(state_->daemon_, MHD_DAEMON_INFO_BIND_PORT) : nullptr;
  return info ? info->port : 0;
}

// Safe to repeat: the destructor calls it again after an explicit stop, and the null daemon_ ends
// that call at once.
void Server::stop() {
  State& st = *state_;
  if (!st.daemon_) return;
  // Done before mutex_ is taken, because the listener's broadcast locks it.
  st.site_.records.unlisten(st.listenTicket_);
  {
    std::lock_guard<std::mutex> hold(st.mutex_);
    st.alive_ = false;
    for (const auto& ex : st.waiting_) {
      ex->answer =
          Response{503, "application/json; charset=utf-8", "{\"error\":\"a szolgáltatás leáll\"}", {}, false, {}};
      ex->suspended = false;
      // libmicrohttpd wants every suspended connection resumed before the daemon is stopped. Once
      // awake, access finds the 503 stored above.
      MHD_resume_connection(ex->connection);
    }
    st.waiting_.clear();
    for (const auto& s : st.streams_) {
      s->closed = true;
      if (s->suspended) {
        s->suspended = false;
        MHD_resume_connection(s->connection);
      }
    }
  }
  st.wake_.notify_all();
  // The heartbeat resumes connections, so it has to be finished before the daemon goes.
  if (st.heartbeat_.joinable()) st.heartbeat_.join();
  // Ending the connections runs completed, connectionChanged and freeStream; the last two lock
  // mutex_, so it must not be held here.
  MHD_stop_daemon(st.daemon_);
  st.daemon_ = nullptr;
  // Wiped last, as the daemon was given a pointer to these bytes.
  if (!st.key_.empty()) explicit_bzero(st.key_.data(), st.key_.size());
}

}  // namespace web
