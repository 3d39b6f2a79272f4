#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/settings/UserDefaults.h"
#include "desktop/readers/ClaudeDirectSource.h"
#include "desktop/readers/ClaudeSessionRenewer.h"
#include "desktop/readers/ClaudeTokenStore.h"
#include "platform/http/CurlHttpTransport.h"
#include "platform/secrets/FileSecretStore.h"
#include "support/LoopbackHttpServer.h"
#include "support/ManualClock.h"
#include "support/TemporaryFolder.h"

namespace meterwright {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackHttpServer;
using testing::ManualClock;
using testing::TemporaryFolder;
using testing::writeFile;

const Date start = dateFromUnixSeconds(1'740'821'400);  // 2025-03-01T09:30:00Z
const std::string claudeToken = "sk-ant-oat01-FAKE-CLAUDE-CODE-TOKEN";
const std::string legacyToken = "sk-ant-oat01-FAKE-LONG-LIVED-TOKEN";
const std::string usage =
    R"({"five_hour": {"utilization": 37, "resets_at": "2025-03-01T12:00:00Z"},
        "seven_day": {"utilization": 12.5}})";

// Answers from a script and remembers what it was asked; the last answer repeats.
class FakeHttpTransport : public HttpTransport {
 public:
  HttpResponse get(const HttpRequest& request, double deadlineSeconds) override {
    std::lock_guard guard(mutex_);
    requests.push_back(request);
    deadlines.push_back(deadlineSeconds);
    if (answers.size() > 1) {
      HttpResponse next = answers.front();
      answers.pop_front();
      return next;
    }
    return answers.empty() ? HttpResponse{} : answers.front();
  }
  void answer(int status, std::string body = usage) {
    answers.push_back({HttpResponse::Outcome::completed, status, std::move(body)});
  }
  std::string tokenSent(size_t index) const {
    for (const auto& [name, value] : requests.at(index).headers) {
      if (name == "Authorization") return value.substr(std::string("Bearer ").size());
    }
    return "";
  }

  std::deque<HttpResponse> answers;
  std::vector<HttpRequest> requests;
  std::vector<double> deadlines;

 private:
  std::mutex mutex_;
};

class ClaudeDirectSourceTest : public ::testing::Test {
 protected:
  ClaudeDirectSourceTest() {
    fs::create_directories(bin());
    context.locations = temp.locations();
    context.environment = EnvironmentBlock({"HOME=" + context.locations.home.string(),
                                            "PATH=" + (temp.path() / "empty-path").string()});
    context.clock = clock;
    context.http = http;
    context.secrets = secrets;
    context.renewer =
        std::make_shared<ClaudeSessionRenewer>(context.locations, context.environment, clock, 0.1);
    context.renewer->setPauses({0, 0, 0.05});
    context.deadlines.claudeRequest = 0.3;
    context.deadlines.renewal = 5;
    context.deadlines.planQuery = 0.5;
    context.deadlines.terminationGrace = 0.1;
  }

  fs::path bin() const { return temp.path() / "home" / ".local" / "bin"; }
  fs::path credentialsFile() const {
    return temp.path() / "home" / ".claude" / ".credentials.json";
  }

  // Claude Code's sign-in, expiring `expiresIn` seconds from the clock's now (never, if absent).
  std::string signIn(const std::string& token, std::optional<double> expiresIn,
                     bool refreshToken = true, const std::string& plan = "max") {
    std::string text = R"({"claudeAiOauth": {"accessToken": ")" + token +
                       R"(", "subscriptionType": ")" + plan + "\"";
    if (expiresIn) {
      double milliseconds = secondsBetween(Date{}, addingSeconds(clock->now(), *expiresIn)) * 1000;
      text += R"(, "expiresAt": )" + std::to_string(static_cast<long long>(milliseconds));
    }
    if (refreshToken) text += R"(, "refreshToken": "fake-refresh")";
    return text + "}}";
  }
  void signInWith(const std::string& token, std::optional<double> expiresIn,
                  bool refreshToken = true) {
    writeFile(credentialsFile(), signIn(token, expiresIn, refreshToken));
  }

  // A stand-in for the `claude` program in ~/.local/bin.
  void installClaude(const std::string& script) {
    writeFile(bin() / "claude", "#!/bin/sh\n" + script);
    fs::permissions(bin() / "claude", fs::perms::owner_all);
  }

  void storeLegacyToken() {
    ASSERT_EQ(
        secrets->add({ClaudeTokenStore::service, ClaudeTokenStore::account, "", legacyToken, {}}),
        SecretStatus::success);
  }

  // The failure of the last read, checked never to carry a token.
  SourceFailure failureOf(const ClaudeDirectSource& source) {
    auto failure = source.lastFailure();
    EXPECT_TRUE(failure);
    if (!failure) return {};
    for (const std::string& token : {claudeToken, legacyToken, std::string("fake-refresh")}) {
      EXPECT_EQ(failure->summary.find(token), std::string::npos);
      EXPECT_EQ(failure->hint.find(token), std::string::npos);
    }
    return *failure;
  }

  TemporaryFolder temp;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(start);
  std::shared_ptr<FakeHttpTransport> http = std::make_shared<FakeHttpTransport>();
  std::shared_ptr<FileSecretStore> secrets =
      std::make_shared<FileSecretStore>(temp.path() / "keychain", *clock);
  ReaderContext context;
};

TEST_F(ClaudeDirectSourceTest, AReadingCarriesTheWindowsThePlanAndItsSource) {
  signInWith(claudeToken, 3600);
  http->answer(200);
  ClaudeDirectSource source(false, context);
  auto reading = source.read();
  ASSERT_TRUE(reading);
  EXPECT_EQ(source.lastFailure(), std::nullopt);
  EXPECT_EQ(reading->generatedAt, start);
  EXPECT_EQ(reading->sourceName, "Anthropic");
  EXPECT_EQ(reading->sourcePath, "https://api.anthropic.com/api/oauth/usage");
  ASSERT_EQ(reading->providers.size(), 1u);
  const ProviderSnapshot& claude = reading->providers[0];
  EXPECT_EQ(claude.id, "claude");
  EXPECT_EQ(claude.name, "Claude Code");
  EXPECT_EQ(claude.plan, "Max");
  EXPECT_EQ(claude.state, "live");
  EXPECT_EQ(claude.observedAt, reading->generatedAt);
  ASSERT_EQ(claude.windows.size(), 2u);
  EXPECT_EQ(claude.windows[0].windowMinutes, 300);
  EXPECT_EQ(claude.windows[1].usedPercent, 12.5);
  EXPECT_EQ(source.sessionExpiry(), addingSeconds(start, 3600));
  EXPECT_EQ(source.name(), "Claude Code \u2014 Anthropic API");

  ASSERT_EQ(http->requests.size(), 1u);
  EXPECT_EQ(http->tokenSent(0), claudeToken);
  EXPECT_EQ(http->requests[0].url, "https://api.anthropic.com/api/oauth/usage");
  EXPECT_EQ(http->deadlines[0], 0.3);
}

TEST_F(ClaudeDirectSourceTest, EndpointFailuresExplainThemselves) {
  signInWith(claudeToken, 3600);
  ClaudeDirectSource source(false, context);
  struct Case {
    HttpResponse response;
    std::string summary;
    bool needsUser;
  };
  for (const Case& each : {
           Case{{HttpResponse::Outcome::completed, 401, ""},
                "Anthropic rejected the stored session",
                true},
           Case{{HttpResponse::Outcome::completed, 429, ""},
                "Anthropic is rate limiting \u2014 backing off",
                false},
           Case{{HttpResponse::Outcome::timedOut, 0, ""},
                "Anthropic usage request timed out",
                false},
           Case{{HttpResponse::Outcome::bodyTooLarge, 200, ""},
                "Anthropic returned no usage windows",
                false},
       }) {
    http->answers = {each.response};
    EXPECT_EQ(source.read(), std::nullopt) << each.summary;
    auto failure = failureOf(source);
    EXPECT_EQ(failure.summary, each.summary);
    EXPECT_EQ(failure.needsUserAction, each.needsUser) << each.summary;
  }
  http->answers = {};
  http->answer(200);
  EXPECT_TRUE(source.read());
  EXPECT_EQ(source.lastFailure(), std::nullopt);
}

TEST_F(ClaudeDirectSourceTest, WithoutASignInNothingIsSent) {
  ClaudeDirectSource source(false, context);
  EXPECT_EQ(source.read(), std::nullopt);
  EXPECT_EQ(failureOf(source).summary, "Claude Code has not signed in on this Mac");
  EXPECT_TRUE(failureOf(source).needsUserAction);
  EXPECT_EQ(source.sessionExpiry(), std::nullopt);
  EXPECT_TRUE(http->requests.empty());
}

TEST_F(ClaudeDirectSourceTest, AnUnreadableSignInIsDeclinedOrNotAskedByPermission) {
  fs::create_directories(credentialsFile());  // a folder where the file belongs
  ClaudeDirectSource prompting(true, context);
  EXPECT_EQ(prompting.read(), std::nullopt);
  EXPECT_EQ(failureOf(prompting).summary, "Keychain access was declined");
  ClaudeDirectSource quiet(false, context);
  EXPECT_EQ(quiet.read(), std::nullopt);
  EXPECT_EQ(failureOf(quiet).summary, "Keychain was not asked");
  EXPECT_FALSE(failureOf(quiet).needsUserAction);
  EXPECT_TRUE(http->requests.empty());
}

TEST_F(ClaudeDirectSourceTest, ADamagedSignInIsNotReadable) {
  for (std::string damaged :
       {signIn(claudeToken, 3600).substr(0, 40), std::string("not json"), std::string("")}) {
    writeFile(credentialsFile(), damaged);
    ClaudeDirectSource source(true, context);
    EXPECT_EQ(source.read(), std::nullopt);
    auto failure = failureOf(source);
    EXPECT_EQ(failure.summary, "Claude Code credentials not readable");
    EXPECT_EQ(failure.hint,
              "Sign in once with the Claude Code CLI, then choose Always Allow when macOS asks. "
              "(Keychain status 0)");
  }
  EXPECT_TRUE(http->requests.empty());
}

TEST_F(ClaudeDirectSourceTest, TheClaudeConfigFolderIsHonoured) {
  fs::path elsewhere = temp.path() / "claude-config" / ".credentials.json";
  writeFile(elsewhere, signIn("fake-config-dir-token", std::nullopt));
  context.environment.set("CLAUDE_CONFIG_DIR", elsewhere.parent_path().string());
  http->answer(200);
  ClaudeDirectSource source(false, context);
  ASSERT_TRUE(source.read());
  EXPECT_EQ(http->tokenSent(0), "fake-config-dir-token");
}

TEST_F(ClaudeDirectSourceTest, ALapsedSignInIsNeverSent) {
  signInWith(claudeToken, -7200, true);
  ClaudeDirectSource source(false, context);
  EXPECT_EQ(source.read(), std::nullopt);
  auto failure = failureOf(source);
  EXPECT_EQ(failure.summary, "Claude Code's access token lapsed 2h ago");
  EXPECT_EQ(failure.hint,
            "Meterwright is asking Claude Code to renew it. The numbers on screen are the last "
            "reading before it lapsed.");
  EXPECT_FALSE(failure.needsUserAction);
  EXPECT_EQ(source.sessionExpiry(), addingSeconds(start, -7200));

  signInWith(claudeToken, -60, false);
  EXPECT_EQ(source.read(), std::nullopt);
  failure = failureOf(source);
  EXPECT_EQ(failure.summary, "Claude Code sign-in expired");
  EXPECT_EQ(failure.hint, "Sign in with the Claude Code CLI, then press Refresh Now.");
  EXPECT_TRUE(failure.needsUserAction);
  EXPECT_TRUE(http->requests.empty());
}

TEST_F(ClaudeDirectSourceTest, TheLapseHintCountsDownToTheNextRenewal) {
  signInWith(claudeToken, -300, true);
  EXPECT_EQ(context.renewer->renewIfDue(1)->kind,
            ClaudeSessionRenewer::Outcome::Kind::noExecutable);
  clock->advance(200);
  ClaudeDirectSource source(false, context);
  EXPECT_EQ(source.read(), std::nullopt);
  EXPECT_EQ(failureOf(source).summary, "Claude Code's access token lapsed 8m ago");
  EXPECT_EQ(failureOf(source).hint,
            "Meterwright asks Claude Code to renew it by itself; the next attempt is in 6m. "
            "Using Claude Code renews it immediately.");
}

TEST_F(ClaudeDirectSourceTest, OnlyAPromptingReaderAsksForRenewal) {
  signInWith(claudeToken, -300, true);
  ClaudeDirectSource quiet(false, context);
  quiet.read();
  EXPECT_EQ(context.renewer->lastAttempt(), Date::min());

  ClaudeDirectSource prompting(true, context);  // no `claude` installed: nothing renews
  EXPECT_EQ(prompting.read(), std::nullopt);
  EXPECT_EQ(context.renewer->lastAttempt(), start);
  EXPECT_EQ(failureOf(prompting).hint,
            "Meterwright asks Claude Code to renew it by itself; the next attempt is in 10m. "
            "Using Claude Code renews it immediately.");
  EXPECT_TRUE(http->requests.empty());
}

TEST_F(ClaudeDirectSourceTest, ARenewedSignInIsReadAgainAndUsed) {
  signInWith(claudeToken, -300, true);
  std::string renewed = signIn("fake-renewed-token", 8 * 3600);
  installClaude("printf '%s' '" + renewed + "' > '" + credentialsFile().string() +
                "'\nprintf 'Try \"edit\"  ? for shortcuts\\n'\nexec /bin/sleep 30\n");
  http->answer(200);
  ClaudeDirectSource source(true, context);
  ASSERT_TRUE(source.read());
  ASSERT_EQ(http->requests.size(), 1u);
  EXPECT_EQ(http->tokenSent(0), "fake-renewed-token");
  EXPECT_EQ(source.sessionExpiry(), addingSeconds(start, 8 * 3600));
}

TEST_F(ClaudeDirectSourceTest, ASignedOutClaudeCodeNeedsTheUser) {
  signInWith(claudeToken, -300, true);
  installClaude("printf 'Select login method:\\n'\nexec /bin/sleep 30\n");
  ClaudeDirectSource source(true, context);
  EXPECT_EQ(source.read(), std::nullopt);
  EXPECT_EQ(failureOf(source),
            (SourceFailure{"Claude Code is signed out",
                           "Sign in with the Claude Code CLI, then press Refresh Now.", true}));
  EXPECT_TRUE(http->requests.empty());
}

TEST_F(ClaudeDirectSourceTest, CredentialsAreCachedUntilAMinuteBeforeTheyLapse) {
  signInWith("fake-first", 3600);
  http->answer(200);
  ClaudeDirectSource source(false, context);
  ASSERT_TRUE(source.read());
  signInWith("fake-second", 7200);
  ASSERT_TRUE(source.read());
  EXPECT_EQ(http->tokenSent(1), "fake-first");

  clock->advance(3600 - 30);  // fake-first lapses within the minute: the file is read again
  ASSERT_TRUE(source.read());
  EXPECT_EQ(http->tokenSent(2), "fake-second");
  EXPECT_EQ(source.sessionExpiry(), addingSeconds(start, 7200));

  clock->advance(3600);  // fake-second too is about to lapse, and the file is gone
  fs::remove(credentialsFile());
  EXPECT_EQ(source.read(), std::nullopt);
  EXPECT_EQ(failureOf(source).summary, "Claude Code has not signed in on this Mac");
  EXPECT_EQ(source.sessionExpiry(), std::nullopt);
  EXPECT_EQ(http->requests.size(), 3u);
}

TEST_F(ClaudeDirectSourceTest, AStoredLongLivedTokenGoesFirstWithThePlanFromClaude) {
  storeLegacyToken();
  installClaude(
      "if [ \"$1 $2\" = 'auth status' ]; then echo '{\"subscriptionType\": \"max_20x\"}'; "
      "fi\n");
  http->answer(200);
  ClaudeDirectSource source(false, context);
  auto reading = source.read();
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->providers.at(0).plan, "Max 20\u00D7");
  ASSERT_EQ(http->requests.size(), 1u);
  EXPECT_EQ(http->tokenSent(0), legacyToken);

  fs::remove(bin() / "claude");  // the plan was asked once and is kept
  EXPECT_EQ(source.read()->providers.at(0).plan, "Max 20\u00D7");
}

TEST_F(ClaudeDirectSourceTest, ARefusedLongLivedTokenIsDeletedAndClaudeCodeTakesOver) {
  for (int refusal : {401, 403}) {
    storeLegacyToken();
    signInWith(claudeToken, 3600);
    http->answers = {};
    http->requests.clear();
    http->answer(refusal);
    http->answer(200);
    UserDefaults defaults(context.locations.userDefaultsFile());
    defaults.remove("claudeLongLivedTokenRejected.v1");

    ClaudeDirectSource source(false, context);
    auto reading = source.read();
    ASSERT_TRUE(reading) << refusal;
    EXPECT_EQ(reading->providers.at(0).plan, "Max");
    ASSERT_EQ(http->requests.size(), 2u);
    EXPECT_EQ(http->tokenSent(0), legacyToken);
    EXPECT_EQ(http->tokenSent(1), claudeToken);
    EXPECT_TRUE(defaults.boolean("claudeLongLivedTokenRejected.v1"));
    EXPECT_EQ(ClaudeTokenStore::read(*secrets), std::nullopt);
  }
}

TEST_F(ClaudeDirectSourceTest, OtherLongLivedTokenFailuresKeepTheToken) {
  storeLegacyToken();
  http->answer(500);
  ClaudeDirectSource source(false, context);
  EXPECT_EQ(source.read(), std::nullopt);
  // Without a Claude Code sign-in the failure explains that, not the token's trouble.
  EXPECT_EQ(failureOf(source).summary, "Claude Code has not signed in on this Mac");
  EXPECT_EQ(ClaudeTokenStore::read(*secrets), legacyToken);
  EXPECT_FALSE(UserDefaults(context.locations.userDefaultsFile())
                   .boolean("claudeLongLivedTokenRejected.v1"));
}

TEST_F(ClaudeDirectSourceTest, AHangingClaudeCostsThePlanNotTheReading) {
  storeLegacyToken();
  installClaude("exec /bin/sleep 30\n");
  http->answer(200);
  ClaudeDirectSource source(false, context);
  auto began = std::chrono::steady_clock::now();
  auto reading = source.read();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->providers.at(0).plan, std::nullopt);
  EXPECT_LT(seconds, 3.0);
}

// The whole way: the credentials file, libcurl and a local server standing in for Anthropic.
class ClaudeDirectSourceOverHttp : public ClaudeDirectSourceTest {
 protected:
  ClaudeDirectSourceOverHttp() {
    context.http = std::make_shared<CurlHttpTransport>();
    context.environment.set("METERWRIGHT_CLAUDE_USAGE_URL", server.url());
  }
  LoopbackHttpServer server;
};

TEST_F(ClaudeDirectSourceOverHttp, ReadsFromTheConfiguredEndpoint) {
  signInWith(claudeToken, 3600);
  server.respondWith(LoopbackHttpServer::answer(200, usage));
  ClaudeDirectSource source(false, context);
  auto reading = source.read();
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->sourcePath, server.url());
  EXPECT_EQ(reading->providers.at(0).windows.at(0).usedPercent, 37);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer " + claudeToken);
}

}  // namespace
}  // namespace meterwright
