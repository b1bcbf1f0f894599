// The pre-check's rules as tables, its limits at and one past each bound,
// and every XML invoice of the corpus.
#include "validation/xml_precheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "corpus.h"
#include "validator_test_support.h"

namespace ravelin {
namespace {

namespace t = xml_precheck;

// Turns both outcomes into one string, so a table row can state its expectation as plain text and
// a failed comparison prints the message that was actually given.
std::string verdict(std::string_view xml) {
  const auto result = precheckInvoiceXml(xml);
  return result ? "passes" : result.error().message;
}

struct Row {
  // Becomes the last part of the test's name through the lambda at the end of the table, so it
  // must be unique and made of letters, digits or underscores.
  std::string name;
  // A std::string and not a C string, because one row holds a zero byte in its middle.
  std::string xml;
  std::string expected;  // "passes" or the text
};

class PrecheckTest : public testing::TestWithParam<Row> {};

TEST_P(PrecheckTest, Verdict) {
  EXPECT_EQ(verdict(GetParam().xml), GetParam().expected);
}

// Builds `depth` elements inside one another, the innermost in either spelling: nested(3, true)
// gives <e><e><e/></e></e>. The two forms let the table show that an empty-element tag counts as a
// level just as a start tag does. A depth of 0 gives the same text as 1.
std::string nested(std::size_t depth, bool emptyInnermost) {
  std::string xml;
  // Starts at 1 because the innermost element is added separately: depth 64 takes 63 start tags
  // here and 63 end tags below.
  for (std::size_t i = 1; i < depth; ++i) {
    xml += "<e>";
  }
  xml += emptyInnermost ? "<e/>" : "<e></e>";
  for (std::size_t i = 1; i < depth; ++i) {
    xml += "</e>";
  }
  return xml;
}

// The numbered names are all different, so the duplicate rule cannot fire before the count does.
// One table row inserts text at size() - 2 and so relies on the tag ending in exactly "/>".
std::string withAttributes(std::size_t count) {
  std::string xml = "<e";
  for (std::size_t i = 0; i < count; ++i) {
    xml += " a" + std::to_string(i) + "=\"v\"";
  }
  return xml + "/>";
}

// Root start, children, root end: one event each.
std::string withEvents(std::size_t events) {
  std::string xml = "<r>";
  // Starting at 2 leaves room for the root's start and end: withEvents(4) gives <r><c/><c/></r>,
  // which is 1 + 2 + 1 events. Arguments below 2 give the same text as 2.
  for (std::size_t i = 2; i < events; ++i) {
    xml += "<c/>";
  }
  return xml + "</r>";
}

// Must stay the same word that verdict() returns for an accepted invoice.
const std::string kPass = "passes";
// Several rules share this text: size, depth, events, element name length, a zero byte and a
// second root. A row that expects it should break just one of them, or it does not show which one
// fired.
const std::string kLimit(t::kLimitExceeded);
const std::string kDtd(t::kDtdOrEntity);
const std::string kMalformedAttribute(t::kAttributesMalformed);
const std::string kTooMany(t::kTooManyAttributes);
const std::string kLongAttribute(t::kAttributeNameTooLong);
const std::string kPi(t::kProcessingInstruction);
const std::string kBad(t::kNotWellFormed);

// Besides the bounds, the rows fix which message wins when two rules apply. A malformed piece
// after 128 attributes still gives the count's message, and a name of 257 characters is reported
// before a later duplicate. DOCTYPE and ENTITY openings are refused in any letter case even within
// comments, CDATA and attribute values, while other comment content is not examined. The zero-byte
// row passes its length, 3 + 1 + 4 = 8, because the literal would otherwise end at the zero.
INSTANTIATE_TEST_SUITE_P(
    Rules, PrecheckTest,
    testing::Values(
        Row{"Empty", "", kBad}, Row{"OnlyBlanks", " \n\t", kBad},
        Row{"ZeroByte", std::string("<a>\0</a>", 8), kLimit},
        Row{"DoctypeAtStart", "<!DOCTYPE a><a/>", kDtd},
        Row{"DoctypeMixedCase", "<a><!-- <!DocType x> --></a>", kDtd},
        Row{"EntityInComment", "<a><!-- <!ENTITY x \"y\"> --></a>", kDtd},
        Row{"EntityInCdata", "<a><![CDATA[<!entity]]></a>", kDtd},
        Row{"EntityInAttribute", "<a b=\"<!EnTiTy\"/>", kDtd},
        Row{"StylesheetInstruction", "<?xml-stylesheet href=\"x\"?><a/>", kPi},
        Row{"InstructionInside", "<a><?php x ?></a>", kPi},
        Row{"DeclarationLater", "<a/><?xml version=\"1.0\"?>", kPi},
        Row{"DeclarationBomComments",
            "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- c --><a>t</a><!-- d -->\n", kPass},
        Row{"Depth64", nested(64, false), kPass}, Row{"Depth65", nested(65, false), kLimit},
        Row{"Depth64Empty", nested(64, true), kPass}, Row{"Depth65Empty", nested(65, true), kLimit},
        Row{"Attributes128", withAttributes(128), kPass},
        Row{"Attributes129", withAttributes(129), kTooMany},
        Row{"Attribute129Malformed",
            withAttributes(128).insert(withAttributes(128).size() - 2, " ?"), kTooMany},
        Row{"DuplicateAttribute", "<a b=\"1\" b=\"2\"/>", kMalformedAttribute},
        Row{"AttributeWithoutValue", "<a b/>", kMalformedAttribute},
        Row{"AttributeUnquoted", "<a b=1/>", kMalformedAttribute},
        Row{"AttributesUnseparated", "<a b=\"1\"c=\"2\"/>", kMalformedAttribute},
        Row{"AttributeWithLessThan", "<a b=\"<\"/>", kMalformedAttribute},
        Row{"AttributeWithBareAmpersand", "<a b=\"x & y\"/>", kMalformedAttribute},
        Row{"AttributeName256", "<a " + std::string(256, 'n') + "=\"v\"/>", kPass},
        Row{"AttributeName257", "<a " + std::string(257, 'n') + "=\"v\"/>", kLongAttribute},
        Row{"LongNameBeforeDuplicate", "<a " + std::string(257, 'n') + "=\"v\" b=\"1\" b=\"2\"/>",
            kLongAttribute},
        Row{"ElementName256", "<" + std::string(256, 'e') + "/>", kPass},
        Row{"ElementName257", "<" + std::string(257, 'e') + "/>", kLimit},
        Row{"Events150000", withEvents(150'000), kPass},
        Row{"Events150001", withEvents(150'001), kLimit}, Row{"SecondRoot", "<a/><b/>", kLimit},
        Row{"TextAfterRoot", "<a/>x", kBad}, Row{"BlanksAfterRoot", "<a/>\r\n \t\f", kPass},
        Row{"TextBeforeRoot", "x<a/>", kBad}, Row{"CdataOutside", "<![CDATA[x]]><a/>", kBad},
        Row{"ReferenceOutside", "&amp;<a/>", kBad},
        Row{"UndefinedReferenceInside", "<a>&undefined; &#x20AC; &#8364;</a>", kPass},
        Row{"BareAmpersand", "<a>x & y</a>", kBad}, Row{"UnfinishedReference", "<a>&amp</a>", kBad},
        Row{"EmptyCharacterReference", "<a>&#;</a>", kBad}, Row{"MismatchedEnd", "<a></b>", kBad},
        Row{"EndWithBlank", "<a></a \n>", kPass}, Row{"EndWithoutStart", "</a>", kBad},
        Row{"Unclosed", "<a><b></b>", kBad}, Row{"UnclosedTag", "<a", kBad},
        Row{"UnclosedComment", "<a/><!-- x", kBad},
        Row{"CommentNotExamined", "<a><!-- <b> & -- --></a>", kPass},
        Row{"OtherMarkupDeclaration", "<a><!ELEMENT a ANY></a>", kBad},
        Row{"QuotedGreaterThan", "<a b=\"x>y\"/>", kPass}),
    [](const auto& row) { return row.param.name; });

TEST(PrecheckSizeTest, ExactlyTheLimitIsExaminedOneByteMoreIsRefused) {
  const std::string head = "<a>";
  const std::string tail = "</a>";
  // The tags take 3 + 4 = 7 bytes and the filler takes the rest, so the document is well-formed
  // and exactly kMaxBytes long.
  std::string xml = head + std::string(t::kMaxBytes - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(xml.size(), t::kMaxBytes);
  EXPECT_EQ(verdict(xml), kPass);
  // Position 3 is just behind <a>, so the extra byte is ordinary text and the size is the only
  // rule broken.
  xml.insert(3, "y");
  EXPECT_EQ(verdict(xml), kLimit);
}

TEST(PrecheckCorpusTest, EveryXmlInvoiceOfTheCorpusPasses) {
  RAVELIN_NEEDS_CORPUS();
  const std::filesystem::path corpus = corpusDir();
  int checked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    // Paths are compared relative to the corpus, so the exclusions hold wherever it is stored.
    const auto relative = entry.path().lexically_relative(corpus).string();
    // The reports are no invoices; of the old report set's instances one is cut
    // off and one is a bitmap named .xml, both refused.
    if (!entry.is_regular_file() || entry.path().extension() != ".xml" ||
        relative.starts_with("reports/kosit-1.6.3") || relative.ends_with("-report.xml") ||
        relative.starts_with("reports/mustang")) {
      continue;
    }
    // These two are sorted out before the general expectation, which would otherwise fail on them.
    // They are not counted in `checked`.
    if (relative == "reports/kosit-2018/instances/ubl007.xml" ||
        relative == "reports/kosit-2018/instances/bin001.xml") {
      EXPECT_NE(verdict(readWholeFile(entry.path())), kPass) << relative;
      continue;
    }
    // An EXPECT lets the walk go on after a refusal, so one run lists every refused invoice by its
    // path.
    EXPECT_EQ(verdict(readWholeFile(entry.path())), kPass) << relative;
    ++checked;
  }
  // Without a minimum, an empty or mostly missing corpus would pass with nothing examined.
  EXPECT_GT(checked, 200);
}

}  // namespace
}  // namespace ravelin
