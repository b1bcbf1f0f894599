#pragma once
// The page's seven commands by name (dispatchCommand, declared with the other
// start-up hooks): two answered at once on the main thread, five run as tasks
// of the async runtime.
#include <string_view>

namespace ravelin {

// Commands whose owners are not part of this build reject with this text
// rather than pretending to succeed.
inline constexpr std::string_view kNotAvailableYet =
    "Funktion ist in dieser Version noch nicht verfügbar.";

}  // namespace ravelin
