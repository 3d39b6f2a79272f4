#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/config/Config.h"
#include "core/format/Format.h"
#include "core/readers/ClaudeUsageAPI.h"
#include "core/time/Iso8601.h"
#include "platform/http/CurlHttpTransport.h"
#include "support/LoopbackHttpServer.h"
#include "support/ManualClock.h"

namespace meterwright {
namespace {

using namespace ClaudeUsageAPI;
using testing::LoopbackHttpServer;
using testing::ManualClock;

const Date now = dateFromUnixSeconds(1'740'821'400);  // 2025-03-01T09:30:00Z
const char* fakeToken = "sk-ant-oat01-FAKE-TOKEN-FOR-TESTS";

Date at(const char* text) {
  return *Iso8601::parse(text);
}

UsageWindow window(int minutes, double used, std::optional<Date> resets = std::nullopt) {
  return UsageWindow{minutes, used, resets, std::nullopt};
}

Outcome windows(std::vector<UsageWindow> list) {
  return Result{std::move(list), now};
}

TEST(ClaudeUsageAnswer, BothWindowsWithTheirResetTimesInLengthOrder) {
  auto answer = R"({
    "seven_day": {"utilization": 12.5, "resets_at": null},
    "five_hour": {"utilization": 37, "resets_at": "2025-03-01T12:00:00.250Z"},
    "seven_day_opus": {"utilization": 99, "resets_at": "2025-03-03T00:00:00Z"}
  })";
  auto fiveHourReset = at("2025-03-01T12:00:00Z") + std::chrono::milliseconds(250);
  EXPECT_EQ(parseAnswer(answer, now),
            windows({window(300, 37, fiveHourReset), window(10080, 12.5)}));
}

TEST(ClaudeUsageAnswer, EachWindowStandsOnItsOwn) {
  EXPECT_EQ(parseAnswer(R"({"seven_day": {"utilization": 80}})", now),
            windows({window(10080, 80)}));
  EXPECT_EQ(
      parseAnswer(R"({"five_hour": {"utilization": "37"}, "seven_day": {"utilization": 5}})", now),
      windows({window(10080, 5)}));
  EXPECT_EQ(parseAnswer(R"({"five_hour": [37], "seven_day": {"utilization": 5}})", now),
            windows({window(10080, 5)}));
  EXPECT_EQ(
      parseAnswer(R"({"five_hour": {"utilization": 1, "resets_at": "2025-03-01T12:00:00"}})", now),
      windows({window(300, 1)}));
}

TEST(ClaudeUsageAnswer, UtilizationOutsideZeroToHundredIsKeptAndStillFormats) {
  auto outcome = parseAnswer(R"({"five_hour": {"utilization": 1e300},
                                 "seven_day": {"utilization": -42.5}})",
                             now);
  EXPECT_EQ(outcome, windows({window(300, 1e300), window(10080, -42.5)}));
  for (const auto& each : std::get<Result>(outcome).windows) {
    EXPECT_FALSE(Format::headline(each, Config::Metric::remaining, now).empty());
    EXPECT_FALSE(Format::caption(each, now).empty());
  }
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
  using nlohmann::json;
  EXPECT_EQ(isoDate(json("2025-03-01T09:30:00Z")), now);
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
  struct Case {
    Failure failure;
    std::string summary;
    std::string hint;
    bool needsUser;
  };
  std::string generic = "Try Refresh Now, or use Claude Code once and retry.";
  for (const Case& each : {
           Case{Failure::http(401), "Anthropic rejected the stored session",
                "Sign in again with the Claude Code CLI.", true},
           Case{Failure::http(429), "Anthropic is rate limiting \u2014 backing off",
                "Too many requests. Meterwright will retry on its own.", false},
           Case{Failure::http(403), "Anthropic usage request failed (HTTP 403)", generic, false},
           Case{Failure::http(500), "Anthropic usage request failed (HTTP 500)", generic, false},
           Case{Failure::http(0), "Anthropic usage request failed (HTTP 0)", generic, false},
           Case{Failure::timedOut(), "Anthropic usage request timed out",
                "Check the network connection and press Refresh Now.", false},
           Case{Failure::unreadable(), "Anthropic returned no usage windows", generic, false},
       }) {
    EXPECT_EQ(each.failure.summary(), each.summary);
    EXPECT_EQ(each.failure.hint(), each.hint) << each.summary;
    EXPECT_EQ(each.failure.needsUserAction(), each.needsUser) << each.summary;
  }
}

TEST(ClaudeUsageRequest, TheEndpointCanBeReplacedThroughTheEnvironment) {
  EXPECT_EQ(endpoint(EnvironmentBlock()), "https://api.anthropic.com/api/oauth/usage");
  EXPECT_EQ(endpoint(EnvironmentBlock({"METERWRIGHT_CLAUDE_USAGE_URL="})),
            "https://api.anthropic.com/api/oauth/usage");
  EXPECT_EQ(endpoint(EnvironmentBlock({"METERWRIGHT_CLAUDE_USAGE_URL=http://127.0.0.1:9/u"})),
            "http://127.0.0.1:9/u");
}

TEST(ClaudeUsageRequest, TokensThatCouldInjectHeaderLinesAreNeverSent) {
  EXPECT_TRUE(isSendableToken(fakeToken));
  for (std::string token :
       {std::string(), std::string("abc\r\nX-Injected: 1"), std::string("a\nb"),
        std::string("a\0b", 3), std::string("tab\there"), std::string("del\x7f")}) {
    EXPECT_FALSE(isSendableToken(token));
  }
}

// Through libcurl against a local server, as the reader does it.
class ClaudeUsageFetch : public ::testing::Test {
 protected:
  Outcome fetchWith(LoopbackHttpServer::Reply reply, double deadline = 5) {
    server.respondWith(std::move(reply));
    return fetch(transport, server.url(), fakeToken, deadline, clock);
  }

  LoopbackHttpServer server;
  CurlHttpTransport transport;
  ManualClock clock{now};
};

TEST_F(ClaudeUsageFetch, SendsTheBearerTokenWithTheBetaFieldAndNothingElse) {
  ASSERT_EQ(fetchWith(LoopbackHttpServer::answer(200, R"({"five_hour": {"utilization": 1}})")),
            windows({window(300, 1)}));
  auto sent = server.requests().at(0);
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.target, "/api/oauth/usage");
  std::vector<std::pair<std::string, std::string>> expected = {
      {"Host", "127.0.0.1:" + std::to_string(server.port())},
      {"Authorization", std::string("Bearer ") + fakeToken},
      {"anthropic-beta", "oauth-2025-04-20"},
      {"Content-Type", "application/json"}};
  EXPECT_EQ(sent.headers, expected);
}

TEST_F(ClaudeUsageFetch, StatusesOtherThan200IgnoreTheirBody) {
  std::string usable = R"({"five_hour": {"utilization": 1}})";
  for (int status : {401, 403, 429, 500, 201, 204}) {
    EXPECT_EQ(fetchWith(LoopbackHttpServer::answer(status, usable)),
              Outcome(Failure::http(status)));
  }
  EXPECT_EQ(fetchWith(LoopbackHttpServer::answer(503, std::string(5 * 1024 * 1024, 'x'))),
            Outcome(Failure::http(503)));
}

TEST_F(ClaudeUsageFetch, AnswersThatAreNotUsageAreUnreadable) {
  EXPECT_EQ(fetchWith(LoopbackHttpServer::answer(200, "<html>Sign in</html>", "text/html")),
            Outcome(Failure::unreadable()));
  EXPECT_EQ(fetchWith(LoopbackHttpServer::answer(200, "[1, 2]")), Outcome(Failure::unreadable()));
  EXPECT_EQ(fetchWith(LoopbackHttpServer::answer(200, "")), Outcome(Failure::unreadable()));
  std::string padded = R"({"five_hour": {"utilization": 1}})" + std::string(5 * 1024 * 1024, ' ');
  EXPECT_EQ(fetchWith(LoopbackHttpServer::answer(200, padded)), Outcome(Failure::unreadable()));
}

TEST_F(ClaudeUsageFetch, NoAnswerWithinTheDeadlineTimesOutAtTheDeadline) {
  for (auto reply :
       {LoopbackHttpServer::silence(), LoopbackHttpServer::endlessBody(),
        LoopbackHttpServer::delayed(20, 200, R"({"five_hour": {"utilization": 1}})")}) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fetchWith(reply, 0.3), Outcome(Failure::timedOut()));
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 0.29);
    EXPECT_LT(seconds, 1.5);
  }
}

TEST_F(ClaudeUsageFetch, NoHttpAnswerAtAllIsStatusZero) {
  EXPECT_EQ(fetchWith(LoopbackHttpServer::closeAtOnce()), Outcome(Failure::http(0)));
}

TEST_F(ClaudeUsageFetch, AnUnsendableTokenMakesNoRequest) {
  server.respondWith(LoopbackHttpServer::answer(200, R"({"five_hour": {"utilization": 1}})"));
  EXPECT_EQ(fetch(transport, server.url(), "fake\r\nX-Injected: yes", 5, clock),
            Outcome(Failure::http(0)));
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace meterwright
