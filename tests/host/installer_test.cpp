/*
 * Drives launchInstaller with a scripted attachment gate and a recording launcher, then runs the
 * real DetachedLauncher, XattrAttachmentGate and lockPackageFile on files in a temporary folder.
 * In the scripted tests an Attempt owns one GateScript that the gate and its checks share by
 * reference: a test sets the answers first, makes the call, then reads the recorded calls, owner,
 * thread name and leave count. The checks run on a thread of their own, so those reads rely on
 * that thread being finished when launchInstaller returns. The launcher tests write small shell
 * scripts as installers and poll for the file they produce, because start does not wait for them.
 */
#include "updates/installer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "temp_folder.h"
#include "updates/installer_linux.h"
#include "updates/package_file.h"

namespace ravelin::updates {
namespace {

// The fake clocks sit one below this value and exactly on it, so the limit itself is tested:
// 1'999'999'999 still starts the installer, 2'000'000'000 is refused.
constexpr std::int64_t kExpiry = 2'000'000'000;
const std::string kPath = "/home/user/.local/share/ravelin/updates-v1/download-a1b2c3/setup.msi";
const std::string kSource = "https://updates.larkmoor.example/releases/0.1.4/setup.msi";
const std::string kDebPath =
    "/home/user/.local/share/ravelin/updates-v1/download-a1b2c3/ravelin.deb";
// An opaque non-null handle. The tests compare its address and do not dereference it.
void* const kWindow = reinterpret_cast<void*>(0x1234);

// Records every call of the gate; each step's result can be set.
struct GateScript {
  // A failure here has to leave calls empty and leaves at 0, since nothing was entered.
  HResult apartment = kResultOk;
  HResult create = kResultOk;
  // False pairs the result in create with a null check, so a caller that looks at the result alone
  // would go on with no object.
  bool returnsCheck = true;
  std::map<std::string, HResult> steps;  // by step name; absent = ok
  HResult policy = kResultOk;
  // Matters once policy is kResultFalse; with the default kResultOk the prompt is not reached.
  PromptAnswer answer{kResultOk, true};
  bool throwOnPrompt = false;
  std::vector<std::string> calls;
  // Balance of the apartment: one successful enterApartment must be matched by one leaveApartment
  // on every way out.
  int leaves = 0;
  std::string threadName;
  void* owner = nullptr;
};

// Writes each call into the shared script and returns the result set for that step, so the entries
// in calls show the order in which the code under test went through the check.
class ScriptedCheck final : public AttachmentCheck {
 public:
  explicit ScriptedCheck(GateScript& s) : s_(s) {}
  // The first argument is the text that gets logged, the second the key looked up in steps.
  // Setting steps["source"] thus fails setSource whatever address is passed, while the log still
  // shows that address.
  HResult setClientGuid(const std::string& v) override { return step("guid " + v, "guid"); }
  HResult setClientTitle(const std::string& v) override { return step("title " + v, "title"); }
  HResult setLocalPath(const std::string& v) override { return step("path " + v, "path"); }
  HResult setSource(const std::string& v) override { return step("source " + v, "source"); }
  HResult save() override { return step("save", "save"); }
  HResult checkPolicy() override {
    s_.calls.emplace_back("policy");
    // Linux allows 16 bytes for a thread name including its final zero. "vkz-win-install" has 15
    // characters and just fits.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    // Taken here because this code runs on the thread that does the check; the test body itself
    // runs on another one.
    s_.threadName = name;
    return s_.policy;
  }
  PromptAnswer prompt(void* owner) override {
    s_.calls.emplace_back("prompt");
    s_.owner = owner;
    // The call and the owner are recorded before the throw, so a prompt that faults still counts
    // as reached.
    if (s_.throwOnPrompt)
      throw std::runtime_error("fault on the installer thread");
    return s_.answer;
  }

 private:
  // Logs before it looks up the result, so a failing step is still the last entry in calls; the
  // refusal tests rely on that for lastCall. A step that is absent from the map succeeds.
  HResult step(const std::string& call, const std::string& name) {
    s_.calls.push_back(call);
    const auto it = s_.steps.find(name);
    return it == s_.steps.end() ? kResultOk : it->second;
  }
  GateScript& s_;
};

// Entering the apartment is not logged and leaving it is counted apart, so an empty calls list
// means that create was not reached.
class ScriptedGate final : public AttachmentGate {
 public:
  explicit ScriptedGate(GateScript& s) : s_(s) {}
  HResult enterApartment() override { return s_.apartment; }
  void leaveApartment() override { ++s_.leaves; }
  CreatedCheck create() override {
    s_.calls.emplace_back("create");
    // Both cases give no check but keep the result code as set. CreatedWithoutObject therefore
    // yields kResultOk with null and is reported as 0x00000000, while CreateFails is reported with
    // its own code.
    if (!s_.returnsCheck || failed(s_.create))
      return {s_.create, nullptr};
    return {s_.create, std::make_unique<ScriptedCheck>(s_)};
  }

 private:
  GateScript& s_;
};

// Starts no process. It stores the command before returning startOk, so a start that is reported
// as failed still leaves one entry in started.
struct RecordingLauncher final : InstallerLauncher {
  bool folderOk = true;
  bool startOk = true;
  std::vector<std::vector<std::string>> started;
  // Runs parallel to started: entry 0 here belongs to command 0 there.
  std::vector<bool> inherited;
  framework::Result<std::string> systemFolder() override {
    // This text must not reach the user; launchInstaller answers with its own message about the
    // system path.
    if (!folderOk)
      return framework::fail("no folder");
    return std::string("/opt/installer/bin");
  }
  bool start(const std::vector<std::string>& argv, bool inheritOutput) override {
    started.push_back(argv);
    inherited.push_back(inheritOutput);
    return startOk;
  }
};

std::int64_t beforeExpiry() {
  return kExpiry - 1;
}
std::int64_t atExpiry() {
  return kExpiry;
}
// A negative time lies before the expiry too, so a plain comparison would let -1 through. It has
// to be refused as an invalid clock instead.
std::int64_t before1970() {
  return -1;
}

// The order of the members matters, because they are initialised as declared: gate refers to
// script, and start refers to gate and launcher. Untouched, an Attempt is one that succeeds
// without a prompt, and each test changes just what it needs, even after construction, since start
// sees the same objects.
struct Attempt {
  GateScript script;
  ScriptedGate gate{script};
  RecordingLauncher launcher;
  // For an MSI the program name is joined to the launcher's system folder, giving
  // "/opt/installer/bin/msiexec". For a Debian package the last list is the start of the command,
  // and the package path is appended to it.
  InstallerStart start{gate, launcher, beforeExpiry, "msiexec", {"/opt/pk", "apt-get", "install"}};

  // The window can be passed as null to reach the refusal that comes before the gate.
  framework::Result<void> msi(void* window = kWindow) {
    return launchInstaller(start, std::string(kPackageKindSignedMsi), window, kPath, kSource,
                           kExpiry);
  }
  framework::Result<void> deb(void* window = kWindow) {
    return launchInstaller(start, std::string(kPackageKindSignedDeb), window, kDebPath, kSource,
                           kExpiry);
  }
};

// The package path is an argument of its own, so it needs no quoting.
const std::vector<std::string> kMsiexec{"/opt/installer/bin/msiexec", "/i", kPath, "/norestart"};

TEST(InstallerStart, AllowedByPolicyStartsTheInstallerWithoutPrompt) {
  Attempt run;
  ASSERT_TRUE(run.msi().ok());
  // The whole list is compared, so a missing, added or reordered step fails. Path and source come
  // before save, the policy is asked after it, and no prompt follows when the policy says
  // kResultOk.
  EXPECT_EQ(run.script.calls,
            (std::vector<std::string>{"create", std::string("guid ") + kAttachmentClientGuid,
                                      "title Ravelin", "path " + kPath, "source " + kSource, "save",
                                      "policy"}));
  ASSERT_EQ(run.launcher.started.size(), 1U);
  EXPECT_EQ(run.launcher.started[0], kMsiexec);
  EXPECT_TRUE(run.launcher.inherited[0]);
  EXPECT_EQ(run.script.leaves, 1);
  EXPECT_EQ(run.script.threadName, "vkz-win-install");
}

TEST(InstallerStart, PromptConfirmedStartsTheInstaller) {
  Attempt run;
  // kResultFalse is not a failure: it leaves the decision to the prompt, and the default answer
  // confirms it.
  run.script.policy = kResultFalse;
  ASSERT_TRUE(run.msi().ok());
  EXPECT_EQ(run.script.calls.back(), "prompt");
  EXPECT_EQ(run.script.owner, kWindow);
  EXPECT_EQ(run.launcher.started, (std::vector<std::vector<std::string>>{kMsiexec}));
}

// One way for the gate to say no. The message is compared in full, and lastCall names the step
// after which nothing more may be called. The lambdas capture nothing, so a plain function pointer
// holds them.
struct Refusal {
  const char* name;
  void (*arrange)(GateScript&);
  const char* message;
  const char* lastCall;
};

// A row of the table keeps a pointer into this string, so it must live as long as the parameters
// do; namespace scope gives it that.
const std::string kCancelled =
    "Windows hat den Installerstart abgebrochen oder nicht bestätigt (0x800704C7). Die App bleibt "
    "geöffnet.";

class InstallerRefusal : public testing::TestWithParam<Refusal> {};

// Every row fails after the apartment was entered, so leaves must be 1 in each, even where create
// gave no check to work with.
TEST_P(InstallerRefusal, StartsNothingAndLeavesTheApartment) {
  Attempt run;
  GetParam().arrange(run.script);
  const auto result = run.msi();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, GetParam().message);
  EXPECT_TRUE(run.launcher.started.empty());
  EXPECT_EQ(run.script.calls.back(), GetParam().lastCall);
  EXPECT_EQ(run.script.leaves, 1);
}

// The eight digits in each message show which result was passed on: the policy's, the prompt's,
// that of the failed step or that of create.
INSTANTIATE_TEST_SUITE_P(
    Gate, InstallerRefusal,
    testing::Values(
        Refusal{"PromptCancelled",
                [](GateScript& s) {
                  // The prompt itself worked and the user declined, so there is no failure code to
                  // show. The message carries the code of kResultCancelled instead.
                  s.policy = kResultFalse;
                  s.answer = {kResultOk, false};
                },
                kCancelled.c_str(), "prompt"},
        Refusal{"BlockedByPolicy",
                [](GateScript& s) { s.policy = static_cast<HResult>(0x800C0001U); },
                "Windows hat den Installerstart abgebrochen oder nicht bestätigt (0x800C0001). Die "
                "App bleibt geöffnet.",
                "policy"},
        Refusal{"PromptFails",
                [](GateScript& s) {
                  // The answer says execute, yet the failed result wins: nothing is started and
                  // 0x80070005 is shown.
                  s.policy = kResultFalse;
                  s.answer = {static_cast<HResult>(0x80070005U), true};
                },
                "Windows hat den Installerstart abgebrochen oder nicht bestätigt (0x80070005). Die "
                "App bleibt geöffnet.",
                "prompt"},
        Refusal{"SourceRefusedStopsBeforeSave",
                [](GateScript& s) { s.steps["source"] = static_cast<HResult>(0x80070057U); },
                "Windows hat den Installerstart abgebrochen oder nicht bestätigt (0x80070057). Die "
                "App bleibt geöffnet.",
                "source https://updates.larkmoor.example/releases/0.1.4/setup.msi"},
        Refusal{"CreatedWithoutObject", [](GateScript& s) { s.returnsCheck = false; },
                "Windows hat den Installerstart abgebrochen oder nicht bestätigt (0x00000000). Die "
                "App bleibt geöffnet.",
                "create"},
        Refusal{"CreateFails", [](GateScript& s) { s.create = static_cast<HResult>(0x80040154U); },
                "Windows hat den Installerstart abgebrochen oder nicht bestätigt (0x80040154). Die "
                "App bleibt geöffnet.",
                "create"}),
    [](const testing::TestParamInfo<Refusal>& p) { return std::string(p.param.name); });

// A clock equal to the expiry is already too late. The count of leaves shows that the gate was
// still entered and that this refusal gives the apartment back as well.
TEST(InstallerStart, PromptConfirmedAfterTheOfferExpiredStartsNothing) {
  Attempt run;
  run.script.policy = kResultFalse;
  run.start.now = atExpiry;
  const auto result = run.msi();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message,
            "Das Updateangebot ist inzwischen abgelaufen. Bitte erneut nach Updates suchen.");
  EXPECT_TRUE(run.launcher.started.empty());
  EXPECT_EQ(run.script.leaves, 1);
}

// Each block takes a fresh Attempt, because calls, started and leaves add up over its lifetime.
// The default policy allows the start here, so what fails is a later step.
TEST(InstallerStart, AfterTheGate) {
  {
    Attempt run;
    run.start.now = before1970;
    EXPECT_EQ(run.msi().error().message, "Systemzeit ist ungültig.");
  }
  {
    Attempt run;
    run.launcher.folderOk = false;
    EXPECT_EQ(run.msi().error().message, "Windows-Systempfad ist ungültig.");
    EXPECT_TRUE(run.launcher.started.empty());
  }
  {
    Attempt run;
    run.launcher.startOk = false;
    EXPECT_EQ(run.msi().error().message, "Windows Installer konnte nicht gestartet werden.");
    EXPECT_EQ(run.script.leaves, 1);
  }
}

TEST(InstallerStart, BeforeTheGate) {
  {
    Attempt run;
    // Without a window the prompt would have no owner, so the refusal comes before create is
    // called.
    EXPECT_EQ(run.msi(nullptr).error().message,
              "Das App-Fenster für die Windows-Sicherheitsabfrage ist nicht verfügbar.");
    EXPECT_TRUE(run.script.calls.empty());
  }
  {
    Attempt run;
    run.script.apartment = static_cast<HResult>(0x8001010EU);
    EXPECT_EQ(run.msi().error().message,
              "Windows-Anwendungsschutz konnte nicht initialisiert werden.");
    EXPECT_TRUE(run.script.calls.empty());
    EXPECT_EQ(run.script.leaves, 0);  // never entered, never left
  }
  {
    Attempt run;
    run.script.policy = kResultFalse;
    // An exception that escaped the installer thread would end the whole process. It has to be
    // caught there and come back to the caller as an ordinary error.
    run.script.throwOnPrompt = true;
    EXPECT_EQ(run.msi().error().message, "Windows-Installerstart wurde abgebrochen.");
    EXPECT_TRUE(run.launcher.started.empty());
  }
}

// An EXE skips the attachment check altogether: a null window and an expired clock do not stop it,
// and calls stays empty. Its command is the path alone, and it does not inherit the output as
// msiexec does.
TEST(InstallerStart, SignedExeStartsWithoutGateOrExpiry) {
  Attempt run;
  run.start.now = atExpiry;
  const std::string exe = "/tmp/download-x/setup.exe";
  ASSERT_TRUE(launchInstaller(run.start, std::string(kPackageKindAuthenticode), nullptr, exe,
                              kSource, kExpiry)
                  .ok());
  EXPECT_TRUE(run.script.calls.empty());
  EXPECT_EQ(run.launcher.started, (std::vector<std::vector<std::string>>{{exe}}));
  EXPECT_FALSE(run.launcher.inherited[0]);

  run.launcher.startOk = false;
  EXPECT_EQ(launchInstaller(run.start, std::string(kPackageKindAuthenticode), nullptr, exe, kSource,
                            kExpiry)
                .error()
                .message,
            "Geprüftes Installationsprogramm konnte nicht gestartet werden.");
}

TEST(InstallerStart, GateRefusalWritesEightUpperCaseDigits) {
  EXPECT_EQ(gateRefusal(kResultCancelled), kCancelled);
  // Two digits are enough for 0x2A, so this shows the padding with zeros to eight as well as the
  // capital A.
  EXPECT_EQ(gateRefusal(0x2A),
            "Windows hat den Installerstart abgebrochen oder nicht bestätigt (0x0000002A). Die App "
            "bleibt geöffnet.");
}

// A file that does not exist reads as an empty string, so a polling loop that ran out of time ends
// in a failed comparison with readable output.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DetachedLauncher, StartsInItsOwnSessionWithOnlyTheStandardHandles) {
  TempFolder folder;
  const auto script = folder.path() / "installer";
  const auto out = folder.path() / "out";
  {
    // The script drops its first argument, the number of the leaked descriptor, before it prints
    // the rest. It writes to a .tmp name and renames that at the end, so the polling below cannot
    // see a half-written file.
    std::ofstream s(script);
    // Field 6 of /proc/self/stat is the session; a new session's leader is the process itself.
    s << "#!/bin/sh\n"
         "sid=$(cut -d' ' -f6 /proc/$$/stat)\n"
         "leak=$1; shift\n"
         "{ printf '%s|' \"$@\"; [ \"$sid\" = \"$$\" ] && echo own-session; "
         "readlink /proc/$$/fd/0; [ -e /proc/$$/fd/$leak ] && echo leaked || echo closed; } > '" +
             out.string() + ".tmp' && mv '" + out.string() + ".tmp' '" + out.string() + "'\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // A descriptor without close-on-exec, as a library might leave one.
  const int leaked = fcntl(STDERR_FILENO, F_DUPFD, 50);
  // F_DUPFD gives the lowest free number from 50 up, or -1 on failure, and -1 would make the check
  // for a leak meaningless.
  ASSERT_GE(leaked, 50);
  DetachedLauncher launcher(folder.path().string());
  ASSERT_EQ(*launcher.systemFolder(), folder.path().string());
  const bool started = launcher.start(
      {script.string(), std::to_string(leaked), "/i", "/x/setup.msi", "/norestart"}, false);
  // Closed after start has returned, so that the descriptor was open, and could have been
  // inherited, while the child was being made.
  close(leaked);
  ASSERT_TRUE(started);
  // Waits at most 500 times 10 ms, about five seconds, and stops as soon as the file is there.
  for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // printf ends each argument with a bar and writes no newline, so own-session stands on the same
  // line. The next line is the target of standard input, the last one the state of the leaked
  // descriptor.
  EXPECT_EQ(slurp(out), "/i|/x/setup.msi|/norestart|own-session\n/dev/null\nclosed\n");
  // The program must be given by an absolute path. The missing one below shows that a program
  // which cannot be run is reported by start itself, not lost in the detached child.
  EXPECT_FALSE(launcher.start({"relative/installer"}, false));
  EXPECT_FALSE(launcher.start({(folder.path() / "missing").string()}, false));
  // The system folder has to be absolute and has to exist.
  EXPECT_FALSE(DetachedLauncher("relative").systemFolder().ok());
  EXPECT_FALSE(DetachedLauncher((folder.path() / "missing").string()).systemFolder().ok());
}

TEST(XattrAttachmentGate, RecordsTheOriginAndAsksTheUser) {
  TempFolder folder;
  const std::string package = (folder.path() / "setup.msi").string();
  // The temporary stream is closed at the end of this statement, so the package is complete before
  // the check gets its path.
  std::ofstream(package) << "MSI";
  std::vector<std::string> asked;
  bool answer = true;
  // answer is captured by reference, so changing it further down changes what the same check gets
  // from its second prompt.
  XattrAttachmentGate gate([&](void* owner, const framework::Question& q) {
    EXPECT_EQ(owner, kWindow);
    asked.push_back(q.text);
    return answer;
  });
  CreatedCheck created = gate.create();
  ASSERT_TRUE(created.check);
  AttachmentCheck& check = *created.check;
  EXPECT_EQ(check.setClientGuid(kAttachmentClientGuid), kResultOk);
  EXPECT_EQ(check.setClientTitle("Ravelin"), kResultOk);
  EXPECT_EQ(check.setLocalPath(package), kResultOk);
  EXPECT_EQ(check.setSource(kSource), kResultOk);
  ASSERT_EQ(check.save(), kResultOk);
  std::string origin(256, '\0');
  // getxattr returns the length of the value and adds no final zero, so the buffer is cut to that
  // length before it is compared.
  origin.resize(static_cast<std::size_t>(
      getxattr(package.c_str(), kOriginUrlAttribute, origin.data(), origin.size())));
  EXPECT_EQ(origin, kSource);
  // A matching marker does not allow the start by itself; the real gate leaves that to the user.
  EXPECT_EQ(check.checkPolicy(), kResultFalse);
  EXPECT_TRUE(check.prompt(kWindow).execute);
  answer = false;
  EXPECT_FALSE(check.prompt(kWindow).execute);
  ASSERT_EQ(asked.size(), 2U);
  // The question names the file without its folder, and the full source beside it.
  EXPECT_NE(asked[0].find("„setup.msi“"), std::string::npos);
  EXPECT_NE(asked[0].find(kSource), std::string::npos);

  // A marker changed after saving is refused without asking.
  const std::string other = "https://elsewhere.example/setup.msi";
  // With flags 0 an existing attribute is replaced, so the file now names another origin than the
  // one given to setSource.
  ASSERT_EQ(setxattr(package.c_str(), kOriginUrlAttribute, other.data(), other.size(), 0), 0);
  // The policy reads the marker back from the file at each call. The result is now a failure, not
  // kResultFalse, and a failed policy ends the start without a prompt.
  EXPECT_EQ(check.checkPolicy(), kResultAccessDenied);
  EXPECT_EQ(check.setSource(""), static_cast<HResult>(0x80070057U));
}

}  // namespace
}  // namespace ravelin::updates

namespace ravelin::updates {
namespace {

// --- the Debian package ---------------------------------------------------

const std::vector<std::string> kAptInstall{"/opt/pk", "apt-get", "install", kDebPath};

// The steps of the gate are the same as for an MSI; the name of the thread and the command differ.
TEST(DebInstallerStart, AskedThenHandedToThePackageInstallationOnItsOwnThread) {
  Attempt run;
  run.script.policy = kResultFalse;
  ASSERT_TRUE(run.deb().ok());
  EXPECT_EQ(run.script.calls,
            (std::vector<std::string>{"create", std::string("guid ") + kAttachmentClientGuid,
                                      "title Ravelin", "path " + kDebPath, "source " + kSource,
                                      "save", "policy", "prompt"}));
  EXPECT_EQ(run.script.owner, kWindow);
  EXPECT_EQ(run.script.threadName, "vkz-installer");
  EXPECT_EQ(run.launcher.started, (std::vector<std::vector<std::string>>{kAptInstall}));
  EXPECT_EQ(run.script.leaves, 1);
}

TEST(DebInstallerStart, EveryRefusalStartsNothingAndSaysNothingOfWindows) {
  // These rows take the whole Attempt, unlike the MSI table, because some of them change the clock
  // or the launcher and not the script.
  const std::vector<std::pair<void (*)(Attempt&), std::string>> refusals = {
      {[](Attempt& a) {
         a.script.policy = kResultFalse;
         a.script.answer = {kResultOk, false};
       },
       "Der Installerstart wurde abgebrochen oder nicht bestätigt (0x800704C7). Die App bleibt "
       "geöffnet."},
      {[](Attempt& a) { a.script.policy = static_cast<HResult>(0x80070005U); },
       "Der Installerstart wurde abgebrochen oder nicht bestätigt (0x80070005). Die App bleibt "
       "geöffnet."},
      {[](Attempt& a) {
         a.script.policy = kResultFalse;
         a.start.now = atExpiry;
       },
       "Das Updateangebot ist inzwischen abgelaufen. Bitte erneut nach Updates suchen."},
      {[](Attempt& a) { a.start.now = before1970; }, "Systemzeit ist ungültig."},
      {[](Attempt& a) { a.launcher.startOk = false; },
       "Die Paketinstallation des Systems konnte nicht gestartet werden."},
      {[](Attempt& a) { a.script.apartment = kResultFailed; },
       "Anwendungsschutz konnte nicht initialisiert werden."},
      {[](Attempt& a) {
         a.script.policy = kResultFalse;
         a.script.throwOnPrompt = true;
       },
       "Installerstart wurde abgebrochen."},
  };
  for (const auto& [arrange, message] : refusals) {
    Attempt run;
    arrange(run);
    const auto result = run.deb();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, message);
    // The launcher notes a command before it reports failure, so the row with startOk false
    // expects one entry and the others none.
    EXPECT_EQ(run.launcher.started.size(), run.launcher.startOk ? 0U : 1U);
  }
  // Kept out of the loop, which calls deb with its default window.
  Attempt run;
  EXPECT_EQ(run.deb(nullptr).error().message,
            "Das App-Fenster für die Sicherheitsabfrage ist nicht verfügbar.");
  EXPECT_TRUE(run.script.calls.empty());
}

TEST(DebInstallerStart, PkexecKeepsALiveParentWhileTheProgramEnds) {
  TempFolder folder;
  const auto pkexec = folder.path() / "pkexec";
  const auto out = folder.path() / "out";
  {
    std::ofstream s(pkexec);
    // pkexec refuses a caller that has gone: the parent must still run, and
    // not be the program that started it.
    s << "#!/bin/sh\nsleep 0.3\n{ printf '%s|' \"$@\"; cat /proc/$PPID/comm; } > '" + out.string() +
             ".tmp' && mv '" + out.string() + ".tmp' '" + out.string() + "'\n";
  }
  std::filesystem::permissions(pkexec, std::filesystem::perms::owner_all);
  DetachedLauncher launcher("/");
  // Uses the real arguments from debInstallerCommand and swaps in the script for pkexec, so a
  // change to the apt-get options shows up in the comparison below.
  std::vector<std::string> argv = debInstallerCommand(pkexec.string());
  argv.emplace_back("/x/ravelin.deb");
  ASSERT_TRUE(launcher.start(argv, true));
  for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The closing sh is the name of the script's parent, read 0.3 seconds after the start. The shell
  // fixes PPID when it begins, so with a parent gone by then cat would fail, the rename would be
  // skipped and the text would be empty.
  EXPECT_EQ(slurp(out), "/usr/bin/apt-get|install|--yes|--no-remove|/x/ravelin.deb|sh\n");
}

// --- the signed EXE -------------------------------------------------------

TEST(ExeInstallerStart, TheHeldPackageCanBeStartedByItsPath) {
  TempFolder folder;
  const auto exe = folder.path() / "setup.exe";
  const auto ran = folder.path() / "ran";
  {
    std::ofstream s(exe);
    s << "#!/bin/sh\ntouch '" + ran.string() + "'\n";
  }
  // held stays alive until the end of the test, so the start has to work while the package is
  // locked.
  auto held = lockPackageFile(exe, /*executable=*/true);
  ASSERT_TRUE(held.ok()) << held.error();
  DetachedLauncher launcher(folder.path().string());
  ASSERT_TRUE(launcher.start({exe.string()}, false));
  for (int i = 0; i < 500 && !std::filesystem::exists(ran); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(std::filesystem::exists(ran));
  // Still nobody's to write.
  EXPECT_EQ(std::filesystem::status(exe).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);

  // A package that is only read cannot be started.
  const auto msi = folder.path() / "setup.msi";
  // copy_file takes over the permissions, so the copy begins with the execute bit. The refusal
  // below therefore comes from the lock without the executable flag.
  std::filesystem::copy_file(exe, msi);
  auto readOnly = lockPackageFile(msi);
  ASSERT_TRUE(readOnly.ok());
  EXPECT_FALSE(launcher.start({msi.string()}, false));
}

}  // namespace
}  // namespace ravelin::updates
