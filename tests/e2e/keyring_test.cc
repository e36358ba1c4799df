// The credential operations against a real gnome-keyring, inside
// scripts/with-desktop-session, and with no Secret Service to reach.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/credentials.h"

extern char** environ;

namespace quorvel::desktop {
namespace {

using Clock = std::chrono::steady_clock;

std::string result_text(const webshell::Status& s) { return s ? "ok" : s.error(); }
std::string result_text(const webshell::Expected<std::optional<std::string>>& r) {
  if (!r) return r.error();
  return r->has_value() ? "value " + **r : "none";
}

// A re-run of this executable as a probe (see run_probe): it performs
// store, read and remove once in the environment it was given, prints one
// line per operation ("<result>\t<milliseconds>") and exits before any test
// starts. QUORVEL_KEYRING_PROBE_TIMEOUT_MS sets the backend's timeout.
// QUORVEL_KEYRING_PROBE=locked first stores a value and locks the keyring.
int probe_main() {
  if (std::string_view(std::getenv("QUORVEL_KEYRING_PROBE")) == "locked") {
    if (!store_credential("auth_token", "kept")) return 1;
    if (std::system("gdbus call --session --dest org.freedesktop.secrets "
                    "--object-path /org/freedesktop/secrets "
                    "--method org.freedesktop.Secret.Service.Lock "
                    "\"['/org/freedesktop/secrets/collection/login']\" >/dev/null") != 0) {
      return 1;
    }
  }
  std::unique_ptr<CredentialBackend> bounded;
  if (const char* ms = std::getenv("QUORVEL_KEYRING_PROBE_TIMEOUT_MS")) {
    bounded = make_secret_service_backend(std::chrono::milliseconds(std::atoi(ms)));
    set_credential_backend(bounded.get());
  }
  auto timed = [](auto op) {
    auto start = Clock::now();
    std::string text = result_text(op());
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    std::printf("%s\t%lld\n", text.c_str(), static_cast<long long>(ms));
  };
  timed([] { return store_credential("auth_token", "probe"); });
  timed([] { return read_credential("auth_token"); });
  timed([] { return remove_credential("auth_token"); });
  std::fflush(stdout);
  set_credential_backend(nullptr);
  return 0;
}

[[maybe_unused]] const bool kIsProbe = [] {
  if (std::getenv("QUORVEL_KEYRING_PROBE") == nullptr) return false;
  _exit(probe_main());
}();

struct ProbeLine {
  std::string text;
  long long ms = 0;
};

// Runs argv with the environment changed (an empty value unsets), and
// returns the probe's lines; gives up, killing it, after a minute.
std::vector<ProbeLine> run_probe(const std::vector<std::string>& argv,
                                 const std::map<std::string, std::string>& changes,
                                 const std::string& mode = "1") {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (!changes.contains(entry.substr(0, entry.find('=')))) env_strings.push_back(entry);
  }
  for (const auto& [key, value] : changes) {
    if (!value.empty()) env_strings.push_back(key + "=" + value);
  }
  env_strings.push_back("QUORVEL_KEYRING_PROBE=" + mode);
  std::vector<char*> envp, args;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& s : argv_copy) args.push_back(s.data());
  args.push_back(nullptr);

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    ADD_FAILURE() << "cannot start " << argv[0];
    return {};
  }
  std::string output;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{out[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      ADD_FAILURE() << "probe hung; output so far: " << output;
      kill(pid, SIGTERM);
      break;
    }
    char buffer[512];
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "probe status " << status;

  std::vector<ProbeLine> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    auto tab = line.rfind('\t');
    if (tab == std::string::npos) continue;
    lines.push_back({line.substr(0, tab), std::atoll(line.c_str() + tab + 1)});
  }
  return lines;
}

std::string self_path() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// Runs a shell command; returns its standard output and error.
std::string shell(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  pclose(pipe);
  return output;
}

int count(const std::string& text, const std::string& piece) {
  int n = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

std::string search_items(const std::string& user) {
  return shell("secret-tool search --all service quorvix-workspace username " + user);
}

std::optional<std::string> read(std::string_view user) {
  auto r = read_credential(user);
  EXPECT_TRUE(r.has_value()) << r.error();
  return r ? *r : std::nullopt;
}

class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DESKTOP_SESSION_DIR"), nullptr)
        << "run through scripts/with-desktop-session";
  }
  void TearDown() override {
    (void)remove_credential("auth_token");
    (void)remove_credential("base_url");
  }
};

TEST_F(KeyringTest, StoresReadsReplacesAndDeletesBothUsers) {
  for (std::string user : {"auth_token", "base_url"}) {
    SCOPED_TRACE(user);
    EXPECT_EQ(read(user), std::nullopt);
    ASSERT_TRUE(store_credential(user, "first " + user).has_value());
    EXPECT_EQ(read(user), "first " + user);
    ASSERT_TRUE(store_credential(user, "second " + user).has_value());
    EXPECT_EQ(read(user), "second " + user);

    // What other programs see: one item, labelled with the target name.
    std::string items = search_items(user);
    EXPECT_EQ(count(items, "label = "), 1) << items;
    EXPECT_NE(items.find("label = " + user + ".quorvix-workspace"), std::string::npos) << items;
    EXPECT_NE(items.find("secret = second " + user), std::string::npos) << items;
  }
  EXPECT_EQ(read("auth_token"), "second auth_token");
  for (std::string user : {"auth_token", "base_url"}) {
    ASSERT_TRUE(remove_credential(user).has_value());
    EXPECT_EQ(read(user), std::nullopt);
    EXPECT_TRUE(remove_credential(user).has_value()) << "removing a missing entry succeeds";
  }
  EXPECT_EQ(count(search_items("auth_token") + search_items("base_url"), "label = "), 0);
}

TEST_F(KeyringTest, EmptyValueAndValueWithNulComeBackAsStored) {
  ASSERT_TRUE(store_credential("auth_token", "").has_value());
  EXPECT_EQ(read("auth_token"), "");
  const std::string with_nul("tok\0en \xC3\xA9", 9);
  ASSERT_TRUE(store_credential("auth_token", with_nul).has_value());
  EXPECT_EQ(read("auth_token"), with_nul);
}

TEST_F(KeyringTest, ItemWrittenByAnotherProgramIsReadThenReplaced) {
  shell("printf other | secret-tool store --label=x service quorvix-workspace username auth_token");
  EXPECT_EQ(read("auth_token"), "other");

  ASSERT_TRUE(store_credential("auth_token", "ours").has_value());
  EXPECT_EQ(read("auth_token"), "ours");
  std::string items = search_items("auth_token");
  EXPECT_EQ(count(items, "label = "), 1) << items;
  EXPECT_NE(items.find("label = auth_token.quorvix-workspace"), std::string::npos) << items;
}

TEST_F(KeyringTest, BytesThatAreNotUtf8ReadAsBadEncoding) {
  shell("printf 'a\\377b' | secret-tool store --label=x service quorvix-workspace username base_url");
  auto r = read_credential("base_url");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "keystore get error: Data is not UTF-8 encoded");
}

// Every operation fails with the store_unavailable text, quickly.
void expect_unavailable(const std::vector<ProbeLine>& lines, const std::string& platform_error) {
  ASSERT_EQ(lines.size(), 3u);
  const std::string text = "Couldn't access platform secure storage: " + platform_error;
  EXPECT_EQ(lines[0].text, "keystore store error: " + text);
  EXPECT_EQ(lines[1].text, "keystore get error: " + text);
  EXPECT_EQ(lines[2].text, text);
  for (const auto& line : lines) EXPECT_LT(line.ms, 5000) << line.text;
}

const std::string kWrapper = QUORVEL_SOURCE_DIR "/scripts/with-desktop-session";

// A locked item is neither read as missing nor reported removed, and
// nothing asks to unlock it. In a session of its own, since the keyring is
// left locked.
TEST(LockedKeyring, IsUnavailableNotEmpty) {
  auto lines = run_probe({kWrapper, self_path()}, {}, "locked");
  ASSERT_EQ(lines.size(), 3u);
  const std::string text =
      "Couldn't access platform secure storage: The Secret Service collection is locked";
  EXPECT_EQ(lines[0].text, "keystore store error: " + text);
  EXPECT_EQ(lines[1].text, "keystore get error: " + text);
  EXPECT_EQ(lines[2].text, text);
  for (const auto& line : lines) EXPECT_LT(line.ms, 5000) << line.text;
}

TEST(NoSecretService, DeadBusSocket) {
  std::string dead = std::string(std::getenv("DESKTOP_SESSION_DIR")) + "/no-such-bus";
  expect_unavailable(run_probe({self_path()}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dead}}),
                     "Could not connect: No such file or directory");
}

TEST(NoSecretService, NoBusAndNoDisplay) {
  // GLib also looks for a bus at $XDG_RUNTIME_DIR/bus.
  expect_unavailable(run_probe({self_path()}, {{"DBUS_SESSION_BUS_ADDRESS", ""},
                                              {"DISPLAY", ""},
                                              {"XDG_RUNTIME_DIR", ""}}),
                     "Cannot autolaunch D-Bus without X11 $DISPLAY");
}

TEST(NoSecretService, BusWithoutTheService) {
  auto lines = run_probe({kWrapper, self_path()}, {{"WITH_DESKTOP_NO_KEYRING", "1"}});
  expect_unavailable(lines, "The name org.freedesktop.secrets was not provided by any .service files");
}

// Folders for a private bus run by dbus-run-session.
std::filesystem::path fresh_folder(const std::string& name) {
  auto dir = std::filesystem::path(std::getenv("DESKTOP_SESSION_DIR")) / name;
  std::filesystem::create_directories(dir / "runtime");
  std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
  return dir;
}

// The system's own bus setup starts gnome-keyring on demand; with no login
// keyring yet there is nothing to store into, and no prompt to create one.
TEST(NoSecretService, KeyringWithoutACollection) {
  auto dir = fresh_folder("no-collection");
  auto lines = run_probe({"/usr/bin/dbus-run-session", "--", self_path()},
                         {{"HOME", dir.string()},
                          {"XDG_DATA_HOME", (dir / "data").string()},
                          {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
                          {"GNOME_KEYRING_CONTROL", ""}});
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text,
            "keystore store error: Couldn't access platform secure storage: "
            "The Secret Service has no default collection");
  EXPECT_EQ(lines[1].text, "none");
  EXPECT_EQ(lines[2].text, "ok");
  for (const auto& line : lines) EXPECT_LT(line.ms, 5000) << line.text;
}

// A Secret Service whose start never completes: the bus would wait for it
// far longer than the operation's timeout.
TEST(NoSecretService, ServiceThatNeverStartsEndsAtTheTimeout) {
  auto dir = fresh_folder("never-starts");
  std::filesystem::create_directories(dir / "services");
  {
    std::ofstream service(dir / "services" / "org.freedesktop.secrets.service");
    // Stays connected to the bus without taking the name, and so ends with it.
    service << "[D-BUS Service]\nName=org.freedesktop.secrets\n"
               "Exec=/bin/sh -c 'exec dbus-monitor --address \"$DBUS_STARTER_ADDRESS\" >/dev/null'\n";
    std::ofstream config(dir / "bus.conf");
    config << "<busconfig><type>session</type><listen>unix:tmpdir=" << (dir / "runtime").string()
           << "</listen><auth>EXTERNAL</auth><servicedir>" << (dir / "services").string()
           << "</servicedir><policy context=\"default\"><allow send_destination=\"*\"/>"
              "<allow own=\"*\"/></policy></busconfig>\n";
  }
  auto lines = run_probe(
      {"/usr/bin/dbus-run-session", "--config-file=" + (dir / "bus.conf").string(), "--", self_path()},
      {{"QUORVEL_KEYRING_PROBE_TIMEOUT_MS", "1500"}});
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& line : lines) {
    EXPECT_NE(line.text.find("Couldn't access platform secure storage: "
                             "No answer from the Secret Service within 1500 ms"),
              std::string::npos)
        << line.text;
    EXPECT_GE(line.ms, 1500);
    EXPECT_LT(line.ms, 4000);
  }
}

}  // namespace
}  // namespace quorvel::desktop
