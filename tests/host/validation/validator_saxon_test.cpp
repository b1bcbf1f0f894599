// A real Java workload under the confinement as shipped: Debian's OpenJDK 17
// running Debian's Saxon-HE on an XSLT transformation of a large invoice, in
// the place of the KoSIT validator (same command line, same limits). Every
// run must give its report; the peak memory of each run is printed against
// the limits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include "framework/confined_process.h"
#include "validation/validator_process.h"
#include "validation/validator_run.h"
#include "validator_test_support.h"

namespace ravelin {
namespace {

namespace fs = std::filesystem;

// One absolute path serves three uses below: the check that the package is installed, javac's
// class path, and the manifest's Class-Path, by which the built jar names Saxon itself instead of
// relying on a class path given from outside.
constexpr std::string_view kSaxonJar = "/usr/share/java/Saxon-HE.jar";
// Landlock (this kernel's way) every run of 20; bubblewrap's namespaces, the
// way of a kernel without Landlock, 5 runs.
struct Mechanism {
  // False makes SetUp switch Landlock off for the test, which then needs an executable
  // /usr/bin/bwrap or is skipped.
  bool landlock = true;
  int runs = 20;
};
// Two literals in the test depend on this number: Item 0 must have 4000 / 40 = 100 lines, and the
// last line's note must read LINE-4000. Change them together with it.
constexpr int kLines = 4000;

// Called as the KoSIT validator is: "-s <set>/scenarios.xml -r <repository>
// -o <folder> <input>"; transforms the input with transform.xsl beside the
// scenario file into <folder>/invoice-report.xml and adds its own peak memory.
constexpr std::string_view kRunner = R"java(
import java.io.*;
import java.nio.file.*;
import javax.xml.transform.*;
import javax.xml.transform.stream.*;

public class SaxonRunner {
  public static void main(String[] args) throws Exception {
    String scenarios = null, output = null, input = null;
    for (int i = 0; i < args.length; i++) {
      if (args[i].equals("-s")) scenarios = args[++i];
      else if (args[i].equals("-r")) ++i;
      else if (args[i].equals("-o")) output = args[++i];
      else input = args[i];
    }
    File stylesheet = new File(new File(scenarios).getParentFile(), "transform.xsl");
    TransformerFactory factory = new net.sf.saxon.TransformerFactoryImpl();
    Transformer transformer = factory.newTransformer(new StreamSource(stylesheet));
    StringWriter report = new StringWriter();
    transformer.transform(new StreamSource(new File(input)), new StreamResult(report));
    StringBuilder memory = new StringBuilder();
    for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
      if (line.startsWith("VmPeak") || line.startsWith("VmHWM") || line.startsWith("VmData")) {
        memory.append("\n").append(line.replaceAll("\\s+", " "));
      }
    }
    Files.write(Paths.get(output, "invoice-report.xml"),
        (report.toString() + "\n<!--" + memory + "\n-->\n").getBytes("UTF-8"));
  }
}
)java";

// Groups the lines by item, sums and sorts them, and lists every line with
// its running position in its group: the whole tree is held and walked.
constexpr std::string_view kTransform = R"xsl(<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="2.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:xs="http://www.w3.org/2001/XMLSchema"
    xmlns:cac="urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2"
    xmlns:cbc="urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2"
    exclude-result-prefixes="xs cac cbc">
  <xsl:key name="by-item" match="cac:InvoiceLine" use="cac:Item/cbc:Name"/>
  <xsl:template match="/">
    <xsl:variable name="lines" select="//cac:InvoiceLine"/>
    <report lines="{count($lines)}"
            total="{format-number(sum($lines/cbc:LineExtensionAmount/xs:decimal(.)), '0.00')}">
      <xsl:for-each-group select="$lines" group-by="cac:Item/cbc:Name">
        <xsl:sort select="sum(current-group()/cbc:LineExtensionAmount/xs:decimal(.))"
                  order="descending"/>
        <group item="{current-grouping-key()}" lines="{count(key('by-item', current-grouping-key()))}"
               sum="{format-number(sum(current-group()/cbc:LineExtensionAmount/xs:decimal(.)), '0.00')}">
          <xsl:for-each select="current-group()">
            <xsl:sort select="xs:decimal(cbc:LineExtensionAmount)"/>
            <line id="{cbc:ID}" at="{position()}" note="{string-join(for $w in tokenize(cbc:Note, ' ') return upper-case($w), '-')}"/>
          </xsl:for-each>
        </group>
      </xsl:for-each-group>
    </report>
  </xsl:template>
</xsl:stylesheet>
)xsl";

// A UBL invoice with `lines` lines over 40 items; the amounts are whole
// cents, their sum is returned in `total` (in cents).
std::string largeInvoice(int lines, long long& total) {
  std::ostringstream out;
  out << R"(<?xml version="1.0" encoding="UTF-8"?>
<Invoice xmlns="urn:oasis:names:specification:ubl:schema:xsd:Invoice-2"
 xmlns:cac="urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2"
 xmlns:cbc="urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2">
<cbc:ID>LARGE-1</cbc:ID>
)";
  // The caller's old value is dropped here, so only this invoice's amounts count.
  total = 0;
  for (int i = 1; i <= lines; ++i) {
    const long long cents = 100 + (i * 7919LL) % 99'900;
    // Adding whole cents keeps the sum exact, so it can be compared as text with the stylesheet's
    // xs:decimal sum.
    total += cents;
    out << "<cac:InvoiceLine><cbc:ID>" << i << "</cbc:ID><cbc:Note>line " << i
        << " of the large invoice</cbc:Note><cbc:LineExtensionAmount currencyID=\"EUR\">"
        << cents / 100 << '.' << (cents % 100 < 10 ? "0" : "") << cents % 100
        << "</cbc:LineExtensionAmount><cac:Item><cbc:Name>Item " << i % 40
        << "</cbc:Name></cac:Item></cac:InvoiceLine>\n";
  }
  out << "</Invoice>\n";
  return out.str();
}

// Follows the links behind /usr/bin/javac to the JDK's real folder, because the test also takes
// jar and java from there. An empty path means that javac could not be resolved; the caller must
// check for it before use.
std::filesystem::path jdkBin() {
  std::error_code error;
  // With the error_code overload a missing javac sets `error` instead of throwing.
  const auto javac = fs::canonical("/usr/bin/javac", error);
  return error ? fs::path() : javac.parent_path();
}

// Reads one memory figure from the comment that the runner appends to its report. A missing key
// gives -1, which never raises a peak that starts at 0.
long long kibibytesOf(const std::string& report, const std::string& key) {
  std::smatch match;
  // A single blank after the colon is enough because the runner squeezes each run of white space:
  // a status line with a tab and several blanks arrives as "VmHWM: 123456 kB" and gives 123456.
  const std::regex pattern(key + ": ([0-9]+) kB");
  return std::regex_search(report, match, pattern) ? std::stoll(match[1].str()) : -1;
}

// Chooses the confinement mechanism around each test. SetUp changes the setting for the bubblewrap
// parameter alone, while TearDown puts Landlock back for both, so the order of the two parameters
// does not matter.
class ValidatorSaxonTest : public testing::TestWithParam<Mechanism> {
 protected:
  void SetUp() override {
    if (!GetParam().landlock) {
      // This check comes before the switch, so a skipped test has changed nothing. GTEST_SKIP
      // returns from SetUp, and the test body is then not run.
      if (access("/usr/bin/bwrap", X_OK) != 0) {
        GTEST_SKIP() << "bubblewrap (Debian's bubblewrap) is not installed";
      }
      framework::useLandlockForTests(false);
    }
  }
  // GoogleTest calls this after a failed assertion in the body too, so the bubblewrap setting
  // cannot leak into a later test.
  void TearDown() override { framework::useLandlockForTests(true); }
};

// Builds a validator folder whose jar is the Saxon runner, then sends the same invoice through
// runValidator again and again. Each report is compared with values computed here in C++, so a run
// that ends well but gives a truncated or wrong report also fails.
TEST_P(ValidatorSaxonTest, SaxonTransformsALargeInvoiceUnderTheShippedLimitsEveryTime) {
  const int kRuns = GetParam().runs;
  const auto bin = jdkBin();
  // A missing JDK or Saxon fails the test instead of skipping it, unlike a missing bubblewrap.
  ASSERT_FALSE(bin.empty()) << "Debian's OpenJDK 17 (openjdk-17-jdk-headless) is not installed";
  ASSERT_TRUE(fs::exists(kSaxonJar)) << "Debian's Saxon-HE (libsaxonhe-java) is not installed";
  // Sources, classes and the validator folder live here, apart from the run folder `temp`, so that
  // `temp` can be expected empty after each run.
  const TempFolder work;
  const auto dir = work.path() / "validation";
  fs::create_directories(work.path() / "src");
  fs::create_directories(dir / "java" / "bin");
  fs::create_directories(dir / "en16931");
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before javac reads it. The other files below are written the same way.
  std::ofstream(work.path() / "src" / "SaxonRunner.java") << kRunner;
  // The runner never reads this file; it uses only the path, to find transform.xsl in the same
  // folder.
  std::ofstream(dir / "en16931" / "scenarios.xml") << "<scenarios/>\n";
  std::ofstream(dir / "en16931" / "transform.xsl") << kTransform;
  // The final newline matters: the jar tool may ignore a last manifest line that does not end in
  // one.
  std::ofstream(work.path() / "manifest.txt")
      << "Main-Class: SaxonRunner\nClass-Path: " << kSaxonJar << "\n";
  // The two commands are joined by &&, so jar runs only if javac succeeded, and one exit status
  // covers both. The single quotes keep a temporary path with blanks in one piece.
  const std::string build = "'" + (bin / "javac").string() + "' -cp " + std::string(kSaxonJar) +
                            " -d '" + (work.path() / "classes").string() + "' '" +
                            (work.path() / "src" / "SaxonRunner.java").string() + "' && '" +
                            (bin / "jar").string() + "' --create --file '" +
                            (dir / "validator.jar").string() + "' --manifest '" +
                            (work.path() / "manifest.txt").string() + "' -C '" +
                            (work.path() / "classes").string() + "' .";
  ASSERT_EQ(std::system(build.c_str()), 0);  // NOLINT(concurrency-mt-unsafe): no other thread runs
  // A link is enough, as the Java launcher finds its runtime from the real location of its
  // executable.
  fs::create_symlink(bin / "java", dir / "java" / "bin" / "java");

  long long totalCents = 0;
  const std::string invoice = largeInvoice(kLines, totalCents);
  // Must match the stylesheet's output character for character: `lines` before `total`, and two
  // decimals as format-number's '0.00' gives them. A total of 1,234,505 cents becomes 12345.05.
  const std::string expectedHead = "<report lines=\"" + std::to_string(kLines) + "\" total=\"" +
                                   std::to_string(totalCents / 100) + "." +
                                   (totalCents % 100 < 10 ? "0" : "") +
                                   std::to_string(totalCents % 100) + "\">";
  const TempFolder temp;
  int passed = 0;
  long long peakResident = 0;
  long long peakAddressSpace = 0;
  long long peakData = 0;
  for (int run = 0; run < kRuns; ++run) {
    const auto result = runValidator(invoice, "UBL", std::nullopt, dir, {temp.path()});
    // This must be an ASSERT, since the lines below read the report out of `result`.
    ASSERT_TRUE(result) << "run " << run + 1 << ": " << result.error();
    EXPECT_NE(result->report.find(expectedHead), std::string::npos)
        << result->report.substr(0, 300);
    // The stylesheet takes this count from key('by-item', ...), not from the group, so the check
    // covers Saxon's key index as well as the grouping.
    EXPECT_NE(result->report.find("<group item=\"Item 0\" lines=\"100\""), std::string::npos);
    // The note of the last input line, split at blanks, put in upper case and joined with hyphens,
    // shows that the invoice was processed to its end.
    EXPECT_NE(result->report.find("note=\"LINE-4000-OF-THE-LARGE-INVOICE\""), std::string::npos);
    // Checked inside the loop, so a leftover is reported for the run that first shows it.
    EXPECT_TRUE(fs::is_empty(temp.path()));
    passed += result && result->report.find(expectedHead) != std::string::npos ? 1 : 0;
    // The runner reads these figures after the transformation. VmHWM and VmPeak are the kernel's
    // own peaks, but VmData is the size at the moment of reading, so `peakData` is the highest of
    // those readings over the runs.
    peakResident = std::max(peakResident, kibibytesOf(result->report, "VmHWM"));
    peakAddressSpace = std::max(peakAddressSpace, kibibytesOf(result->report, "VmPeak"));
    peakData = std::max(peakData, kibibytesOf(result->report, "VmData"));
  }
  EXPECT_EQ(passed, kRuns);
  // The report's figures are in units of 1024 bytes and the limit is in bytes, hence the factor.
  EXPECT_LT(peakAddressSpace * 1024, static_cast<long long>(kValidatorAddressSpaceLimit));
  // The figures for the record.
  std::cout << (GetParam().landlock ? "Landlock" : "bubblewrap") << ": Saxon-HE on a "
            << invoice.size() << "-byte invoice of " << kLines << " lines: " << passed << " of "
            << kRuns << " runs passed; peak resident " << peakResident << " KiB, peak data "
            << peakData << " KiB of " << kValidatorDataLimit / 1024 << " KiB, peak address space "
            << peakAddressSpace << " KiB of " << kValidatorAddressSpaceLimit / 1024 << " KiB\n";
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, ValidatorSaxonTest,
                         testing::Values(Mechanism{true, 20}, Mechanism{false, 5}),
                         [](const testing::TestParamInfo<Mechanism>& param) {
                           // GoogleTest appends this to the test's name, so it must be unique in
                           // the suite and free of blanks and punctuation.
                           return std::string(param.param.landlock ? "Landlock" : "Namespaces");
                         });

}  // namespace
}  // namespace ravelin
