#pragma once
// The offer request on the wire: the address with its five query pairs, the
// Accept header (and the package-kind header where the signed mode is
// usable), 20 seconds for the whole request, and the answer read into
// memory up to its limit.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.h"
#include "updates/update_client.h"

namespace ravelin::updates {

inline constexpr std::string_view kOfferNotFetched =
    "Updates konnten gerade nicht abgefragt werden.";
inline constexpr std::string_view kServiceUnavailable =
    "Der Updatedienst ist derzeit nicht verfügbar.";
inline constexpr std::string_view kAnswerUnreadable = "Updateantwort ist nicht lesbar.";
inline constexpr std::string_view kAnswerTooLarge = "Updateantwort überschreitet das Größenlimit.";

inline constexpr std::size_t kOfferBodyLimit = 49153;  // this many bytes or more are refused
inline constexpr std::chrono::milliseconds kOfferTimeout{20000};
// Followed by the configured signed package kind.
inline constexpr std::string_view kPackageKindHeader = "X-VKZ-Package-Kind: ";

// application/x-www-form-urlencoded
std::string formEncode(std::string_view text);

// channel, platform, arch, currentVersion and nonce, in this order.
std::string offerQuery(std::string_view currentVersion, std::string_view nonce);

// 32 bytes of the system's secure random generator as base64url without fill.
framework::Result<std::string> freshNonce();

// The body of a 200 answer, below the limit. `packageKind`: the signed kind
// the request names in its header, empty for none.
framework::Result<std::string> requestOfferBody(const std::string& url,
                                                std::string_view packageKind, const TlsTrust& trust,
                                                std::chrono::milliseconds timeout = kOfferTimeout);

}  // namespace ravelin::updates
