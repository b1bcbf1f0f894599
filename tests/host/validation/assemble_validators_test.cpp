// `make validators` (tools/assemble-validators.sh) on small archives of the
// publishers' structure: the layout the program expects, and a refusal that
// changes nothing for an archive that lacks what it needs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "corpus.h"
#include "validation/validator_run.h"
#include "validator_test_support.h"

namespace ravelin {
namespace {

namespace fs = std::filesystem;

// Missing parent folders are made first, so callers can name deep paths directly. An existing file
// is replaced, and binary mode keeps the bytes as given, which the exact content comparisons below
// rely on.
void writeText(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Returns the raw status of std::system, not a decoded exit code, so callers compare it with 0
// only. The string passes through the shell, which is why callers put paths in single quotes.
int shell(const std::string& command) {
  return std::system(command.c_str());  // NOLINT(concurrency-mt-unsafe): no other thread runs
}

// Follows the links behind /usr/bin/javac to the real bin folder of the JDK, where jar and java
// lie side by side. If javac cannot be resolved, the path is empty and the result is plain "jar",
// which the shell then looks up on its PATH.
std::string jarTool() {
  std::error_code error;
  return (fs::canonical("/usr/bin/javac", error).parent_path() / "jar").string();
}

// A ZIP archive of `folder`'s content.
fs::path zipOf(const fs::path& folder, const fs::path& archive) {
  // With -C and "." the entries are named relative to the folder: config/scenarios.xml is stored
  // as scenarios.xml. Without --no-manifest the archive would also hold a META-INF entry. The
  // check is an EXPECT because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(shell("'" + jarTool() + "' --create --no-manifest --file '" + archive.string() +
                  "' -C '" + folder.string() + "' ."),
            0);
  return archive;
}

// One XRechnung scenario, which the EN 16931 set must drop, and three EN 16931 ones, which it must
// keep. Two of those match on the identifier, once with spaces inside the brackets and once
// without; the CII one already matches on the root alone. The text starts right after the raw
// string's opening because an XML declaration must be the very first characters.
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
    <namespace prefix="cbc">urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2</namespace>
    <namespace prefix="invoice">urn:oasis:names:specification:ubl:schema:xsd:Invoice-2</namespace>
    <match>exists(/invoice:Invoice[ cbc:CustomizationID/text() = 'urn:cen.eu:en16931:2017' ])</match>
    <validateWithXmlSchema><resource><name>UBL</name><location>resources/ubl/Invoice.xsd</location></resource></validateWithXmlSchema>
  </scenario>
  <scenario>
    <name>EN16931 (UBL CreditNote)</name>
    <namespace prefix="cn">urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2</namespace>
    <match>exists(/cn:CreditNote[cbc:CustomizationID/text() = 'urn:cen.eu:en16931:2017'])</match>
  </scenario>
  <scenario>
    <name>EN16931 (CII)</name>
    <namespace prefix="rsm">urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100</namespace>
    <match>exists(/rsm:CrossIndustryInvoice)</match>
  </scenario>
  <noScenarioReport><resource><name>default</name><location>resources/default-report.xsl</location></resource></noScenarioReport>
</scenarios>
)";

// Builds a fresh set of input archives for each test in a folder of its own, so a test may add
// files or spoil the result without affecting another. Derived fixtures inherit these archives and
// can replace single ones when they call assemble().
class AssembleValidatorsTest : public testing::Test {
 protected:
  AssembleValidatorsTest() {
    // Not a real program: a ZIP signature followed by a word of its own. The word lets a test tell
    // from the content which file ended up under which name.
    writeText(work_.path() / "kosit" / "validator-1.6.3" / "validator-1.6.3-standalone.jar",
              "PK\x03\x04 kosit");
    // A second jar in the same archive, so that picking just any jar would show up when
    // validator.jar is compared with the standalone jar's content.
    writeText(work_.path() / "kosit" / "validator-1.6.3" / "libs" / "other.jar", "PK\x03\x04");
    kosit_ = zipOf(work_.path() / "kosit", work_.path() / "validator-1.6.3.zip");
    writeText(work_.path() / "config" / "scenarios.xml", std::string(kScenarios));
    writeText(work_.path() / "config" / "resources" / "ubl" / "Invoice.xsd", "<xs:schema/>");
    xrechnung_ = zipOf(work_.path() / "config", work_.path() / "xrechnung-3.0.2.zip");
    writeText(work_.path() / "Mustang-CLI-2.26.0.jar", "PK\x03\x04 mustang");
    mustang_ = work_.path() / "Mustang-CLI-2.26.0.jar";
  }

  // Passes target, KoSIT archive, configuration archive and Mustang jar in this fixed order.
  // Without a Mustang path the fourth argument is still passed, as an empty string. Error output
  // is discarded because many calls are meant to be refused; the result is the raw status from
  // shell().
  int assemble(const fs::path& kosit, const fs::path& xrechnung, const std::string& mustang = "") {
    return shell(std::string("'") + RAVELIN_SOURCE_DIR + "/tools/assemble-validators.sh' '" +
                 dest().string() + "' '" + kosit.string() + "' '" + xrechnung.string() + "' '" +
                 mustang + "' 2>/dev/null");
  }
  // The fixture never creates this folder or its parent "build"; the script does. So whatever lies
  // in "build" after a run comes from the script, and counting its entries reveals leftovers.
  [[nodiscard]] fs::path dest() const { return work_.path() / "build" / "validation"; }

  TempFolder work_;
  fs::path kosit_;
  fs::path xrechnung_;
  fs::path mustang_;
};

TEST_F(AssembleValidatorsTest, AssemblesTheLayoutTheProgramExpects) {
  ASSERT_EQ(assemble(kosit_, xrechnung_, mustang_.string()), 0);
  // read_symlink returns the link's stored target without following it and throws if java is not a
  // link. Only the start is compared, as the folder name ends in the machine's architecture.
  const fs::path java = fs::read_symlink(dest() / "java" / "bin" / "java");
  EXPECT_TRUE(java.string().starts_with("/usr/lib/jvm/java-17-openjdk-")) << java;
  EXPECT_EQ(readWholeFile(dest() / "validator.jar"), "PK\x03\x04 kosit");
  EXPECT_EQ(readWholeFile(dest() / "mustang.jar"), "PK\x03\x04 mustang");
  // The XRechnung set must be the archive's file byte for byte; only the EN 16931 set is
  // rewritten.
  EXPECT_EQ(readWholeFile(dest() / "xrechnung" / "scenarios.xml"), kScenarios);
  EXPECT_TRUE(fs::is_regular_file(dest() / "xrechnung" / "resources" / "ubl" / "Invoice.xsd"));
  EXPECT_TRUE(fs::is_regular_file(dest() / "en16931" / "resources" / "ubl" / "Invoice.xsd"));
  const std::string en16931 = readWholeFile(dest() / "en16931" / "scenarios.xml");
  EXPECT_EQ(en16931.find("EN16931 XRechnung"), std::string::npos) << en16931;
  EXPECT_NE(en16931.find("<name>EN16931 (UBL Invoice)</name>"), std::string::npos) << en16931;
  // The resource paths gain the set's folder in front: resources/ubl/Invoice.xsd becomes
  // en16931/resources/ubl/Invoice.xsd. The next check covers the default report, which stands
  // outside any scenario and must be changed as well.
  EXPECT_NE(en16931.find("<location>en16931/resources/ubl/Invoice.xsd</location>"),
            std::string::npos)
      << en16931;
  EXPECT_NE(en16931.find("<location>en16931/resources/default-report.xsl</location>"),
            std::string::npos)
      << en16931;
  // The condition in brackets is gone and only the root element counts:
  // exists(/cn:CreditNote[...]) becomes exists(/cn:CreditNote). The CII match had no condition and
  // must come through unchanged.
  for (const std::string_view match :
       {"<match>exists(/invoice:Invoice)</match>", "<match>exists(/cn:CreditNote)</match>",
        "<match>exists(/rsm:CrossIndustryInvoice)</match>"}) {
    EXPECT_NE(en16931.find(match), std::string::npos) << match << '\n' << en16931;
  }
  // The fixture names itself without version, date or rules.
  EXPECT_EQ(readWholeFile(dest() / "xrechnung" / "ruleset.txt"), "XRechnung\n");
  // Parts that the configuration does not state are left out together with their separators.
  // ReleasedConfigurationTest checks the same label with all parts present.
  EXPECT_EQ(readWholeFile(dest() / "en16931" / "ruleset.txt"),
            "EN16931 (Konfiguration XRechnung)\n");
  // Only the folder itself is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dest().parent_path()), fs::directory_iterator()),
            1);
}

TEST_F(AssembleValidatorsTest, MustangIsOptional) {
  // The empty fourth argument must count as "no Mustang" and not as a path that cannot be found.
  ASSERT_EQ(assemble(kosit_, xrechnung_), 0);
  EXPECT_FALSE(fs::exists(dest() / "mustang.jar"));
}

TEST_F(AssembleValidatorsTest, ArchiveThatLacksWhatItNeedsChangesNothing) {
  // A complete folder has to exist first, otherwise there would be nothing that a refused run
  // could damage.
  ASSERT_EQ(assemble(kosit_, xrechnung_), 0);
  // The marker belongs to no archive, so a run that replaced the folder would lose it. Its
  // survival is checked after all the refusals.
  writeText(dest() / "marker", "before");
  const fs::path empty = work_.path() / "empty";
  writeText(empty / "README.txt", "nothing here");
  const fs::path emptyZip = zipOf(empty, work_.path() / "empty.zip");
  // Has a resources folder but no scenario list, so finding resources alone must not be enough.
  writeText(work_.path() / "noscenarios" / "resources" / "x.xsd", "<x/>");
  const fs::path noScenarios = zipOf(work_.path() / "noscenarios", work_.path() / "noscen.zip");

  EXPECT_NE(assemble(emptyZip, xrechnung_), 0);  // no standalone jar
  EXPECT_NE(assemble(kosit_, emptyZip), 0);      // no scenarios.xml
  EXPECT_NE(assemble(kosit_, noScenarios), 0);   // no scenarios.xml beside resources
  EXPECT_NE(assemble(kosit_, mustang_), 0);      // not a configuration
  // Both archives are good here and only the optional file is wrong: a Mustang path that is given
  // must be usable, or the whole run is refused.
  EXPECT_NE(assemble(kosit_, xrechnung_, (work_.path() / "empty" / "README.txt").string()), 0);
  EXPECT_NE(assemble(work_.path() / "missing.zip", xrechnung_), 0);
  // An EN 16931 set that could not check CII invoices.
  std::string withoutCii(kScenarios);
  // The search text starts at the element's indentation, so the erased range covers the whole
  // scenario and the rest stays well-formed. "</scenario>" has 11 characters and the line break is
  // the twelfth, hence + 12.
  const std::size_t cii = withoutCii.find("  <scenario>\n    <name>EN16931 (CII)</name>");
  withoutCii.erase(cii, withoutCii.find("</scenario>", cii) + 12 - cii);
  writeText(work_.path() / "nocii" / "scenarios.xml", withoutCii);
  writeText(work_.path() / "nocii" / "resources" / "ubl" / "Invoice.xsd", "<xs:schema/>");
  // This archive has both the list and the resources, so the refusal can only come from the list's
  // content.
  EXPECT_NE(assemble(kosit_, zipOf(work_.path() / "nocii", work_.path() / "nocii.zip")), 0);
  EXPECT_EQ(readWholeFile(dest() / "marker"), "before");
  EXPECT_EQ(std::distance(fs::directory_iterator(dest().parent_path()), fs::directory_iterator()),
            1);
}

// The released XRechnung configuration, made by the tests' script from the
// corpus's scenario list.
class ReleasedConfigurationTest : public AssembleValidatorsTest {
 protected:
  // The steps build on each other: the corpus is needed for the archive, the archive for the
  // extracted list, and a successful assembly for every test of this fixture. A failed ASSERT here
  // keeps the test body from running.
  void SetUp() override {
    RAVELIN_NEEDS_CORPUS();
    const fs::path archives = work_.path() / "released";
    ASSERT_EQ(shell(std::string("'") + RAVELIN_SOURCE_DIR + "/tests/released-kosit-archives.sh' '" +
                    corpusDir().string() + "' '" + archives.string() + "'"),
              0);
    released_zip_ = archives / "xrechnung-3.0.2-configuration.zip";
    releasedScenarios_ = archives / "scenarios.xml";
    // unzip -p writes the entry to standard output. This archive keeps its content below a top
    // folder, xrechnung-3.0.2/, while the small fixture archive has scenarios.xml at its root; the
    // script has to accept both.
    ASSERT_EQ(shell("unzip -p '" + released_zip_.string() + "' xrechnung-3.0.2/scenarios.xml >'" +
                    releasedScenarios_.string() + "'"),
              0);
    released_ = readWholeFile(releasedScenarios_);
    // The expected labels and matches below hold for this release only, so another one stops here
    // with a clear failure.
    ASSERT_NE(released_.find("<name>Validator Configuration XRechnung 3.0.2</name>"),
              std::string::npos);
    ASSERT_EQ(assemble(kosit_, released_zip_), 0);
  }

  std::string released_;
  fs::path released_zip_;
  fs::path releasedScenarios_;
};

// Evaluates each scenario's match the way the KoSIT validator does (Saxon,
// the scenario's own namespaces) and prints, per document, the names of the
// scenarios that match it.
constexpr std::string_view kMatchProbe = R"java(
import java.io.File;
import java.util.*;
import net.sf.saxon.s9api.*;

public class MatchProbe {
  public static void main(String[] args) throws Exception {
    Processor processor = new Processor(false);
    DocumentBuilder builder = processor.newDocumentBuilder();
    XPathCompiler reader = processor.newXPathCompiler();
    reader.declareNamespace("s", "http://www.xoev.de/de/validator/framework/1/scenarios");
    XdmNode scenarios = builder.build(new File(args[0]));
    for (int i = 1; i < args.length; i++) {
      XdmNode document = builder.build(new File(args[i]));
      List<String> matched = new ArrayList<>();
      for (XdmItem scenario : reader.evaluate("/s:scenarios/s:scenario", scenarios)) {
        XPathCompiler compiler = processor.newXPathCompiler();
        for (XdmItem ns : reader.evaluate("s:namespace", scenario)) {
          compiler.declareNamespace(((XdmNode) ns).getAttributeValue(new QName("prefix")),
              ns.getStringValue().trim());
        }
        XPathSelector match =
            compiler.compile(reader.evaluateSingle("string(s:match)", scenario).getStringValue()).load();
        match.setContextItem(document);
        if (match.effectiveBooleanValue()) {
          matched.add(reader.evaluateSingle("normalize-space(s:name)", scenario).getStringValue());
        }
      }
      System.out.println(String.join("|", matched));
    }
  }
}
)java";

// Tests check that this jar exists before they run the probe; otherwise its absence would surface
// as a failed Java command.
constexpr std::string_view kSaxon = "/usr/share/java/Saxon-HE.jar";

// Document (below the corpus) -> the names of the matching scenarios, "|"-joined.
std::vector<std::string> matchingScenarios(const fs::path& scenarios,
                                           const std::vector<std::string>& documents,
                                           const fs::path& work) {
  // Java runs a single source file directly and compiles it in memory, so no separate compile step
  // is needed. The class path serves both the compilation and the run.
  writeText(work / "MatchProbe.java", std::string(kMatchProbe));
  std::string command = "'" + (fs::path(jarTool()).parent_path() / "java").string() + "' -cp '" +
                        std::string(kSaxon) + "' '" + (work / "MatchProbe.java").string() + "' '" +
                        scenarios.string() + "'";
  // All documents go into one command, so Java starts once per scenario list. The probe prints its
  // lines in argument order.
  for (const auto& document : documents) {
    command += " '" + (corpusDir() / document).string() + "'";
  }
  command += " >'" + (work / "matched.txt").string() + "'";
  EXPECT_EQ(shell(command), 0) << command;
  std::vector<std::string> lines;
  std::istringstream in(readWholeFile(work / "matched.txt"));
  // A document without a match yields an empty line, which is kept as an empty string. That way
  // entry i belongs to document i.
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Peppol BIS 3.0 (invoice and credit note), ZUGFeRD comfort, Factur-X extended and
// the bare EN 16931 identifier: every one gets its syntax's EN 16931 scenario.
const std::vector<std::pair<std::string, std::string>> kEn16931Documents = {
    {"en16931/ubl-testfiles/BIS_Billing_30-Telefoni.xml", "EN16931 (UBL Invoice)"},
    {"en16931/ubl-testfiles/BIS_Billing_30-Kreditering_med_kreditnota.xml",
     "EN16931 (UBL CreditNote)"},
    {"en16931/cii-examples/CII_business_example_02.xml", "EN16931 (CII)"},
    {"mustang-library-tests/Extended_SubInvoiceLines_Hardware_Bsp2.xml", "EN16931 (CII)"},
    {"en16931/ubl-examples/ubl-tc434-example1.xml", "EN16931 (UBL Invoice)"},
};

TEST_F(ReleasedConfigurationTest, En16931SetMatchesEveryDocumentOfItsSyntaxByItsRoot) {
  ASSERT_TRUE(fs::is_regular_file(kSaxon)) << "Saxon-HE (libsaxonhe-java) is not installed";
  std::vector<std::string> documents;
  for (const auto& [document, scenario] : kEn16931Documents) {
    documents.push_back(document);
  }
  // Their identifiers are the ones the scenarios of the release did not know.
  EXPECT_NE(readWholeFile(corpusDir() / documents[0])
                .find("<cbc:CustomizationID>urn:cen.eu:en16931:2017#compliant#urn:fdc:peppol.eu:"
                      "2017:poacc:billing:3.0</cbc:CustomizationID>"),
            std::string::npos);
  EXPECT_NE(readWholeFile(corpusDir() / documents[2])
                .find("<ram:ID>urn:ferd:CrossIndustryDocument:invoice:1p0:comfort</ram:ID>"),
            std::string::npos);
  EXPECT_NE(readWholeFile(corpusDir() / documents[3])
                .find("<ram:ID>urn:cen.eu:en16931:2017#conformant#urn:factur-x.eu:1p0:extended"
                      "</ram:ID>"),
            std::string::npos);

  const auto assembled =
      matchingScenarios(dest() / "en16931" / "scenarios.xml", documents, work_.path());
  // Must be fatal, since the loop indexes both lists by the same position.
  ASSERT_EQ(assembled.size(), documents.size());
  for (std::size_t i = 0; i < documents.size(); ++i) {
    // Equality also proves that only one scenario matches: two matches would arrive as "A|B".
    EXPECT_EQ(assembled[i], kEn16931Documents[i].second) << documents[i];
  }
  // The configuration as released matches only the last of them.
  const auto released = matchingScenarios(releasedScenarios_, documents, work_.path());
  EXPECT_EQ(released, (std::vector<std::string>{"", "", "", "", "EN16931 (UBL Invoice)"}));
}

TEST_F(ReleasedConfigurationTest, XrechnungSetStaysAsReleased) {
  ASSERT_TRUE(fs::is_regular_file(kSaxon)) << "Saxon-HE (libsaxonhe-java) is not installed";
  EXPECT_EQ(readWholeFile(dest() / "xrechnung" / "scenarios.xml"), released_);
  const auto matched =
      matchingScenarios(dest() / "xrechnung" / "scenarios.xml",
                        {"xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml",
                         "xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_uncefact.xml",
                         "xrechnung-testsuite/business-cases/extension/04.03a-INVOICE_ubl.xml",
                         "en16931/ubl-testfiles/BIS_Billing_30-Telefoni.xml"},
                        work_.path());
  // The last document is the Peppol invoice that the EN 16931 set does accept. Here it must match
  // nothing, so the widened matches have not leaked into the XRechnung set.
  EXPECT_EQ(matched,
            (std::vector<std::string>{"EN16931 XRechnung (UBL Invoice)", "EN16931 XRechnung (CII)",
                                      "EN16931 XRechnung Extension (UBL Invoice)", ""}));
}

TEST_F(ReleasedConfigurationTest, LabelsNameTheInstalledConfiguration) {
  // Both labels carry the same three facts in different order: each set names first what it checks
  // against.
  EXPECT_EQ(readWholeFile(dest() / "xrechnung" / "ruleset.txt"),
            "XRechnung 3.0.2 / 2026-01-31 / EN16931 1.3.15\n");
  EXPECT_EQ(readWholeFile(dest() / "en16931" / "ruleset.txt"),
            "EN16931 1.3.15 (Konfiguration XRechnung 3.0.2 / 2026-01-31)\n");

  // A run on a folder with these labels names them in its result.
  const TempFolder installed;
  const fs::path dir = installed.path() / "validation";
  ASSERT_EQ(shell(std::string(RAVELIN_VALIDATOR_STANDIN) + " --install '" + dir.string() + "'"), 0);
  for (const char* set : {"xrechnung", "en16931"}) {
    fs::copy_file(dest() / set / "ruleset.txt", dir / set / "ruleset.txt");
  }
  const TempFolder runs;
  const std::string invoice =
      "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\"/>";
  // The format selects the set whose label is reported: "XRechnung" reads xrechnung/ruleset.txt,
  // "EN 16931" reads the other. The result holds the line without its line break.
  const auto xrechnung = runValidator(invoice, "XRechnung", std::nullopt, dir, {runs.path()});
  ASSERT_TRUE(xrechnung) << xrechnung.error();
  EXPECT_EQ(xrechnung->ruleset, "XRechnung 3.0.2 / 2026-01-31 / EN16931 1.3.15");
  const auto en16931 = runValidator(invoice, "EN 16931", std::nullopt, dir, {runs.path()});
  ASSERT_TRUE(en16931) << en16931.error().message;
  EXPECT_EQ(en16931->ruleset, "EN16931 1.3.15 (Konfiguration XRechnung 3.0.2 / 2026-01-31)");
}

}  // namespace
}  // namespace ravelin
