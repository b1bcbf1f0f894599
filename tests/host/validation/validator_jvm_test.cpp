// A real Java runtime (Debian's OpenJDK 17) under the confinement, with the
// fixed options, running a tiny jar built here in the place of the KoSIT
// validator: it starts, its threads work, it cannot start processes, its
// temporary files stay in the run folder, and its memory stays below the limit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "validation/validator_process.h"
#include "validation/validator_run.h"
#include "validator_test_support.h"

namespace ravelin {
namespace {

// The Java runtime of Debian's OpenJDK 17 package, found through its javac.
std::filesystem::path jdkBin() {
  // /usr/bin/javac is usually a chain of links. Resolving it leads to the JDK's own bin folder,
  // where java and jar lie beside it; an empty path tells the test that there is no JDK.
  std::error_code error;
  const auto javac = std::filesystem::canonical("/usr/bin/javac", error);
  return error ? std::filesystem::path() : javac.parent_path();
}

// Reports as "key=value" lines, which contextLines() splits again. The program finds the run
// folder as the argument after "-o" and writes its report there as "invoice-report.xml". It does
// not delete its temporary file, so that file is left for the run's own clean-up. The heap figure
// comes from 1000 blocks of 2^18 bytes, four to a MiB: 1000 / 4 = 250.
constexpr std::string_view kProbe = R"(
import java.io.*;
import java.nio.charset.StandardCharsets;
import java.nio.file.*;
import java.util.*;

public class Probe {
  public static void main(String[] args) throws Exception {
    StringBuilder out = new StringBuilder("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<probe>\n");
    String folder = null;
    for (int i = 0; i < args.length; i++) {
      out.append("arg=").append(args[i]).append('\n');
      if (args[i].equals("-o")) folder = args[i + 1];
    }
    for (String key : new String[] {"java.io.tmpdir", "file.encoding", "stdout.encoding",
        "java.awt.headless", "javax.xml.accessExternalDTD", "javax.xml.accessExternalSchema"}) {
      out.append("property=").append(key).append('=').append(System.getProperty(key)).append('\n');
    }
    File temporary = File.createTempFile("probe", ".tmp");
    out.append("temporary-folder=").append(temporary.getParent()).append('\n');
    try {
      new ProcessBuilder("/bin/true").start().waitFor();
      out.append("process=started\n");
    } catch (IOException e) {
      out.append("process=refused\n");
    }
    final boolean[] ran = {false};
    Thread thread = new Thread(() -> ran[0] = true);
    thread.start();
    thread.join();
    out.append("thread=").append(ran[0] ? "started" : "refused").append('\n');
    // Most of the heap the option allows (250 of 384 MiB), held while the memory is read.
    List<byte[]> held = new ArrayList<>();
    // Blocks of 256 KiB: not so large that each takes heap regions of its own.
    for (int i = 0; i < 1000; i++) {
      byte[] block = new byte[1 << 18];
      Arrays.fill(block, (byte) i);
      held.add(block);
    }
    out.append("held-mib=").append(held.size() / 4).append('\n');
    for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
      if (line.startsWith("VmPeak") || line.startsWith("VmHWM") || line.startsWith("VmData")) {
        out.append("memory=").append(line.replaceAll("\\s+", " ")).append('\n');
      }
    }
    out.append("</probe>\n");
    Files.write(Paths.get(folder, "invoice-report.xml"), out.toString().getBytes(StandardCharsets.UTF_8));
  }
}
)";

TEST(ValidatorJvmTest, RealJavaRuntimeRunsAJarUnderTheConfinement) {
  const auto bin = jdkBin();
  ASSERT_FALSE(bin.empty()) << "Debian's OpenJDK 17 (openjdk-17-jdk-headless) is not installed";
  const TempFolder work;
  const auto sources = work.path() / "src";
  std::filesystem::create_directories(sources);
  std::ofstream(sources / "Probe.java") << kProbe;
  const auto dir = work.path() / "validation";
  // Builds the layout the run relies on for "UBL": the launcher in java/bin, validator.jar beside
  // it and the scenarios in en16931. The scenarios can be empty, since the probe only prints their
  // path.
  std::filesystem::create_directories(dir / "java" / "bin");
  std::filesystem::create_directories(dir / "en16931");
  std::ofstream(dir / "en16931" / "scenarios.xml") << "<scenarios/>\n";
  // The single quotes keep paths with spaces whole, and "&&" stops before packing if compiling
  // failed. The main class goes into the jar's manifest, without which "-jar" would find nothing
  // to start.
  const std::string build =
      "'" + (bin / "javac").string() + "' -d '" + (work.path() / "classes").string() + "' '" +
      (sources / "Probe.java").string() + "' && '" + (bin / "jar").string() +
      "' --create --file '" + (dir / "validator.jar").string() + "' --main-class Probe -C '" +
      (work.path() / "classes").string() + "' .";
  ASSERT_EQ(std::system(build.c_str()), 0);  // NOLINT(concurrency-mt-unsafe): no other thread runs
  // A link instead of a copy, because the runtime looks for its libraries relative to the real
  // launcher; a copied java would not find them.
  std::filesystem::create_symlink(bin / "java", dir / "java" / "bin" / "java");

  const TempFolder temp;
  const auto result = runValidator("<Invoice/>", "UBL", std::nullopt, dir, {temp.path()});
  ASSERT_TRUE(result) << result.error();
  auto lines = contextLines(result->report);
  // The probe sees only what follows the jar on the command line: "-s", scenarios, "-r",
  // repository, "-o", run folder and input file, seven in all. That puts the run folder at index
  // 5.
  ASSERT_EQ(lines["arg"].size(), 7U);
  const auto runFolder = std::filesystem::path(lines["arg"][5]);
  EXPECT_EQ(runFolder.parent_path(), std::filesystem::canonical(temp.path()));
  // In the order of the probe's own list. The DTD property must be present with an empty value,
  // which forbids external DTDs; a property that was not set at all would print "null".
  EXPECT_EQ(lines["property"],
            (std::vector<std::string>{
                "java.io.tmpdir=" + runFolder.string(), "file.encoding=UTF-8",
                "stdout.encoding=UTF-8", "java.awt.headless=true",
                "javax.xml.accessExternalDTD=", "javax.xml.accessExternalSchema=file,jar"}));
  EXPECT_EQ(lines["temporary-folder"], std::vector<std::string>{runFolder.string()});
  // The probe writes "refused" only when starting /bin/true throws an IOException, so the JVM must
  // get an ordinary error for it and carry on to the lines that follow.
  EXPECT_EQ(lines["process"], std::vector<std::string>{"refused"});
  EXPECT_EQ(lines["thread"], std::vector<std::string>{"started"});
  // Reaching this line at all shows that the whole amount was allocated and filled; an
  // OutOfMemoryError would have ended the probe before it wrote a report.
  EXPECT_EQ(lines["held-mib"], std::vector<std::string>{"250"});
  // The probe's leftover temporary file was in the run folder, so an empty folder here means it
  // went along with the rest.
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
  // The figures for the record: what the runtime took of the data limit.
  for (const auto& line : lines["memory"]) {
    // Printed for reading only; no figure is compared.
    std::cout << "JVM under RLIMIT_DATA " << kValidatorDataLimit << ": " << line << '\n';
  }
}

}  // namespace
}  // namespace ravelin
