// Parses every input of a JSON array with the WHATWG URL parser of Node.js and
// prints, per input, null (no URL) or its href and origin.
import { readFileSync } from "node:fs";

const inputs = JSON.parse(readFileSync(process.argv[2], "utf8"));
const results = inputs.map((input) => {
  try {
    const url = new URL(input);
    return { protocol: url.protocol, href: url.href, origin: url.origin };
  } catch {
    return null;
  }
});
process.stdout.write(JSON.stringify(results));
