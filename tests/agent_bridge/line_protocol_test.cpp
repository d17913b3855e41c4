// Request validation and the wire forms, as tables.
#include <gtest/gtest.h>

#include <string>

#include "vexlo/agent_bridge/line_protocol.h"

namespace vexlo::agent_bridge {
namespace {

using json::Value;

// Builds a request nested exactly levels deep by placing levels - 1 arrays in "extra": nested(3)
// holds [[]], and nested(1) holds a plain 0.
std::string nested(int levels) {
  // The request object is the first level; the rest are arrays in "params"'s place.
  std::string inner;
  for (int i = 1; i < levels; ++i) inner += "[";
  for (int i = 1; i < levels; ++i) inner += "]";
  return R"({"id":1,"method":"a.b","extra":)" + (levels > 1 ? inner : std::string("0")) + "}";
}

TEST(LineProtocol, IdsKeepTheirJsonType) {
  // The expected id goes through the same parser and writer as the actual one, so 1e3 is compared
  // by type and value and not by its spelling.
  for (const char* id : {"7", "7.5", "\"seven\"", "-3", "1e3"}) {
    auto parsed = parse_bridge_request(std::string(R"({"id":)") + id + R"(,"method":"a.b"})");
    ASSERT_TRUE(parsed.ok()) << id;
    EXPECT_EQ(json::to_compact(bridge_response(parsed->id, Value(nullptr))),
              std::string(R"({"id":)") + json::to_compact(*json::parse_value(id)) + R"(,"ok":true,"result":null})");
  }
  EXPECT_EQ(json::to_compact(parse_bridge_request(R"({"id":7,"method":"a.b"})")->id), "7");
  EXPECT_EQ(json::to_compact(parse_bridge_request(R"({"id":7.5,"method":"a.b"})")->id), "7.5");
  // Of two members with the same name the last one counts.
  EXPECT_EQ(json::to_compact(parse_bridge_request(R"({"id":1,"id":2,"method":"a.b"})")->id), "2");
}

TEST(LineProtocol, TimeoutTable) {
  struct Case {
    const char* given;
    std::optional<std::uint64_t> want;
    bool ok;
  };
  // Fractions are cut off, so 1.9 gives 1, yet -0.5 is refused and not cut to 0. Both forms of
  // negative zero count as 0. A number too large, such as 1e30, is held at UINT64_MAX, and null is
  // the same as leaving the member out.
  const Case cases[] = {
      {"-1", std::nullopt, false},       {"1.9", 1, true},        {"0", 0, true},
      {"-0.0", 0, true},                 {"1e30", UINT64_MAX, true}, {"\"100\"", std::nullopt, false},
      {"null", std::nullopt, true},      {"18446744073709551615", UINT64_MAX, true},
      {"-0.5", std::nullopt, false},     {"true", std::nullopt, false},
      {"-0", 0, true},                   {"1e2", 100, true},
  };
  for (const Case& c : cases) {
    auto parsed = parse_bridge_request(std::string(R"({"id":1,"method":"a.b","timeoutMs":)") + c.given + "}");
    EXPECT_EQ(parsed.ok(), c.ok) << c.given;
    if (parsed.ok()) EXPECT_EQ(parsed->timeout_ms, c.want) << c.given;
    else EXPECT_EQ(parsed.error().message, "timeoutMs must be a non-negative number") << c.given;
  }
}

// The limit counts the request object itself, so 126 arrays inside it still pass and 127 do not.
TEST(LineProtocol, NestingOf127IsReadAnd128IsNot) {
  EXPECT_TRUE(parse_bridge_request(nested(127)).ok());
  auto deep = parse_bridge_request(nested(128));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().message, "Request is not valid JSON");
  // Although the text starts with an id of 1, a request that fails to parse has no id to give
  // back.
  EXPECT_TRUE(refused_request_id(deep.error()).is_null());
}

TEST(LineProtocol, MethodNames) {
  // A name has at least two parts joined by dots, made of plain letters only, with capitals
  // allowed inside a part but not at the start of the name.
  for (const char* good : {"media.import", "export.start", "reels.createPreflight", "media.importFiles", "a.b.c"})
    EXPECT_TRUE(valid_bridge_method_name(good)) << good;
  // Empty parts, digits, underscores and accented letters all spoil a name.
  for (const char* bad : {"media", "Media.import", "media.import2", "media..import", "media.import.", "media_x.y",
                          ".media", "", "media.Import9", "média.import"})
    EXPECT_FALSE(valid_bridge_method_name(bad)) << bad;
}

TEST(LineProtocol, RefusalsInOrder) {
  struct Case {
    const char* line;
    const char* message;
    const char* id;
  };
  // The checks run in the order id, method, params. Once the id has been accepted, later refusals
  // carry it back so the agent can match them; before that the id is null. The last line holds a
  // byte that is not valid UTF-8, which counts as bad JSON.
  const Case cases[] = {
      {"{", "Request is not valid JSON", "null"},
      {"[1]", "Request must be a JSON object", "null"},
      {R"({"id":true,"method":"media.import"})", "Request id must be a string or number", "null"},
      {R"({"id":"q"})", "Request method must be a string", "\"q\""},
      {R"({"id":"q","method":"media"})", "Invalid method name", "\"q\""},
      {R"({"id":"q","method":"a.b","params":[]})", "Request params must be an object", "\"q\""},
      {"{\"id\":\"\xff\",\"method\":\"a.b\"}", "Request is not valid JSON", "null"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_bridge_request(c.line);
    ASSERT_FALSE(parsed.ok()) << c.line;
    EXPECT_EQ(parsed.error().code, "BAD_REQUEST");
    EXPECT_EQ(parsed.error().message, c.message) << c.line;
    EXPECT_EQ(json::to_compact(refused_request_id(parsed.error())), c.id) << c.line;
  }
  // A null params is taken as left out and becomes an empty object, unlike the array refused
  // above.
  auto null_params = parse_bridge_request(R"({"id":1,"method":"a.b","params":null})");
  ASSERT_TRUE(null_params.ok());
  EXPECT_EQ(null_params->params, Value::object());
}

TEST(LineProtocol, HelloChecks) {
  const std::string token(64, 'c');
  // The check returns an error or nothing, so EXPECT_FALSE below means that the hello was
  // accepted.
  auto hello = [&](const std::string& body) { return check_bridge_hello(body, token); };
  // Unknown members in a hello are ignored.
  EXPECT_FALSE(hello(R"({"type":"hello","protocol":1,"token":")" + token + "\",\"extra\":1}"));
  EXPECT_EQ(hello(R"({"type":"hi","protocol":1,"token":")" + token + "\"}")->code, "UNAUTHORIZED");
  // The protocol must be the number 1; the string "1" is refused just like a missing member, and
  // by then the token has already matched.
  EXPECT_EQ(hello(R"({"type":"hello","protocol":"1","token":")" + token + "\"}")->message,
            "Unsupported bridge protocol");
  EXPECT_EQ(hello(R"({"type":"hello","token":")" + token + "\"}")->message, "Unsupported bridge protocol");
  // A token that merely begins with the right one, here 65 characters against 64, does not match.
  EXPECT_EQ(hello(R"({"type":"hello","protocol":1,"token":")" + token + "c\"}")->code, "UNAUTHORIZED");
  // Nesting is held to 127 levels in the hello too, the hello object counting as the first.
  auto deep_hello = [&](int levels) {
    // The hello object is one level, so levels - 1 arrays make up the rest.
    return hello(R"({"type":"hello","protocol":1,"token":")" + token + "\",\"extra\":" + std::string(levels - 1, '[') +
                 std::string(levels - 1, ']') + "}");
  };
  EXPECT_FALSE(deep_hello(127));
  ASSERT_TRUE(deep_hello(128));
  // Excess depth gets the same answer as a wrong token, not a message about JSON.
  EXPECT_EQ(deep_hello(128)->code, "UNAUTHORIZED");
  EXPECT_EQ(deep_hello(128)->message, "Invalid bridge hello or token");
  EXPECT_TRUE(bridge_tokens_equal("abc", "abc"));
  EXPECT_FALSE(bridge_tokens_equal("abc", "abd"));
  EXPECT_FALSE(bridge_tokens_equal("ab", "abc"));
}

}  // namespace
}  // namespace vexlo::agent_bridge
