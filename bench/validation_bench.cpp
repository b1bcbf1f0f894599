// The host's own time around one validation, against the bare start and
// reaping of the same validator: arguments, the pre-check of the largest
// invoice allowed, the run folder and input file, the confined start, the
// reader, the reaping and the report read back. The stand-in answers at once,
// so what is left is ours.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "framework/runtime.h"
#include "validation/validate_invoice.h"
#include "validation/validator_run.h"
#include "validation/xml_precheck.h"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// An invoice of exactly the byte limit, with as many events as the pre-check allows.
std::string largestInvoice() {
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Invoice "
      "xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\" "
      "xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\">";
  const std::string tail = "</Invoice>";
  // Declaration, line break, root start, padding and root end, then three events a note.
  const std::size_t notes = (ravelin::xml_precheck::kMaxEvents - 5) / 3;
  const std::size_t room = ravelin::xml_precheck::kMaxBytes - head.size() - tail.size();
  const std::size_t perNote = room / notes;
  const std::string open = "<cbc:Note>";
  const std::string close = "</cbc:Note>";
  std::string xml = head;
  for (std::size_t i = 0; i < notes; ++i) {
    xml += open + std::string(perNote - open.size() - close.size(), 'n') + close;
  }
  xml += std::string(ravelin::xml_precheck::kMaxBytes - xml.size() - tail.size(), ' ') + tail;
  return xml;
}

double medianMs(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace

int main() {
  const fs::path work = fs::temp_directory_path() / "ravelin-validation-bench";
  fs::remove_all(work);
  fs::create_directories(work / "tmp");
  const fs::path dir = work / "validation";
  const std::string install =
      std::string(RAVELIN_VALIDATOR_STANDIN) + " --install '" + dir.string() + "'";
  if (std::system(install.c_str()) != 0) {  // NOLINT(concurrency-mt-unsafe)
    std::cerr << "stand-in not installed\n";
    return 1;
  }
  const std::string xml = largestInvoice();
  if (xml.size() != ravelin::xml_precheck::kMaxBytes || !ravelin::precheckInvoiceXml(xml)) {
    std::cerr << "the benchmark invoice does not pass the pre-check\n";
    return 1;
  }

  // Baseline: the same stand-in, the same arguments and input, started and reaped bare.
  const fs::path bareFolder = work / "bare";
  fs::create_directories(bareFolder);
  std::ofstream(bareFolder / "invoice.xml", std::ios::binary) << xml;
  const auto choice = ravelin::chooseEngine("UBL", dir);
  std::vector<std::string> args = {(dir / "java/bin/java").string()};
  for (auto& arg :
       ravelin::validatorArguments(choice, dir, bareFolder, bareFolder / "invoice.xml")) {
    args.push_back(arg);
  }
  std::vector<char*> argv;
  for (auto& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  ravelin::framework::TaskRuntime runtime;
  const ravelin::ValidationSetup setup{
      [&work] { return ravelin::framework::Result<fs::path>(work); }, {work / "tmp"}};

  // The stand-in's line on standard output goes where the host's reader would take it.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

  constexpr int kRounds = 21;
  std::vector<double> bare;
  std::vector<double> full;
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ) != 0) {
      std::cerr << "spawn failed\n";
      return 1;
    }
    waitpid(pid, nullptr, 0);
    bare.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());

    // The page's request as the command's row hands it over, its arguments
    // checked: on the blocking pool, up to the reply's JSON text.
    start = Clock::now();
    auto reply = runtime
                     .spawnBlocking([&]() -> ravelin::framework::Result<std::string> {
                       auto result = ravelin::validateInvoice({xml, "UBL", std::nullopt}, setup);
                       if (!result) {
                         return result.error();
                       }
                       return result->dump();
                     })
                     .get();
    full.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!reply) {
      std::cerr << "validation failed: " << reply.error() << '\n';
      return 1;
    }
  }
  fs::remove_all(work);

  std::vector<double> precheck;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = Clock::now();
    (void)ravelin::precheckInvoiceXml(xml);
    precheck.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }

  const double bareMs = medianMs(bare);
  const double fullMs = medianMs(full);
  std::cout << "validation of an 8 MiB invoice, median of " << kRounds << " rounds\n"
            << "  bare spawn and reap of the stand-in: " << bareMs << " ms\n"
            << "  whole validation through the host:   " << fullMs << " ms\n"
            << "  ratio to the bare spawn: " << fullMs / bareMs << "\n"
            << "  host overhead: " << fullMs - bareMs << " ms (target: under 50 ms)\n"
            << "  of it the pre-check alone: " << medianMs(precheck) << " ms\n";
  return 0;
}
