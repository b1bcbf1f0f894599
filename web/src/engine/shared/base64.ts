/** Bytes per conversion step: far below the argument limit of any script engine. */
const CHUNK_BYTES = 8192;

/** Standard Base64 with padding, through a string of one character per byte built a chunk at a time. */
export function bytesToBase64(bytes: Uint8Array): string {
  const chunks: string[] = [];
  for (let start = 0; start < bytes.length; start += CHUNK_BYTES) {
    chunks.push(String.fromCharCode(...bytes.subarray(start, start + CHUNK_BYTES)));
  }
  return btoa(chunks.join(""));
}
