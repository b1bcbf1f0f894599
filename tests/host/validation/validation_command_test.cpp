// validate_invoice: the PDF argument, one validation at a time, the flag
// given back on every path, and the result as the page receives it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>

#include "corpus.h"
#include "framework/runtime.h"
#include "validation/base64.h"
#include "validation/validate_invoice.h"
#include "validator_test_support.h"

namespace ravelin {
namespace {

namespace text = validation_text;

// What a call came to: with ok set, text is the result's JSON, otherwise the error message.
struct Answer {
  bool ok = false;
  std::string text;
};

// The request as the command's row hands it over once its checks passed.
ValidationRequest requestOf(const nlohmann::json& args) {
  // at() throws when a key is missing, so xml and format are required in every test's arguments.
  ValidationRequest request{args.at("xml"), args.at("format"), std::nullopt};
  // An absent key and a JSON null both leave pdfBase64 unset.
  if (const auto pdf = args.find("pdfBase64"); pdf != args.end() && pdf->is_string()) {
    request.pdfBase64 = pdf->get<std::string>();
  }
  return request;
}

class ValidationCommandTest : public testing::Test {
 protected:
  // Checks after every test, whatever path it took, that the running flag is back to 0. A test
  // therefore has to wait for its answers before it ends.
  ~ValidationCommandTest() override { EXPECT_EQ(validationRunning.load(), 0); }

  // On the blocking pool, as the command's row runs it.
  std::future<Answer> send(const nlohmann::json& args, ValidationSetup setup) {
    // The arguments are converted on the calling thread, so a mistake in them throws in the test
    // and not on the pool. The lambda is mutable because the request is moved out of its capture.
    return runtime_.spawnBlocking([request = requestOf(args), setup = std::move(setup)]() mutable {
      auto result = validateInvoice(std::move(request), setup);
      return result ? Answer{true, result->dump()} : Answer{false, result.error().message};
    });
  }
  std::future<Answer> send(const nlohmann::json& args) { return send(args, standInSetup()); }
  Answer call(const nlohmann::json& args) { return send(args).get(); }

  // The resource folder is supplied as a function, so tests can swap in one that fails and reach
  // the error paths before any validator starts.
  ValidationSetup standInSetup() {
    return {
        [] {
          return framework::Result<std::filesystem::path>(StandInValidators::shared().resources());
        },
        {temp_.path(), std::chrono::seconds(20)}};
  }

  framework::TaskRuntime runtime_;
  TempFolder temp_;
};

nlohmann::json invoiceArgs(const std::string& switches, const std::string& format = "UBL") {
  return {{"xml", invoiceWith(switches)}, {"format", format}};
}

TEST_F(ValidationCommandTest, RealReportComesBackAsTheResultJson) {
  RAVELIN_NEEDS_CORPUS();
  const std::filesystem::path corpus = corpusDir();
  const std::string input = "xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml";
  const std::string report =
      "reports/kosit-1.6.3/xrechnung/"
      "xrechnung-testsuite__business-cases__standard__01.01a-INVOICE_ubl-report.xml";
  ASSERT_TRUE(std::filesystem::exists(corpus / report));
  const Answer answer = call({{"xml", readWholeFile(corpus / input)}, {"format", "XRechnung"}});
  ASSERT_TRUE(answer.ok) << answer.text;
  // ordered_json keeps the keys as they were written, so the comparison below covers their order
  // too. Plain json would sort them.
  const auto json = nlohmann::ordered_json::parse(answer.text);
  std::vector<std::string> keys;
  for (const auto& item : json.items()) {
    keys.push_back(item.key());
  }
  EXPECT_EQ(keys,
            (std::vector<std::string>{"engine", "report", "version", "ruleset", "pdfChecked"}));
  EXPECT_EQ(json["engine"], "kosit");
  // Compared inside EXPECT_TRUE, so a mismatch does not print two whole reports.
  EXPECT_TRUE(json["report"] == readWholeFile(corpus / report));
  EXPECT_EQ(json["version"], "1.6.3");
  EXPECT_EQ(json["ruleset"], "XRechnung 3.0.2 / 2026-08-31 / EN16931 1.3.16");
  EXPECT_EQ(json["pdfChecked"], false);
}

TEST_F(ValidationCommandTest, SecondValidationWhileOneRunsIsRefusedAtOnce) {
  auto first = send(invoiceArgs("ravelin-standin:sleep=1.5"));
  // A bad PDF is refused for its PDF, even now.
  EXPECT_EQ(call({{"xml", "<a/>"}, {"format", "UBL"}, {"pdfBase64", "JVBERg"}}).text,
            text::kPdfInvalid);
  const Answer second = call(invoiceArgs(""));
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.text, text::kAlreadyRunning);
  // A zero wait only asks for the state: the first run is still busy, so the refusal came without
  // waiting for it. The next line shows that the refusal did not disturb that run.
  EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_TRUE(first.get().ok);
  EXPECT_TRUE(call(invoiceArgs("")).ok);  // the flag was given back
}

TEST_F(ValidationCommandTest, FlagIsGivenBackOnFailures) {
  EXPECT_EQ(call(invoiceArgs("ravelin-standin:no-report")).text,
            "KoSIT hat keinen Prüfbericht erstellt.");
  // Read as soon as the answer has arrived, so the flag must be released before the answer is
  // delivered.
  EXPECT_EQ(validationRunning.load(), 0);
  const auto noFolder = [] {
    return framework::Result<std::filesystem::path>(framework::fail("none"));
  };
  EXPECT_EQ(send(invoiceArgs(""), {noFolder, {}}).get().text, text::kNoResourceFolder);
  EXPECT_EQ(validationRunning.load(), 0);
  // The third failure is the XML's own refusal. Its flag is checked by the fixture's destructor.
  EXPECT_EQ(call({{"xml", "<!DOCTYPE a><a/>"}, {"format", "UBL"}}).text,
            "DTD und Entities sind nicht erlaubt.");
}

TEST_F(ValidationCommandTest, PdfArgumentAtItsLengthBound) {
  const auto noFolder = [] {
    return framework::Result<std::filesystem::path>(framework::fail("none"));
  };
  // 26,214,400 bytes: decoded, so the command goes on to the resource folder.
  std::string encoded(kMaxPdfBase64Chars - 2, 'A');
  // 26,214,400 leaves a remainder of 1 when divided by 3, so the last group carries one byte and
  // needs two pads. "A" stands for six zero bits, so no stray bits remain before the padding.
  encoded += "==";
  EXPECT_EQ(decodeBase64Strict(encoded)->size(), 26'214'400U);
  EXPECT_EQ(send({{"xml", "<a/>"}, {"format", "ZUGFeRD / Factur-X"}, {"pdfBase64", encoded}},
                 {noFolder, {}})
                .get()
                .text,
            text::kNoResourceFolder);
  // One character over the bound. The length is no longer a multiple of four either, so getting
  // "too large" rather than "invalid" shows that the size is checked before decoding.
  encoded.insert(0, "A");
  EXPECT_EQ(call({{"xml", "<a/>"}, {"format", "ZUGFeRD / Factur-X"}, {"pdfBase64", encoded}}).text,
            text::kPdfTooLarge);
}

TEST_F(ValidationCommandTest, HybridPdfIsValidatedByMustang) {
  const Answer answer =
      call({{"xml", invoiceWith("")},
            {"format", "ZUGFeRD / Factur-X"},
            {"pdfBase64", "JVBERi0xLjcKJSBoeWJyaWQK"}});  // "%PDF-1.7\n% hybrid\n"
  ASSERT_TRUE(answer.ok) << answer.text;
  const auto json = nlohmann::json::parse(answer.text);
  // The PDF moves the check from KoSIT to Mustang, and pdfChecked is true only because the file
  // itself was examined.
  EXPECT_EQ(json["engine"], "mustang");
  EXPECT_EQ(json["version"], "2.26.0");
  EXPECT_EQ(json["pdfChecked"], true);
}

TEST_F(ValidationCommandTest, NullPdfMeansNoPdf) {
  EXPECT_TRUE(call({{"xml", invoiceWith("")}, {"format", "UBL"}, {"pdfBase64", nullptr}}).ok);
}

// An unset decoded means the input is refused. That differs from an empty string, which is the
// valid result for empty input.
struct Base64Row {
  std::string name;
  std::string encoded;
  std::optional<std::string> decoded;
};

class Base64Test : public testing::TestWithParam<Base64Row> {};

TEST_P(Base64Test, OnlyTheCanonicalPaddedFormDecodes) {
  EXPECT_EQ(decodeBase64Strict(GetParam().encoded), GetParam().decoded);
}

// The trailing-bits rows differ from valid ones in one character. With one pad the last
// character's low two bits are unused: "0" is 110100 and passes, "1" is 110101 and is refused.
// With two pads the low four are unused: "g" is 100000, "h" is 100001. The names go to GoogleTest
// unchanged, so they must be plain letters and digits.
INSTANTIATE_TEST_SUITE_P(Forms, Base64Test,
                         testing::Values(Base64Row{"Empty", "", std::string()},
                                         Base64Row{"NoPadding", "JVBERi0x", "%PDF-1"},
                                         Base64Row{"OnePad", "JVBERi0=", "%PDF-"},
                                         Base64Row{"TwoPads", "JVBERg==", "%PDF"},
                                         Base64Row{"AllAlphabet", "+/+/",
                                                   std::string("\xFB\xFF\xBF")},
                                         Base64Row{"PaddingMissing", "JVBERg", std::nullopt},
                                         Base64Row{"LineBreak", "JVBE\nRg==", std::nullopt},
                                         Base64Row{"TrailingLineBreak", "JVBERg==\n", std::nullopt},
                                         Base64Row{"Space", "JVBE Rg==", std::nullopt},
                                         Base64Row{"TrailingBitsOnePad", "JVBERi1=", std::nullopt},
                                         Base64Row{"TrailingBitsTwoPads", "JVBERh==", std::nullopt},
                                         Base64Row{"ThreePads", "JVB===", std::nullopt},
                                         Base64Row{"PadInside", "JV=ERg==", std::nullopt},
                                         Base64Row{"UrlAlphabet", "-_-_", std::nullopt},
                                         Base64Row{"OnlyPadding", "====", std::nullopt}),
                         [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace ravelin
