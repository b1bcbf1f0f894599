#pragma once
// The host bridge that the framework injects into its pages before their own
// scripts run, and the few texts derived from it.
//
// The page sees one frozen object, window.__RAVELIN_HOST__:
//   invoke(command, args?)  -> Promise: resolves with the command's JSON value,
//                              rejects with the host's text as a plain string
//   listen(event, handler)  -> Promise of a function that ends the subscription;
//                              handler receives {event, id, payload}
//   dispatch(event, ids, payload)  used by the host to deliver events
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ravelin::framework {

inline constexpr std::string_view kBridgeGlobal = "__RAVELIN_HOST__";
// Name under window.webkit.messageHandlers.
inline constexpr std::string_view kMessageHandler = "ravelin";
// Commands of the framework itself carry this prefix; all others belong to
// the program's command handler.
inline constexpr std::string_view kFrameworkCommandPrefix = "framework:";

std::string_view bridgeScript();

// "'sha256-…'" for a script, as a CSP source.
std::string scriptHashSource(std::string_view script);

// Adds `sources` to the script-src directive of a policy line (directives
// separated by "; "); a policy without script-src is returned as it is.
std::string policyWithScriptSources(std::string_view policy, std::span<const std::string> sources);

// Script that hands one event to the listeners `ids` of a page.
std::string eventDispatchScript(std::string_view event, std::span<const std::uint64_t> ids,
                                std::string_view payloadJson);

}  // namespace ravelin::framework
