// `make validators` (tools/assemble-validators.sh) on small archives of the
// publishers' structure: the layout the program expects, and a refusal that
// changes nothing for an archive that lacks what it needs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "validator_test_support.h"

namespace ravelin {
namespace {

namespace fs = std::filesystem;

// Creates the missing parent folders first, so a nested path needs no preparation by the caller.
// An existing file is truncated and written anew. A write that fails is not reported here; it
// shows later, when the content is read or archived.
void writeText(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// The result is the raw status of std::system, which on POSIX is a wait status and not the exit
// code: a command that exits with 1 comes back as 256. Compare it with 0 only.
int shell(const std::string& command) {
  return std::system(command.c_str());  // NOLINT(concurrency-mt-unsafe): no other thread runs
}

// Follows the links behind /usr/bin/javac to the JDK's own bin folder and names the jar tool
// beside it. If javac is absent, canonical gives an empty path instead of throwing, the result is
// plain "jar", and the shell looks for it in PATH.
std::string jarTool() {
  std::error_code error;
  return (fs::canonical("/usr/bin/javac", error).parent_path() / "jar").string();
}

// A ZIP archive of `folder`'s content.
fs::path zipOf(const fs::path& folder, const fs::path& archive) {
  // With -C and "." the entry names are relative to `folder`, so no temporary path gets into the
  // archive, and --no-manifest keeps out an entry the folder does not have. EXPECT is used because
  // ASSERT cannot stand in a function that returns a value. The single quotes carry paths with
  // spaces, but not paths with an apostrophe.
  EXPECT_EQ(shell("'" + jarTool() + "' --create --no-manifest --file '" + archive.string() +
                  "' -C '" + folder.string() + "' ."),
            0);
  return archive;
}

// Two scenarios share one schema, and the fallback report names a second resource. The layout test
// needs all of that: one scenario has to go from the en16931 copy, the other has to stay, and both
// kinds of location have to be rewritten.
constexpr std::string_view kScenarios =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<scenarios xmlns="http://www.xoev.de/de/validator/framework/1/scenarios" frameworkVersion="1.0.0">
  <name>XRechnung</name>
  <scenario>
    <name>EN16931 XRechnung (UBL Invoice)</name>
    <validateWithXmlSchema><resource><name>UBL</name><location>resources/ubl/Invoice.xsd</location></resource></validateWithXmlSchema>
  </scenario>
  <scenario>
    <name>EN16931 (UBL Invoice)</name>
    <validateWithXmlSchema><resource><name>UBL</name><location>resources/ubl/Invoice.xsd</location></resource></validateWithXmlSchema>
  </scenario>
  <noScenarioReport><resource><name>default</name><location>resources/default-report.xsl</location></resource></noScenarioReport>
</scenarios>
)";

// Builds both archives and the Mustang jar anew for each test, inside one temporary folder, so no
// test sees the output of another.
class AssembleValidatorsTest : public testing::Test {
 protected:
  AssembleValidatorsTest() {
    // The jars are only a ZIP signature followed by a word. That word is what the layout test
    // compares, so picking libs/other.jar, which has none, instead of the standalone jar would be
    // noticed.
    writeText(work_.path() / "kosit" / "validator-1.6.3" / "validator-1.6.3-standalone.jar",
              "PK\x03\x04 kosit");
    writeText(work_.path() / "kosit" / "validator-1.6.3" / "libs" / "other.jar", "PK\x03\x04");
    kosit_ = zipOf(work_.path() / "kosit", work_.path() / "validator-1.6.3.zip");
    writeText(work_.path() / "config" / "scenarios.xml", std::string(kScenarios));
    writeText(work_.path() / "config" / "resources" / "ubl" / "Invoice.xsd", "<xs:schema/>");
    xrechnung_ = zipOf(work_.path() / "config", work_.path() / "xrechnung-3.0.2.zip");
    writeText(work_.path() / "Mustang-CLI-2.26.0.jar", "PK\x03\x04 mustang");
    mustang_ = work_.path() / "Mustang-CLI-2.26.0.jar";
  }

  // The script takes its arguments in a fixed order: destination, validator archive, configuration
  // archive, Mustang jar. Without a jar the fourth argument is still passed, as an empty string.
  // Messages on stderr are dropped, so a test sees the status alone.
  int assemble(const fs::path& kosit, const fs::path& xrechnung, const std::string& mustang = "") {
    return shell(std::string("'") + RAVELIN_SOURCE_DIR + "/tools/assemble-validators.sh' '" +
                 dest().string() + "' '" + kosit.string() + "' '" + xrechnung.string() + "' '" +
                 mustang + "' 2>/dev/null");
  }
  // The fixture creates neither "build" nor "validation". Whatever lies in "build" after a run was
  // put there by the script, which is why the tests can count its entries to find leftovers.
  [[nodiscard]] fs::path dest() const { return work_.path() / "build" / "validation"; }

  TempFolder work_;
  fs::path kosit_;
  fs::path xrechnung_;
  fs::path mustang_;
};

TEST_F(AssembleValidatorsTest, AssemblesTheLayoutTheProgramExpects) {
  ASSERT_EQ(assemble(kosit_, xrechnung_, mustang_.string()), 0);
  // read_symlink gives the target stored in the link without following it further, and throws if
  // java is not a link.
  const fs::path java = fs::read_symlink(dest() / "java" / "bin" / "java");
  EXPECT_TRUE(java.string().starts_with("/usr/lib/jvm/java-17-openjdk-")) << java;
  EXPECT_EQ(readWholeFile(dest() / "validator.jar"), "PK\x03\x04 kosit");
  EXPECT_EQ(readWholeFile(dest() / "mustang.jar"), "PK\x03\x04 mustang");
  EXPECT_EQ(readWholeFile(dest() / "xrechnung" / "scenarios.xml"), kScenarios);
  EXPECT_TRUE(fs::is_regular_file(dest() / "xrechnung" / "resources" / "ubl" / "Invoice.xsd"));
  EXPECT_TRUE(fs::is_regular_file(dest() / "en16931" / "resources" / "ubl" / "Invoice.xsd"));
  // The xrechnung copy above must equal the source byte for byte, while this one is edited: the
  // XRechnung scenario is removed and resources/ubl/Invoice.xsd becomes
  // en16931/resources/ubl/Invoice.xsd.
  const std::string en16931 = readWholeFile(dest() / "en16931" / "scenarios.xml");
  EXPECT_EQ(en16931.find("EN16931 XRechnung"), std::string::npos) << en16931;
  EXPECT_NE(en16931.find("<name>EN16931 (UBL Invoice)</name>"), std::string::npos) << en16931;
  EXPECT_NE(en16931.find("<location>en16931/resources/ubl/Invoice.xsd</location>"),
            std::string::npos)
      << en16931;
  EXPECT_NE(en16931.find("<location>en16931/resources/default-report.xsl</location>"),
            std::string::npos)
      << en16931;
  // Only the folder itself is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dest().parent_path()), fs::directory_iterator()),
            1);
}

TEST_F(AssembleValidatorsTest, MustangIsOptional) {
  ASSERT_EQ(assemble(kosit_, xrechnung_), 0);
  EXPECT_FALSE(fs::exists(dest() / "mustang.jar"));
}

TEST_F(AssembleValidatorsTest, ArchiveThatLacksWhatItNeedsChangesNothing) {
  ASSERT_EQ(assemble(kosit_, xrechnung_), 0);
  // Put into a finished folder, the marker shows whether a later run that fails has cleared or
  // replaced that folder.
  writeText(dest() / "marker", "before");
  const fs::path empty = work_.path() / "empty";
  writeText(empty / "README.txt", "nothing here");
  const fs::path emptyZip = zipOf(empty, work_.path() / "empty.zip");
  writeText(work_.path() / "noscenarios" / "resources" / "x.xsd", "<x/>");
  const fs::path noScenarios = zipOf(work_.path() / "noscenarios", work_.path() / "noscen.zip");

  EXPECT_NE(assemble(emptyZip, xrechnung_), 0);  // no standalone jar
  EXPECT_NE(assemble(kosit_, emptyZip), 0);      // no scenarios.xml
  EXPECT_NE(assemble(kosit_, noScenarios), 0);   // no scenarios.xml beside resources
  EXPECT_NE(assemble(kosit_, mustang_), 0);      // not a configuration
  // Both archives are good here and only the optional jar is not one, so a bad extra must also
  // stop the whole run.
  EXPECT_NE(assemble(kosit_, xrechnung_, (work_.path() / "empty" / "README.txt").string()), 0);
  EXPECT_NE(assemble(work_.path() / "missing.zip", xrechnung_), 0);
  EXPECT_EQ(readWholeFile(dest() / "marker"), "before");
  EXPECT_EQ(std::distance(fs::directory_iterator(dest().parent_path()), fs::directory_iterator()),
            1);
}

}  // namespace
}  // namespace ravelin
