/*
 * Builds the script that gives a page its host object, and the texts derived from it. The bridge
 * comes from a template whose marks are replaced once, on first use. Its listen function numbers
 * the handlers on the page side and announces each number to the host; the dispatch script built
 * here passes those numbers back, and the page calls the handlers it still holds. The hash and
 * policy functions work together as well: one turns a script into a source expression, the other
 * adds such expressions to a policy.
 */
#include "framework/bridge.h"

#include <openssl/evp.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>

namespace ravelin::framework {
namespace {

// Kept free of page globals it does not own: only window.webkit's message
// handler is captured, at document start, before any page script could
// replace it. WebKit rejects with an Error object; the page gets its message.
constexpr std::string_view kBridgeTemplate = R"js((() => {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "@GLOBAL@")) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers["@HANDLER@"];
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const reason = (error) =>
    error !== null && typeof error === "object" && typeof error.message === "string"
      ? error.message
      : String(error);
  const invoke = (command, args) => {
    let message;
    try {
      message = JSON.stringify({ cmd: String(command), args: args === undefined ? null : args });
    } catch (error) {
      return Promise.reject(reason(error));
    }
    // A JSON text, or a reply built as values (byte arrays as Uint8Array).
    return post(message).then(
      (reply) => (typeof reply === "string" ? JSON.parse(reply) : reply),
      (error) => {
        throw reason(error);
      },
    );
  };
  const listeners = new Map();
  let nextId = 1;
  const listen = (event, handler) => {
    if (typeof handler !== "function") return Promise.reject("handler must be a function");
    const id = nextId++;
    listeners.set(id, handler);
    return invoke("framework:event.listen", { event, id }).then(
      () => {
        let active = true;
        return () => {
          if (!active) return Promise.resolve(null);
          active = false;
          listeners.delete(id);
          return invoke("framework:event.unlisten", { event, id });
        };
      },
      (error) => {
        listeners.delete(id);
        throw error;
      },
    );
  };
  const dispatch = (event, ids, payload) => {
    for (const id of ids) {
      const handler = listeners.get(id);
      if (handler === undefined) continue;
      try {
        handler({ event, id, payload });
      } catch (error) {
        setTimeout(() => {
          throw error;
        });
      }
    }
  };
  Object.defineProperty(window, "@GLOBAL@", {
    value: Object.freeze({ invoke, listen, dispatch }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
)js";

// Four characters for each started group of three bytes, plus one for the terminating NUL that
// EVP_EncodeBlock writes. A 32-byte digest needs 4 * 11 + 1 = 45; the call returns 44, and the
// resize drops the NUL.
std::string base64(std::span<const unsigned char> bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): OpenSSL writes bytes
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                      static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// The template with the global's and the message handler's names put in.
std::string bridgeFromTemplate() {
  std::string script(kBridgeTemplate);
  const auto put = [&script](std::string_view mark, std::string_view name) {
    for (auto at = script.find(mark); at != std::string::npos; at = script.find(mark, at)) {
      script.replace(at, mark.size(), name);
      // Continues after the inserted name, so a name that contained the mark could not be replaced
      // again without end.
      at += name.size();
    }
  };
  put("@GLOBAL@", kBridgeGlobal);
  put("@HANDLER@", kMessageHandler);
  return script;
}

}  // namespace

std::string_view bridgeScript() {
  // Built once, even when several threads call first, and kept until the program ends, so the
  // returned view stays valid.
  static const std::string script = bridgeFromTemplate();
  return script;
}

// The hash covers the exact bytes, so a browser accepts it only for a script with identical text,
// whitespace included.
std::string scriptHashSource(std::string_view script) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(script.data(), script.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return "'sha256-" + base64(std::span(digest.data(), length)) + "'";
}

// Copies the policy directive by directive. With "default-src 'self'; script-src 'self'" the first
// piece ends at 18, the next starts at 20 and gets each source appended after a space.
std::string policyWithScriptSources(std::string_view policy, std::span<const std::string> sources) {
  std::string out;
  bool found = false;
  std::size_t start = 0;
  // Equality is let through so that a policy ending in "; " keeps its ending: the last round adds
  // an empty directive. After the final piece, start is size + 2 and the loop ends.
  while (start <= policy.size()) {
    std::size_t end = policy.find("; ", start);
    if (end == std::string_view::npos) {
      end = policy.size();
    }
    std::string directive(policy.substr(start, end - start));
    // The space in the prefix keeps "script-src-elem" from matching. Only the first match is
    // extended, as browsers ignore a repeated directive.
    if (!found && (directive == "script-src" || directive.starts_with("script-src "))) {
      found = true;
      for (const auto& source : sources) {
        directive += " " + source;
      }
    }
    if (start > 0) {
      out += "; ";
    }
    out += directive;
    start = end + 2;
  }
  return out;
}

std::string eventDispatchScript(std::string_view event, std::span<const std::uint64_t> ids,
                                std::string_view payloadJson) {
  // Event "a" with ids 3 and 5 and payload null ends in .dispatch("a",[3,5],null); where the event
  // name is quoted and escaped as JSON. The payload is inserted unchanged, so it must already be
  // one valid JSON value.
  const nlohmann::json idList(std::vector<std::uint64_t>(ids.begin(), ids.end()));
  return "window." + std::string(kBridgeGlobal) + ".dispatch(" + nlohmann::json(event).dump() +
         "," + idList.dump() + "," + std::string(payloadJson) + ");";
}

}  // namespace ravelin::framework
