/*
 * Reads, checks and builds the JSON lines spoken between an agent and the bridge. The reader cuts
 * a socket's bytes into lines under a size limit and an optional deadline. A hello line is checked
 * for its token and protocol, later lines are parsed into requests, and outcomes are turned back
 * into response objects. A request refused after its id was read carries that id inside the error,
 * so the answer can still be matched to it.
 */
#include "vexlo/agent_bridge/line_protocol.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace vexlo::agent_bridge {
namespace {

constexpr std::size_t kMaxNesting = 127;  // the request object is the first level

Error refusal(json::Value id, Error error) {
  error.detail = ErrorDetail::of(RefusedRequestId{std::move(id)});
  return error;
}

Error refusal(json::Value id, std::string message) { return refusal(std::move(id), bad_request_error(std::move(message))); }

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Absent or null means no limit was given. Fractions are cut down, so 1.9 gives 1 and 0.5 gives 0,
// while -1 and -0.5 are refused. Values are not held to the relay's range here;
// effective_relay_timeout does that later.
Result<std::optional<std::uint64_t>> read_timeout(const json::Value& request) {
  auto it = request.find("timeoutMs");
  if (it == request.end() || it->is_null()) return std::optional<std::uint64_t>{};
  if (it->is_number_unsigned()) return std::optional<std::uint64_t>(it->get<std::uint64_t>());
  if (it->is_number_float()) {
    const double d = it->get<double>();
    // Tested before the sign so that -0.0 is taken as zero.
    if (d == 0) return std::optional<std::uint64_t>(0);
    if (d > 0 && std::isfinite(d)) {
      // 2^64 is the first double past the largest value.
      if (d >= 18446744073709551616.0) return std::optional<std::uint64_t>(std::numeric_limits<std::uint64_t>::max());
      return std::optional<std::uint64_t>(static_cast<std::uint64_t>(d));
    }
  }
  return bad_request_error("timeoutMs must be a non-negative number");
}

}  // namespace

// Wants at least two dot-separated segments of ASCII letters, each starting in lower case.
// "reels.exportMoments" passes; "export" has one segment, "a..b" and "a." contain an empty one,
// and "Media.import" starts with a capital.
bool valid_bridge_method_name(std::string_view name) {
  std::size_t segments = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = name.find('.', start);
    const std::string_view segment = name.substr(start, dot == std::string_view::npos ? name.npos : dot - start);
    if (segment.empty() || !(segment[0] >= 'a' && segment[0] <= 'z')) return false;
    for (char c : segment)
      if (!ascii_letter(c)) return false;
    ++segments;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return segments >= 2;
}

// Null when the error carries no id, which is also what a refusal made before the id was known
// gives.
json::Value refused_request_id(const Error& refusal) {
  const auto* refused = detail_of<RefusedRequestId>(refusal);
  return refused ? refused->id : json::Value();
}

Result<BridgeRequest> parse_bridge_request(std::string_view line) {
  json::ParseOptions options;
  options.max_depth = kMaxNesting;
  auto parsed = json::parse_value(line, options);
  if (!parsed.ok()) return refusal(nullptr, "Request is not valid JSON");
  json::Value& request = *parsed;
  if (!request.is_object()) return refusal(nullptr, "Request must be a JSON object");
  // The id is settled before the other fields, so that each later refusal can name it; the ones up
  // to here answer with null.
  auto id = request.find("id");
  if (id == request.end() || !(id->is_string() || id->is_number()))
    return refusal(nullptr, "Request id must be a string or number");
  BridgeRequest out;
  out.id = *id;
  auto method = request.find("method");
  if (method == request.end() || !method->is_string()) return refusal(out.id, "Request method must be a string");
  out.method = method->get<std::string>();
  if (!valid_bridge_method_name(out.method)) return refusal(out.id, "Invalid method name");
  auto params = request.find("params");
  if (params == request.end() || params->is_null()) out.params = json::Value::object();
  else if (params->is_object()) out.params = std::move(*params);
  else return refusal(out.id, "Request params must be an object");
  auto timeout = read_timeout(request);
  if (!timeout.ok()) return refusal(out.id, std::move(timeout).error());
  out.timeout_ms = *timeout;
  return out;
}

// Tokens of equal length are compared over their full length, with differences gathered instead of
// stopping at the first, so the time taken does not show how many leading bytes matched. The
// volatile keeps the compiler from cutting the loop short.
bool bridge_tokens_equal(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i)
    difference = difference | static_cast<unsigned char>(given[i] ^ expected[i]);
  return difference == 0;
}

// Returns nullopt when the hello is accepted. The token is judged before the protocol, so a caller
// without the right token learns nothing about which protocol is supported.
std::optional<Error> check_bridge_hello(std::string_view line, std::string_view token) {
  const Error unauthorized = agent_bridge_error("UNAUTHORIZED", "Invalid bridge hello or token");
  // The hello is read as strictly as every later line: deeper nesting is not JSON.
  json::ParseOptions options;
  options.max_depth = kMaxNesting;
  auto parsed = json::parse_value(line, options);
  if (!parsed.ok()) return unauthorized;
  const json::Value& hello = *parsed;
  if (!hello.is_object()) return unauthorized;
  auto type = hello.find("type");
  if (type == hello.end() || !type->is_string() || type->get_ref<const std::string&>() != "hello") return unauthorized;
  std::string given;
  if (auto t = hello.find("token"); t != hello.end() && t->is_string()) given = t->get<std::string>();
  if (!bridge_tokens_equal(given, token)) return unauthorized;
  auto protocol = hello.find("protocol");
  // Only an unsigned integer will do; a number written with a fraction, such as 1.0, is refused.
  if (protocol == hello.end() || !protocol->is_number_unsigned() || protocol->get<std::uint64_t>() != kBridgeProtocol)
    return bad_request_error("Unsupported bridge protocol");
  return std::nullopt;
}

json::Value hello_acceptance_line(std::string_view app_version) {
  return json::Value{{"app", {{"name", "Vexlo"}, {"version", std::string(app_version)}}},
                     {"ok", true},
                     {"protocol", kBridgeProtocol},
                     {"type", "hello"}};
}

json::Value hello_failure_line(const Error& error) {
  return json::Value{
      {"error", {{"code", error.code}, {"message", error.message}}}, {"ok", false}, {"type", "hello"}};
}

json::Value bridge_response(const json::Value& id, const Result<json::Value>& outcome) {
  json::Value out = json::Value::object();
  out["id"] = id;
  if (outcome.ok()) {
    out["ok"] = true;
    out["result"] = *outcome;
  } else {
    out["ok"] = false;
    out["error"] = json::Value{{"code", outcome.error().code}, {"message", outcome.error().message}};
  }
  return out;
}

// True with an empty buffer means the peer closed the stream; false leaves the cause in errno. The
// time left is worked out anew on each round, so interruptions and slow, piecemeal senders cannot
// stretch the deadline.
bool BridgeLineReader::refill() {
  while (true) {
    if (deadline_) {
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(*deadline_ -
                                                                             std::chrono::steady_clock::now());
      // Must come before the option is set: a zero timeval tells the socket to wait without limit.
      if (left.count() <= 0) {
        errno = ETIMEDOUT;
        return false;
      }
      timeval tv{};
      // 1500000 microseconds left become 1 second and 500000 microseconds.
      tv.tv_sec = static_cast<time_t>(left.count() / 1000000);
      tv.tv_usec = static_cast<suseconds_t>(left.count() % 1000000);
      if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return false;
    }
    const ssize_t n = ::recv(fd_, buffer_, sizeof buffer_, 0);
    if (n >= 0) {
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
      return true;
    }
    if (errno == EINTR) continue;
    // A time-out of the read itself goes round once more and meets the deadline.
    if (deadline_ && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return false;
  }
}

// Returns one line without its ending; bytes after the feed stay buffered for the next call. Text
// left at the end of the stream counts as a last line, and End is reported only when there is
// none. An empty line is a Line, not an End.
BridgeLineReader::Read BridgeLineReader::read_line(std::size_t limit) {
  std::string line;
  while (true) {
    if (begin_ == end_) {
      if (!refill()) return {Status::Failed, {}};
      if (begin_ == end_) {
        if (line.empty()) return {Status::End, {}};
        return {Status::Line, std::move(line)};
      }
    }
    const char* start = buffer_ + begin_;
    const auto* feed = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
    const std::size_t take = feed ? static_cast<std::size_t>(feed - start) : end_ - begin_;
    // The limit counts a carriage return but not the feed: with a limit of 5, "abcde" and a bare
    // feed fits, while the same text ending in CR LF has 6 and is too long. The rest of the line
    // is not skipped, so a further read would start in the middle of it.
    if (line.size() + take > limit) return {Status::TooLong, {}};
    line.append(start, take);
    begin_ += take;
    if (feed) {
      ++begin_;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return {Status::Line, std::move(line)};
    }
  }
}

}  // namespace vexlo::agent_bridge
