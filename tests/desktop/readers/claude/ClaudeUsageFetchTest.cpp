#include <gtest/gtest.h>

#include <string>

#include "core/readers/claude/ClaudeUsageAPI.h"
#include "platform/http/CurlHttpTransport.h"
#include "support/LoopbackHttpServer.h"
#include "support/ManualClock.h"
#include "support/ProcessChecks.h"

// ClaudeUsageAPI::fetch over libcurl against a local stand-in of the endpoint.
namespace meterwright {
namespace {

using namespace ClaudeUsageAPI;
using testing::LoopbackHttpServer;

const Date now = dateFromUnixSeconds(1'740'821'400);  // 2025-03-01T09:30:00Z
const char* fakeToken = "sk-ant-oat01-FAKE-TOKEN-FOR-TESTS";
const std::string oneWindow = R"({"five_hour": {"utilization": 1}})";

Outcome windows(std::vector<UsageWindow> list) {
  return Result{std::move(list), now};
}

class ClaudeUsageFetch : public ::testing::Test {
 protected:
  Outcome fetchWith(LoopbackHttpServer::Reply reply, double deadline = 5,
                    std::string token = fakeToken) {
    server.respondWith(std::move(reply));
    return fetch(transport, server.url(), token, deadline, clock);
  }

  LoopbackHttpServer server;
  CurlHttpTransport transport;
  testing::ManualClock clock{now};
};

TEST_F(ClaudeUsageFetch, SendsTheBearerTokenWithTheBetaFieldAndNothingElse) {
  ASSERT_EQ(fetchWith(LoopbackHttpServer::answer(200, oneWindow)), windows({{300, 1, {}, {}}}));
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

TEST_F(ClaudeUsageFetch, EachKindOfAnswerHasItsOutcome) {
  std::string padded = oneWindow + std::string(5 * 1024 * 1024, ' ');
  struct Row {
    LoopbackHttpServer::Reply reply;
    Outcome expected;
  };
  // Which bodies parse is ClaudeUsageAnswer's (ClaudeUsageAPITest); here, what the transport adds:
  // the size bound, a status other than 200 ignoring a usable body, and no answer at all.
  const Row rows[] = {
      {LoopbackHttpServer::answer(200, padded), Failure::unreadable()},
      {LoopbackHttpServer::answer(503, std::string(5 * 1024 * 1024, 'x')), Failure::http(503)},
      {LoopbackHttpServer::answer(201, oneWindow), Failure::http(201)},
      {LoopbackHttpServer::answer(429, oneWindow), Failure::http(429)},
      {LoopbackHttpServer::closeAtOnce(), Failure::http(0)},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(fetchWith(row.reply), row.expected) << row.reply.status << " " << row.reply.body;
  }
}

TEST_F(ClaudeUsageFetch, NoAnswerWithinTheDeadlineTimesOutAtTheDeadline) {
  for (auto reply : {LoopbackHttpServer::silence(), LoopbackHttpServer::endlessBody()}) {
    double seconds = testing::ProcessChecks::secondsTaken(
        [&] { EXPECT_EQ(fetchWith(reply, 0.3), Outcome(Failure::timedOut())); });
    EXPECT_GE(seconds, 0.29);
    EXPECT_LT(seconds, 1.5);
  }
}

TEST_F(ClaudeUsageFetch, AnUnsendableTokenMakesNoRequest) {
  EXPECT_EQ(fetchWith(LoopbackHttpServer::answer(200, oneWindow), 5, "fake\r\nX-Injected: yes"),
            Outcome(Failure::http(0)));
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace meterwright
