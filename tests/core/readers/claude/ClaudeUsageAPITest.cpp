#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/readers/claude/ClaudeUsageAPI.h"
#include "core/time/Iso8601.h"

namespace meterwright {
namespace {

using namespace ClaudeUsageAPI;
using json = nlohmann::json;

const Date now = dateFromUnixSeconds(1'740'821'400);  // 2025-03-01T09:30:00Z
const char* fakeToken = "sk-ant-oat01-FAKE-TOKEN-FOR-TESTS";
const std::string oneWindow = R"({"five_hour": {"utilization": 1}})";

Outcome windows(std::vector<UsageWindow> list) {
  return Result{std::move(list), now};
}

TEST(ClaudeUsageAnswer, EachWindowStandsOnItsOwnInLengthOrder) {
  Date fiveHourReset = *Iso8601::parse("2025-03-01T12:00:00Z") + std::chrono::milliseconds(250);
  struct Row {
    const char* body;
    Outcome expected;
  };
  const Row rows[] = {
      {R"({"seven_day": {"utilization": 12.5, "resets_at": null},
           "seven_day_opus": {"utilization": 99},
           "five_hour": {"utilization": 37, "resets_at": "2025-03-01T12:00:00.250Z"}})",
       windows({{300, 37, fiveHourReset, {}}, {10080, 12.5, {}, {}}})},
      {R"({"five_hour": {"utilization": "37"}, "seven_day": {"utilization": 5}})",
       windows({{10080, 5, {}, {}}})},
      {R"({"five_hour": [37], "seven_day": {"utilization": 5}})", windows({{10080, 5, {}, {}}})},
      {R"({"five_hour": {"utilization": 1, "resets_at": "2025-03-01T12:00:00"}})",
       windows({{300, 1, {}, {}}})},
      // Shares outside 0–100 are kept as reported.
      {R"({"five_hour": {"utilization": 1e300}, "seven_day": {"utilization": -42.5}})",
       windows({{300, 1e300, {}, {}}, {10080, -42.5, {}, {}}})},
  };
  for (const Row& row : rows) EXPECT_EQ(parseAnswer(row.body, now), row.expected) << row.body;
}

TEST(ClaudeUsageAnswer, AnythingButAnObjectWithAWindowIsUnreadable) {
  for (const char* body :
       {"", "[]", R"([{"five_hour": {"utilization": 1}}])", "null", "\"text\"", "42",
        "<html><body>Bad gateway</body></html>", "{}", R"({"five_hour": null})",
        R"({"five_hour": {"utilization": true}})", R"({"five_hour": {"utilization": null}})",
        R"({"five_hour": {"resets_at": "2025-03-01T12:00:00Z"}})",
        R"({"five_hour": {"utilization": 1})",
        "{\"five_hour\": {\"utilization\": 1}, \"x\": \"\xff\"}",
        R"({"five_hour": {"utilization": 1e400}})"}) {
    EXPECT_EQ(parseAnswer(body, now), Outcome(Failure::unreadable())) << body;
  }
}

TEST(ClaudeUsageIsoDate, ParsesInternetDateTimesWithOrWithoutFractions) {
  EXPECT_EQ(isoDate(json("2025-03-01T10:30:00+01:00")), now);
  EXPECT_EQ(isoDate(json("2025-03-01T09:30:00.5Z")), now + std::chrono::milliseconds(500));
  EXPECT_EQ(isoDate(json("2025-03-01T09:30:00.123456789123-00:00")),
            now + std::chrono::nanoseconds(123456789));
  for (json value :
       {json("2025-03-01T09:30:00"), json("2025-03-01T09:30:00.Z"), json("2025-03-01T09:30:00.5"),
        json("2025-03-01 09:30:00Z"), json("2025-03-01T09:30:00.5+0100"),
        json("2025-02-30T09:30:00Z"), json("9999-12-31T23:59:59.999Z"), json(1740821400),
        json(nullptr), json::object(), json("")}) {
    EXPECT_EQ(isoDate(value), std::nullopt) << value.dump();
  }
}

TEST(ClaudeUsageFailure, WordingAndWhoMustAct) {
  struct Row {
    Failure failure;
    std::string summary;
    std::string hint;
    bool needsUser;
  };
  std::string generic = "Try Refresh Now, or use Claude Code once and retry.";
  for (const Row& row : {
           Row{Failure::http(401), "Anthropic rejected the stored session",
               "Sign in again with the Claude Code CLI.", true},
           Row{Failure::http(429), "Anthropic is rate limiting \u2014 backing off",
               "Too many requests. Meterwright will retry on its own.", false},
           Row{Failure::http(403), "Anthropic usage request failed (HTTP 403)", generic, false},
           Row{Failure::http(0), "Anthropic usage request failed (HTTP 0)", generic, false},
           Row{Failure::timedOut(), "Anthropic usage request timed out",
               "Check the network connection and press Refresh Now.", false},
           Row{Failure::unreadable(), "Anthropic returned no usage windows", generic, false},
       }) {
    EXPECT_EQ(row.failure.summary(), row.summary);
    EXPECT_EQ(row.failure.hint(), row.hint) << row.summary;
    EXPECT_EQ(row.failure.needsUserAction(), row.needsUser) << row.summary;
  }
}

TEST(ClaudeUsageRequest, EndpointFromTheEnvironmentAndTokensThatCouldInjectHeaderLines) {
  EXPECT_EQ(endpoint(EnvironmentBlock({"METERWRIGHT_CLAUDE_USAGE_URL="})),
            "https://api.anthropic.com/api/oauth/usage");
  EXPECT_EQ(endpoint(EnvironmentBlock({"METERWRIGHT_CLAUDE_USAGE_URL=http://127.0.0.1:9/u"})),
            "http://127.0.0.1:9/u");
  EXPECT_TRUE(isSendableToken(fakeToken));
  for (std::string token :
       {std::string(), std::string("abc\r\nX-Injected: 1"), std::string("a\nb"),
        std::string("a\0b", 3), std::string("tab\there"), std::string("del\x7f")}) {
    EXPECT_FALSE(isSendableToken(token));
  }
}

// The token goes in the clear over plain http, so an override may only keep it on this machine;
// any other override leaves the real endpoint in place.
TEST(ClaudeUsageRequest, PlainHttpOverridesReachOnlyThisMachine) {
  for (const char* local :
       {"http://127.0.0.1:9/u", "http://127.8.9.10/api/oauth/usage", "HTTP://LOCALHOST:8080/u",
        "http://localhost", "http://[::1]:9/u", "https://usage.example.com/u"}) {
    EXPECT_TRUE(isAcceptableEndpoint(local)) << local;
    std::string variable = std::string("METERWRIGHT_CLAUDE_USAGE_URL=") + local;
    EXPECT_EQ(endpoint(EnvironmentBlock({variable})), local);
  }
  for (const char* remote :
       {"http://usage.example.com/u", "http://10.0.0.1:9/u", "http://127.0.0.1.example.com/u",
        "http://127.0.0.1@example.com/u", "http://localhost:80@example.com/",
        "http://example.com#@127.0.0.1/", "http://0177.0.0.1/u", "http://127.1/u",
        "http://127.0.0.256/u", "http://[::ffff:10.0.0.1]/u", "http://localhost.example.com/",
        "http://127.0.0.1:/u", "ftp://127.0.0.1/u", "file:///etc/passwd", "https://", ""}) {
    EXPECT_FALSE(isAcceptableEndpoint(remote)) << remote;
    std::string variable = std::string("METERWRIGHT_CLAUDE_USAGE_URL=") + remote;
    EXPECT_EQ(endpoint(EnvironmentBlock({variable})), defaultEndpoint) << remote;
  }
}

}  // namespace
}  // namespace meterwright
