#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <set>

#include "core/readers/PolledSource.h"
#include "core/settings/UserDefaults.h"
#include "core/text/Localization.h"
#include "desktop/readers/claude/ClaudeDirectSource.h"
#include "desktop/readers/claude/ClaudeSessionRenewer.h"
#include "desktop/readers/claude/ClaudeTokenStore.h"
#include "platform/secrets/FileSecretStore.h"
#include "support/FakePrograms.h"
#include "support/ManualClock.h"
#include "support/ProcessChecks.h"

namespace meterwright {
namespace {

namespace fs = std::filesystem;
using testing::writeFile;

const Date start = dateFromUnixSeconds(1'740'821'400);  // 2025-03-01T09:30:00Z
const std::string claudeToken = "sk-ant-oat01-FAKE-CLAUDE-CODE-TOKEN";
const std::string legacyToken = "sk-ant-oat01-FAKE-LONG-LIVED-TOKEN";
const std::string usage = R"({"five_hour": {"utilization": 37, "resets_at": "2025-03-01T12:00:00Z"},
                              "seven_day": {"utilization": 12.5}})";
const char* const rejectedFlag = "claudeLongLivedTokenRejected.v1";

class FakeHttpTransport : public HttpTransport {
 public:
  HttpResponse get(const HttpRequest& request, double deadlineSeconds) override {
    requests.push_back(request);
    deadlines.push_back(deadlineSeconds);
    HttpResponse next = answers.empty() ? HttpResponse{} : answers.front();
    if (answers.size() > 1) answers.pop_front();
    return next;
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
};

class ClaudeDirectSourceTest : public ::testing::Test {
 protected:
  ClaudeDirectSourceTest() {
    context.locations = temp.locations();
    context.environment = EnvironmentBlock({"HOME=" + context.locations.home.string(),
                                            "PATH=" + (temp.path() / "empty-path").string()});
    context.clock = clock;
    context.http = http;
    context.secrets = secrets;
    context.renewer =
        std::make_shared<ClaudeSessionRenewer>(context.locations, context.environment, clock, 0.1);
    context.renewer->setPauses({0, 0, 0.05});
    context.deadlines = {
        .claudeRequest = 0.3, .renewal = 5, .planQuery = 0.5, .terminationGrace = 0.1};
  }

  fs::path credentialsFile() const { return context.locations.home / ".claude/.credentials.json"; }
  // Claude Code's sign-in, expiring `expiresIn` seconds from the clock's now (never, if absent).
  std::string signIn(const std::string& token, std::optional<double> expiresIn,
                     bool refreshToken = true) {
    std::string text =
        R"({"claudeAiOauth": {"accessToken": ")" + token + R"(", "subscriptionType": "max")";
    if (expiresIn) {
      double seconds = secondsBetween(Date{}, addingSeconds(clock->now(), *expiresIn));
      text += R"(, "expiresAt": )" + std::to_string(static_cast<long long>(seconds * 1000));
    }
    return text + (refreshToken ? R"(, "refreshToken": "fake-refresh"}})" : "}}");
  }
  void signInWith(const std::string& token, std::optional<double> expiresIn,
                  bool refreshToken = true) {
    writeFile(credentialsFile(), signIn(token, expiresIn, refreshToken));
  }
  void installClaude(const std::string& script) {
    testing::FakePrograms::installScript(temp, "claude", script);
  }
  void storeLegacyToken() {
    ASSERT_EQ(
        secrets->add({ClaudeTokenStore::service, ClaudeTokenStore::account, "", legacyToken, {}}),
        SecretStatus::success);
  }
  // The failure of the last read, checked never to carry a token.
  SourceFailure failureOf(const ClaudeDirectSource& source) {
    SourceFailure failure = source.lastFailure().value_or(SourceFailure{"(none)", "", false});
    for (const std::string& token : {claudeToken, legacyToken, std::string("fake-refresh")}) {
      EXPECT_EQ((failure.summary + failure.hint).find(token), std::string::npos);
    }
    return failure;
  }

  testing::TemporaryFolder temp;
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>(start);
  std::shared_ptr<FakeHttpTransport> http = std::make_shared<FakeHttpTransport>();
  std::shared_ptr<FileSecretStore> secrets =
      std::make_shared<FileSecretStore>(temp.path() / "keychain", clock);
  ReaderContext context;
};

TEST_F(ClaudeDirectSourceTest, AReadingCarriesTheWindowsThePlanAndItsSource) {
  signInWith(claudeToken, 3600);
  http->answer(200);
  ClaudeDirectSource source(false, context);
  std::vector<UsageWindow> windows = {{300, 37, addingSeconds(start, 9000), {}},
                                      {10080, 12.5, {}, {}}};
  ProviderSnapshot claude{"claude", "Claude Code", "Max", "live", start, windows};
  EXPECT_EQ(source.read(),
            (Snapshot{start, {claude}, "Anthropic", "https://api.anthropic.com/api/oauth/usage"}));
  EXPECT_EQ(source.lastFailure(), std::nullopt);
  EXPECT_EQ(source.sessionExpiry(), addingSeconds(start, 3600));
  ASSERT_EQ(http->requests.size(), 1u);
  EXPECT_EQ(http->tokenSent(0), claudeToken);
  EXPECT_EQ(http->deadlines[0], 0.3);
}

TEST_F(ClaudeDirectSourceTest, EndpointFailuresExplainThemselvesAndSuccessClearsThem) {
  signInWith(claudeToken, 3600);
  ClaudeDirectSource source(false, context);
  using enum HttpResponse::Outcome;
  struct Row {
    HttpResponse::Outcome outcome;
    int status;
    std::string summary;
    bool needsUser;
  };
  // How each outcome of the transport becomes a failure is ClaudeUsageFetchTest's; here, that the
  // reader passes the failure on, who must act included.
  for (const Row& row : {Row{completed, 401, "Anthropic rejected the stored session", true},
                         Row{timedOut, 0, "Anthropic usage request timed out", false}}) {
    http->answers = {{row.outcome, row.status, ""}};
    EXPECT_EQ(source.read(), std::nullopt) << row.summary;
    EXPECT_EQ(failureOf(source).summary, row.summary);
    EXPECT_EQ(failureOf(source).needsUserAction, row.needsUser) << row.summary;
  }
  http->answers = {};
  http->answer(200);
  EXPECT_TRUE(source.read());
  EXPECT_EQ(source.lastFailure(), std::nullopt);
}

// The words follow the language; whether the provider is refusing for rate does not.
TEST_F(ClaudeDirectSourceTest, A429IsARateLimitInEveryLanguage) {
  signInWith(claudeToken, 86400);
  UserDefaults defaults(context.locations.userDefaultsFile());
  std::set<std::string> summaries;
  for (const char* language : {"en", "de"}) {
    SCOPED_TRACE(language);
    Localization::apply(language, defaults);
    http->answer(429);
    auto reader = std::make_shared<ClaudeDirectSource>(false, context);
    PolledSource source(reader, 300, 1800, 60, clock);
    EXPECT_EQ(source.read(), std::nullopt);
    summaries.insert(failureOf(*reader).summary);
    EXPECT_EQ(reader->lastFailure()->kind, SourceFailure::Kind::rateLimited);
    // The manual refresh a minute later is refused: the provider's quiet lasts 600 seconds.
    clock->advance(61);
    EXPECT_FALSE(source.forceRefresh());
    EXPECT_EQ(source.manualRefreshAvailableIn(), 539);
  }
  Localization::apply("", defaults);
  EXPECT_EQ(summaries.size(), 2u) << "both languages were tried";
}

// Every status's failure is ClaudeCredentialsChoice's; here, that the reader passes on the file's
// status and its own permission to prompt.
TEST_F(ClaudeDirectSourceTest, AMissingUnreadableOrDamagedSignInSendsNothing) {
  const std::string missing = "(missing)", folder = "(a folder)";
  const std::string damaged = "Claude Code credentials not readable";
  struct Row {
    std::string contents;
    bool allowPrompt;
    std::string summary;
    bool needsUser;
  };
  for (const Row& row :
       {Row{missing, false, "Claude Code has not signed in on this computer", true},
        Row{folder, false, "The keyring was not asked", false},
        Row{signIn(claudeToken, 3600).substr(0, 40), true, damaged, true}}) {
    fs::remove_all(credentialsFile());
    if (row.contents == folder) fs::create_directories(credentialsFile());
    if (row.contents != folder && row.contents != missing)
      writeFile(credentialsFile(), row.contents);
    ClaudeDirectSource source(row.allowPrompt, context);
    EXPECT_EQ(source.read(), std::nullopt);
    SourceFailure failure = failureOf(source);
    EXPECT_EQ(failure.summary, row.summary) << row.contents;
    EXPECT_EQ(failure.needsUserAction, row.needsUser) << row.contents;
    EXPECT_EQ(source.sessionExpiry(), std::nullopt);
    if (row.summary == damaged) {
      EXPECT_EQ(failure.hint,
                "Sign in once with the Claude Code CLI, then allow access when the keyring asks. "
                "(Keyring status 0)");
    }
  }
  EXPECT_TRUE(http->requests.empty());
}

TEST_F(ClaudeDirectSourceTest, ALapsedSignInIsNeverSentAndTheHintSaysWhoRenewsIt) {
  signInWith(claudeToken, -7200, true);
  ClaudeDirectSource source(false, context);
  EXPECT_EQ(source.read(), std::nullopt);
  EXPECT_EQ(failureOf(source),
            (SourceFailure{"Claude Code's access token lapsed 2h ago",
                           "Meterwright is asking Claude Code to renew it. The numbers on screen "
                           "are the last reading before it lapsed.",
                           false}));
  EXPECT_EQ(source.sessionExpiry(), addingSeconds(start, -7200));

  signInWith(claudeToken, -60, false);
  EXPECT_EQ(source.read(), std::nullopt);
  EXPECT_EQ(failureOf(source),
            (SourceFailure{"Claude Code sign-in expired",
                           "Sign in with the Claude Code CLI, then press Refresh Now.", true}));
  EXPECT_TRUE(http->requests.empty());
}

TEST_F(ClaudeDirectSourceTest, OnlyAPromptingReaderAsksForRenewalAndTheHintCountsDown) {
  signInWith(claudeToken, -300, true);
  ClaudeDirectSource quiet(false, context);
  quiet.read();
  EXPECT_EQ(context.renewer->lastAttempt(), Date::min());

  ClaudeDirectSource prompting(true, context);  // no `claude` installed: nothing renews
  EXPECT_EQ(prompting.read(), std::nullopt);
  EXPECT_EQ(context.renewer->lastAttempt(), start);
  std::string hint =
      "Meterwright asks Claude Code to renew it by itself; the next attempt is in "
      "%@. Using Claude Code renews it immediately.";
  EXPECT_EQ(failureOf(prompting).hint, hint.replace(hint.find("%@"), 2, "10m"));
  clock->advance(200);
  EXPECT_EQ(quiet.read(), std::nullopt);
  EXPECT_EQ(failureOf(quiet).summary, "Claude Code's access token lapsed 8m ago");
  EXPECT_EQ(failureOf(quiet).hint, hint.replace(hint.find("10m"), 3, "6m"));
  EXPECT_TRUE(http->requests.empty());
}

TEST_F(ClaudeDirectSourceTest, ASignInRenewedByClaudeCodeIsUsedAndASignedOutOneNeedsTheUser) {
  signInWith(claudeToken, -300, true);
  installClaude("printf 'Select login method:\\n'\nexec /bin/sleep 30\n");
  ClaudeDirectSource signedOut(true, context);
  EXPECT_EQ(signedOut.read(), std::nullopt);
  EXPECT_EQ(failureOf(signedOut),
            (SourceFailure{"Claude Code is signed out",
                           "Sign in with the Claude Code CLI, then press Refresh Now.", true}));
  EXPECT_TRUE(http->requests.empty());

  clock->advance(600);  // the next renewal is due
  installClaude("printf '%s' '" + signIn("fake-renewed-token", 8 * 3600) + "' > '" +
                credentialsFile().string() +
                "'\nprintf 'Try \"edit\"  ? for shortcuts\\n'\nexec /bin/sleep 30\n");
  http->answer(200);
  ClaudeDirectSource source(true, context);
  ASSERT_TRUE(source.read());
  ASSERT_EQ(http->requests.size(), 1u);
  EXPECT_EQ(http->tokenSent(0), "fake-renewed-token");
  EXPECT_EQ(source.sessionExpiry(), addingSeconds(clock->now(), 8 * 3600));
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

  clock->advance(3600);
  fs::remove(credentialsFile());
  EXPECT_EQ(source.read(), std::nullopt);
  EXPECT_EQ(failureOf(source).summary, "Claude Code has not signed in on this computer");
  EXPECT_EQ(source.sessionExpiry(), std::nullopt);
  EXPECT_EQ(http->requests.size(), 3u);
}

TEST_F(ClaudeDirectSourceTest, AStoredLongLivedTokenGoesFirstWithThePlanAskedOnceAndBoundedInTime) {
  storeLegacyToken();
  installClaude(
      "if [ \"$1 $2\" = 'auth status' ]; then echo '{\"subscriptionType\": \"max_20x\"}'; fi\n");
  http->answer(200);
  ClaudeDirectSource source(false, context);
  EXPECT_EQ(source.read()->providers.at(0).plan, "Max 20\u00D7");
  ASSERT_EQ(http->requests.size(), 1u);
  EXPECT_EQ(http->tokenSent(0), legacyToken);
  installClaude("exec /bin/sleep 30\n");  // asked once only, so a hang now costs nothing
  EXPECT_EQ(source.read()->providers.at(0).plan, "Max 20\u00D7");

  std::optional<Snapshot> reading;
  ClaudeDirectSource hanging(false, context);
  EXPECT_LT(testing::ProcessChecks::secondsTaken([&] { reading = hanging.read(); }), 3.0);
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->providers.at(0).plan, std::nullopt);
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
    defaults.remove(rejectedFlag);

    auto reading = ClaudeDirectSource(false, context).read();
    ASSERT_TRUE(reading) << refusal;
    EXPECT_EQ(reading->providers.at(0).plan, "Max");
    ASSERT_EQ(http->requests.size(), 2u);
    EXPECT_EQ(http->tokenSent(0), legacyToken);
    EXPECT_EQ(http->tokenSent(1), claudeToken);
    EXPECT_TRUE(defaults.boolean(rejectedFlag));
    EXPECT_EQ(ClaudeTokenStore::read(*secrets), std::nullopt);
  }
}

TEST_F(ClaudeDirectSourceTest, OtherLongLivedTokenFailuresKeepTheToken) {
  storeLegacyToken();
  http->answer(500);
  ClaudeDirectSource source(false, context);
  EXPECT_EQ(source.read(), std::nullopt);
  EXPECT_EQ(failureOf(source).summary, "Claude Code has not signed in on this computer");
  EXPECT_EQ(ClaudeTokenStore::read(*secrets), legacyToken);
  EXPECT_FALSE(UserDefaults(context.locations.userDefaultsFile()).boolean(rejectedFlag));
}

TEST_F(ClaudeDirectSourceTest, ReadsTheConfiguredClaudeFolderAndEndpoint) {
  const std::string endpoint = "http://127.0.0.1:9/usage";
  context.environment.set("METERWRIGHT_CLAUDE_USAGE_URL", endpoint);
  fs::path elsewhere = temp.path() / "claude-config";
  writeFile(elsewhere / ".credentials.json", signIn(claudeToken, std::nullopt));
  context.environment.set("CLAUDE_CONFIG_DIR", elsewhere.string());
  http->answer(200);
  auto reading = ClaudeDirectSource(false, context).read();
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->sourcePath, endpoint);
  ASSERT_EQ(http->requests.size(), 1u);
  EXPECT_EQ(http->requests[0].url, endpoint);
  EXPECT_EQ(http->tokenSent(0), claudeToken);
}

}  // namespace
}  // namespace meterwright
