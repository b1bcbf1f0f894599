/*
 * Checks the rules for turning a canonical path into the form shown without the Windows verbatim
 * prefix. The table cases hand UTF-16 strings straight to simplifyVerbatimPath and touch no file
 * system, so the Windows rules can be tested on a host that is not Windows. The last two tests go
 * through simplifiedCanonicalPath with real files and links in a TempFolder, which removes them
 * when the test ends.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "framework/paths.h"
#include "temp_folder.h"

namespace ravelin {
namespace {

// Where verbatim and expected are the same string, the case demands that the path comes back
// untouched.
struct PathCase {
  const char* name;
  std::u16string verbatim;
  std::u16string expected;
};

// The parentheses choose the count-and-character constructor; braces would ask for a list of two
// characters.
std::u16string repeat(char16_t c, std::size_t n) {
  return std::u16string(n, c);
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PathCase.
void PrintTo(const PathCase& c, std::ostream* os) {
  *os << c.name;
}

class VerbatimPath : public testing::TestWithParam<PathCase> {};

TEST_P(VerbatimPath, GetsThePlainFormOnlyWhenEveryTestPasses) {
  EXPECT_TRUE(framework::simplifyVerbatimPath(GetParam().verbatim) == GetParam().expected)
      << GetParam().name;
}

const std::u16string kUnc = u"\\\\?\\UNC\\server\\share\\Rechnungen";

// The length limit counts the verbatim form, prefix included: 7 + 253 = 260 units may be
// shortened, 7 + 254 = 261 may not, and 126 + 1 + 126 again gives 253 after the prefix. Device
// names match in any case and on the stem before the last dot, so "aux.xml" stays verbatim while
// "aux.tar.gz" has the stem "aux.tar" and is shortened.
INSTANTIATE_TEST_SUITE_P(
    WindowsRule, VerbatimPath,
    testing::Values(
        PathCase{"folder below a drive root", u"\\\\?\\C:\\Rechnungen", u"C:\\Rechnungen"},
        PathCase{"drive root", u"\\\\?\\D:\\", u"D:\\"},
        PathCase{"lower-case drive, nested", u"\\\\?\\c:\\a\\b c\\d.e", u"c:\\a\\b c\\d.e"},
        PathCase{"network share keeps verbatim", kUnc, kUnc},
        PathCase{"device prefix keeps verbatim", u"\\\\?\\GLOBALROOT\\Device\\x",
                 u"\\\\?\\GLOBALROOT\\Device\\x"},
        PathCase{"not verbatim at all", u"\\\\.\\C:\\x", u"\\\\.\\C:\\x"},
        PathCase{"aux.xml", u"\\\\?\\C:\\aux.xml", u"\\\\?\\C:\\aux.xml"},
        PathCase{"Con", u"\\\\?\\C:\\x\\Con", u"\\\\?\\C:\\x\\Con"},
        PathCase{"nul.txt", u"\\\\?\\C:\\nul.txt\\y", u"\\\\?\\C:\\nul.txt\\y"},
        PathCase{"LPT1 .log", u"\\\\?\\C:\\LPT1 .log", u"\\\\?\\C:\\LPT1 .log"},
        PathCase{"com9 any case", u"\\\\?\\C:\\cOm9", u"\\\\?\\C:\\cOm9"},
        PathCase{"COM10 is no device", u"\\\\?\\C:\\COM10", u"C:\\COM10"},
        PathCase{"LPT0 is no device", u"\\\\?\\C:\\LPT0", u"C:\\LPT0"},
        PathCase{"console is no device", u"\\\\?\\C:\\console", u"C:\\console"},
        PathCase{"stem before the last dot only", u"\\\\?\\C:\\aux.tar.gz", u"C:\\aux.tar.gz"},
        PathCase{"a leading dot is part of the stem", u"\\\\?\\C:\\.aux", u"C:\\.aux"},
        PathCase{"dot component", u"\\\\?\\C:\\a\\.\\b", u"\\\\?\\C:\\a\\.\\b"},
        PathCase{"dot-dot component", u"\\\\?\\C:\\a\\..\\b", u"\\\\?\\C:\\a\\..\\b"},
        PathCase{"empty component", u"\\\\?\\C:\\a\\\\b", u"\\\\?\\C:\\a\\\\b"},
        PathCase{"trailing separator", u"\\\\?\\C:\\a\\", u"\\\\?\\C:\\a\\"},
        PathCase{"ends in a space", u"\\\\?\\C:\\a ", u"\\\\?\\C:\\a "},
        PathCase{"ends in a dot", u"\\\\?\\C:\\a.", u"\\\\?\\C:\\a."},
        PathCase{"forbidden character", u"\\\\?\\C:\\a<b", u"\\\\?\\C:\\a<b"},
        PathCase{"forbidden colon", u"\\\\?\\C:\\a:b", u"\\\\?\\C:\\a:b"},
        PathCase{"control character", u"\\\\?\\C:\\a\x1f", u"\\\\?\\C:\\a\x1f"},
        PathCase{"unpaired surrogate", std::u16string(u"\\\\?\\C:\\a") + char16_t(0xD800),
                 std::u16string(u"\\\\?\\C:\\a") + char16_t(0xD800)},
        PathCase{"surrogate pair is fine", u"\\\\?\\C:\\\U0001F600", u"C:\\\U0001F600"},
        // "\\?\C:\" is 7 code units.
        PathCase{"260 code units", u"\\\\?\\C:\\" + repeat(u'a', 253), u"C:\\" + repeat(u'a', 253)},
        PathCase{"261 code units", u"\\\\?\\C:\\" + repeat(u'a', 254),
                 u"\\\\?\\C:\\" + repeat(u'a', 254)},
        PathCase{"260 in several components",
                 u"\\\\?\\C:\\" + repeat(u'a', 126) + u"\\" + repeat(u'b', 126),
                 u"C:\\" + repeat(u'a', 126) + u"\\" + repeat(u'b', 126)}));

// The ".." step needs the folder "real" to exist. The expectation is canonicalised too, since the
// temporary folder may itself lie behind a link.
TEST(SimplifiedCanonicalPath, FollowsLinksToTheCanonicalForm) {
  TempFolder temp;
  const auto target = temp.path() / "real" / "rechnung.xml";
  std::filesystem::create_directories(target.parent_path());
  std::ofstream(target) << "<a/>";
  std::filesystem::create_symlink(target, temp.path() / "link.xml");
  auto resolved = framework::simplifiedCanonicalPath(temp.path() / "real" / ".." / "link.xml");
  ASSERT_TRUE(resolved.ok()) << resolved.error();
  EXPECT_EQ(*resolved, std::filesystem::canonical(target));
}

// The message must be the system's own text for ENOENT, with nothing added.
TEST(SimplifiedCanonicalPath, ReportsTheOperatingSystemsError) {
  TempFolder temp;
  auto missing = framework::simplifiedCanonicalPath(temp.path() / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, std::error_code(ENOENT, std::generic_category()).message());
}

}  // namespace
}  // namespace ravelin
