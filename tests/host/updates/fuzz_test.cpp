// Bounded fuzz tables: mutated real inputs never crash the readers, and no
// mutation of a signed token is ever accepted.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "updates/contract.h"
#include "updates/strict_json.h"
#include "updates/test_keys.h"
#include "updates/tokens.h"

namespace ravelin::updates {
namespace {

using nlohmann::ordered_json;
using testing_keys::base64Url;
using testing_keys::TestKey;

constexpr std::uint64_t kNow = 1'900'000'000;
const std::string kOrigin = "https://updates.larkmoor.example";
const std::string kDigest(64, 'c');

struct SignedOffer {
  TestKey metadataKey;
  TestKey packageKey;
  std::vector<MetadataKey> metadataKeys{metadataKey.jwk("vkz-update-2026-01")};
  std::vector<MetadataKey> packageKeys{packageKey.jwk("vkz-viewer-package-2026-01")};
  std::vector<std::string> origins{kOrigin};
  std::string nonce = base64Url(std::string(32, '\x07'));

  [[nodiscard]] std::string packageToken() const {
    const ordered_json header = {
        {"alg", "ES256"}, {"kid", packageKeys[0].kid}, {"typ", "vkz-package-signature+jwt"}};
    const ordered_json claims = {{"v", 1U},
                                 {"iss", "vkz-release"},
                                 {"aud", "vkz-package-install"},
                                 {"artifactKind", "vkz-signed-msi"},
                                 {"productId", "ravelin"},
                                 {"channel", "stable"},
                                 {"platform", std::string(kPlatform)},
                                 {"arch", std::string(kArchitecture)},
                                 {"version", "1.0.0"},
                                 {"size", 4096U},
                                 {"sha256", kDigest}};
    return packageKey.compact(header.dump(), claims.dump());
  }

  [[nodiscard]] std::string token(const std::string& packageSignature) const {
    const ordered_json header = {
        {"alg", "ES256"}, {"kid", metadataKeys[0].kid}, {"typ", "vkz-update+jwt"}};
    const ordered_json claims = {{"v", 1U},
                                 {"iss", "vkz-services"},
                                 {"aud", "vkz-updates"},
                                 {"productId", "ravelin"},
                                 {"channel", "stable"},
                                 {"platform", std::string(kPlatform)},
                                 {"arch", std::string(kArchitecture)},
                                 {"currentVersion", "0.1.3"},
                                 {"nonce", nonce},
                                 {"sequence", 7U},
                                 {"iat", kNow},
                                 {"exp", kNow + 600},
                                 {"release",
                                  {{"releaseId", "r1"},
                                   {"version", "1.0.0"},
                                   {"url", kOrigin + "/packages/" + kDigest + ".msi"},
                                   {"size", 4096U},
                                   {"sha256", kDigest},
                                   {"notes", "Hinweise"},
                                   {"artifactKind", "vkz-signed-msi"},
                                   {"packageSignature", packageSignature}}}};
    return metadataKey.compact(header.dump(), claims.dump());
  }

  [[nodiscard]] bool accepted(const std::string& text) const {
    return verifyMetadataToken(text, metadataKeys, kArchitecture, "0.1.3", nonce, origins, kNow, 0,
                               &packageKeys)
        .ok();
  }
};

// Insertions, deletions, replacements, duplications and truncations.
std::string mutate(std::string text, std::mt19937& random) {
  using namespace std::string_literals;
  static const std::string interesting = ".=-_{}[]\":,\\ \n\0\x7F\xC3\xFF"s + "AZaz09";
  const int edits = 1 + static_cast<int>(random() % 4);
  for (int e = 0; e < edits && !text.empty(); ++e) {
    const std::size_t at = random() % text.size();
    const char byte = random() % 2 ? interesting[random() % interesting.size()]
                                   : static_cast<char>(random() % 256);
    switch (random() % 6) {
      case 0:
        text.insert(at, 1, byte);
        break;
      case 1:
        text[at] = byte;
        break;
      case 2:
        text.erase(at, 1 + random() % 8);
        break;
      case 3:
        text.insert(at, text.substr(random() % text.size(), 1 + random() % 16));
        break;
      case 4:
        text.resize(at);
        break;
      default:
        text[at] = static_cast<char>(text[at] ^ (1 << (random() % 8)));
        break;
    }
  }
  return text;
}

TEST(TokenFuzz, EveryFlippedBitOfASignedOfferIsRefused) {
  SignedOffer offer;
  const std::string token = offer.token(offer.packageToken());
  ASSERT_TRUE(offer.accepted(token));
  for (std::size_t i = 0; i < token.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string flipped = token;
      flipped[i] = static_cast<char>(flipped[i] ^ (1 << bit));
      ASSERT_FALSE(offer.accepted(flipped)) << "byte " << i << " bit " << bit;
    }
  }
}

TEST(TokenFuzz, EveryFlippedBitOfThePackageSignatureIsRefusedInsideAFreshlySignedOffer) {
  SignedOffer offer;
  const std::string packageToken = offer.packageToken();
  for (std::size_t i = 0; i < packageToken.size(); ++i) {
    std::string flipped = packageToken;
    flipped[i] = static_cast<char>(flipped[i] ^ (1 << (i % 7)));
    // The offer around it is signed properly; only the package token is bad.
    ASSERT_FALSE(offer.accepted(offer.token(flipped))) << "byte " << i;
  }
}

TEST(TokenFuzz, RandomMutationsAreNeverAccepted) {
  SignedOffer offer;
  const std::string token = offer.token(offer.packageToken());
  std::mt19937 random(7);
  for (int round = 0; round < 4000; ++round) {
    const std::string mutated = mutate(token, random);
    if (mutated == token) {
      continue;
    }
    ASSERT_FALSE(offer.accepted(mutated)) << mutated;
    auto payload = verifyCompactJws(mutated, offer.metadataKeys, "vkz-update+jwt");
    ASSERT_FALSE(payload.ok());
    EXPECT_EQ(payload.error().message, kTrustFailure);
  }
}

TEST(ConfigFuzz, MutatedConfigurationsLoadOnlyAsValidJsonAndOtherwiseFailWithTheMessage) {
  const std::string shipped(builtInUpdateConfigText());
  std::mt19937 random(11);
  int loaded = 0;
  for (int round = 0; round < 5000; ++round) {
    const std::string mutated = mutate(shipped, random);
    auto config = readUpdateConfig(mutated);
    if (config.ok()) {
      ++loaded;
      EXPECT_TRUE(nlohmann::json::accept(mutated)) << mutated;
      // The rules run on whatever loads.
      (void)configAccepted(*config, kArchitecture, "0.1.3");
      (void)installationAllowed(*config, "0.1.3", false);
    } else {
      ASSERT_EQ(config.error().message, "Updatekonfiguration ist ungültig.");
    }
  }
  // Some mutations only change a value inside a string; those still load.
  EXPECT_GT(loaded, 0);
}

TEST(StrictJsonFuzz, RandomBytesNeverCrashTheReader) {
  std::mt19937 random(13);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes(random() % 64, '\0');
    for (char& b : bytes) {
      b = "{}[]\":,0123456789-.eE \\u\"tfnrl"[random() % 30];
    }
    const bool ours = readStrictJson(bytes).has_value();
    // What the strict reader takes, an ordinary reader takes as well.
    if (ours) {
      EXPECT_TRUE(nlohmann::json::accept(bytes)) << bytes;
    }
  }
}

}  // namespace
}  // namespace ravelin::updates
