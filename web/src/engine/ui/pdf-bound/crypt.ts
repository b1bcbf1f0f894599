/**
 * The standard security handler with the empty user password, as pdf.js opens such
 * files without asking: RC4 and AES-128 (revisions 2 to 4) and AES-256 (5 and 6). The
 * bound decrypts each stream before it counts what the filters make of it.
 */

/** The password padding of the standard security handler. */
export const PADDING = Uint8Array.from([
  0x28, 0xbf, 0x4e, 0x5e, 0x4e, 0x75, 0x8a, 0x41, 0x64, 0x00, 0x4e, 0x56, 0xff, 0xfa, 0x01, 0x08,
  0x2e, 0x2e, 0x00, 0xb6, 0xd0, 0x68, 0x3e, 0x80, 0x2f, 0x0c, 0xa9, 0xfe, 0x64, 0x53, 0x69, 0x7a,
]);

const MD5_SHIFTS = [7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21];
const MD5_K = Array.from(
  { length: 64 },
  (_, i) => Math.floor(Math.abs(Math.sin(i + 1)) * 2 ** 32) >>> 0,
);

export function md5(data: Uint8Array): Uint8Array {
  const padded = new Uint8Array(((data.length + 72) >>> 6) << 6);
  padded.set(data);
  padded[data.length] = 0x80;
  const bitLength = data.length * 8;
  const view = new DataView(padded.buffer);
  view.setUint32(padded.length - 8, bitLength >>> 0, true);
  view.setUint32(padded.length - 4, Math.floor(bitLength / 2 ** 32), true);
  let a0 = 0x67452301;
  let b0 = 0xefcdab89;
  let c0 = 0x98badcfe;
  let d0 = 0x10325476;
  for (let block = 0; block < padded.length; block += 64) {
    let a = a0;
    let b = b0;
    let c = c0;
    let d = d0;
    for (let i = 0; i < 64; i++) {
      let f: number;
      let g: number;
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
      }
      const shift = MD5_SHIFTS[(i >> 4) * 4 + (i % 4)]!;
      const sum = (a + f + MD5_K[i]! + view.getUint32(block + g * 4, true)) >>> 0;
      a = d;
      d = c;
      c = b;
      b = (b + ((sum << shift) | (sum >>> (32 - shift)))) >>> 0;
    }
    a0 = (a0 + a) >>> 0;
    b0 = (b0 + b) >>> 0;
    c0 = (c0 + c) >>> 0;
    d0 = (d0 + d) >>> 0;
  }
  const out = new Uint8Array(16);
  const outView = new DataView(out.buffer);
  [a0, b0, c0, d0].forEach((word, index) => outView.setUint32(index * 4, word, true));
  return out;
}

export function rc4(key: Uint8Array, data: Uint8Array): Uint8Array {
  const s = new Uint8Array(256);
  for (let i = 0; i < 256; i++) s[i] = i;
  for (let i = 0, j = 0; i < 256; i++) {
    j = (j + s[i]! + key[i % key.length]!) & 0xff;
    [s[i], s[j]] = [s[j]!, s[i]!];
  }
  const out = new Uint8Array(data.length);
  for (let n = 0, i = 0, j = 0; n < data.length; n++) {
    i = (i + 1) & 0xff;
    j = (j + s[i]!) & 0xff;
    [s[i], s[j]] = [s[j]!, s[i]!];
    out[n] = data[n]! ^ s[(s[i]! + s[j]!) & 0xff]!;
  }
  return out;
}

export const concat = (...parts: Uint8Array[]): Uint8Array => {
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
};

const aesKey = (key: Uint8Array, usage: "encrypt" | "decrypt") =>
  crypto.subtle.importKey("raw", key as BufferSource, "AES-CBC", false, [usage]);

async function aesEncryptNoPadding(key: Uint8Array, iv: Uint8Array, data: Uint8Array) {
  const out = await crypto.subtle.encrypt(
    { name: "AES-CBC", iv: iv as BufferSource },
    await aesKey(key, "encrypt"),
    data as BufferSource,
  );
  return new Uint8Array(out, 0, data.length);
}

/**
 * AES-CBC decryption without a padding check: the platform's decryptor insists on
 * PKCS#7, so a block that decrypts to a full padding block is appended first.
 */
export async function aesDecrypt(
  key: Uint8Array,
  iv: Uint8Array,
  data: Uint8Array,
  unpad: boolean,
): Promise<Uint8Array> {
  const whole = data.subarray(0, data.length - (data.length % 16));
  if (whole.length === 0) return new Uint8Array(0);
  const lastBlock = whole.subarray(whole.length - 16);
  const padBlock = await aesEncryptNoPadding(key, lastBlock, new Uint8Array(16).fill(16));
  const plain = new Uint8Array(
    await crypto.subtle.decrypt(
      { name: "AES-CBC", iv: iv as BufferSource },
      await aesKey(key, "decrypt"),
      concat(whole, padBlock) as BufferSource,
    ),
  );
  if (!unpad) return plain;
  const pad = plain[plain.length - 1]!;
  return pad >= 1 && pad <= 16 ? plain.subarray(0, plain.length - pad) : plain;
}

async function sha(name: "SHA-256" | "SHA-384" | "SHA-512", data: Uint8Array) {
  return new Uint8Array(await crypto.subtle.digest(name, data as BufferSource));
}

/** The hash of revision 6 (revision 5: one SHA-256). */
async function hash20(revision: number, password: Uint8Array, salt: Uint8Array, extra: Uint8Array) {
  let k = await sha("SHA-256", concat(password, salt, extra));
  if (revision < 6) return k;
  for (let round = 0; ; round++) {
    const k1 = concat(password, k, extra);
    const repeated = new Uint8Array(k1.length * 64);
    for (let n = 0; n < 64; n++) repeated.set(k1, n * k1.length);
    const e = await aesEncryptNoPadding(k.subarray(0, 16), k.subarray(16, 32), repeated);
    let sum = 0;
    for (let i = 0; i < 16; i++) sum += e[i]!;
    const next = (["SHA-256", "SHA-384", "SHA-512"] as const)[sum % 3]!;
    k = await sha(next, e);
    if (round >= 63 && e[e.length - 1]! <= round - 32) break;
  }
  return k.subarray(0, 32);
}

const equal = (a: Uint8Array, b: Uint8Array) =>
  a.length === b.length && a.every((v, i) => v === b[i]);

export type Cipher = "RC4" | "AESV2" | "AESV3" | "Identity";

export interface SecurityValues {
  revision: number;
  keyBits: number;
  owner: Uint8Array;
  user: Uint8Array;
  ownerKey?: Uint8Array;
  userKey?: Uint8Array;
  permissions: number;
  fileId: Uint8Array;
  encryptMetadata: boolean;
}

/**
 * The file key for the empty password, or undefined when the file needs a password
 * (pdf.js then refuses to open it and decodes nothing).
 */
export async function fileKey(values: SecurityValues): Promise<Uint8Array | undefined> {
  const { revision } = values;
  if (revision >= 5) {
    const empty = new Uint8Array(0);
    const user = values.user.subarray(0, 48);
    const owner = values.owner.subarray(0, 48);
    // pdf.js tries the password as the owner's first, then as the user's.
    if (
      values.ownerKey &&
      equal(await hash20(revision, empty, owner.subarray(32, 40), user), owner.subarray(0, 32))
    ) {
      const key = await hash20(revision, empty, owner.subarray(40, 48), user);
      return aesDecrypt(key, new Uint8Array(16), values.ownerKey.subarray(0, 32), false);
    }
    if (
      values.userKey &&
      equal(await hash20(revision, empty, user.subarray(32, 40), empty), user.subarray(0, 32))
    ) {
      const key = await hash20(revision, empty, user.subarray(40, 48), empty);
      return aesDecrypt(key, new Uint8Array(16), values.userKey.subarray(0, 32), false);
    }
    return undefined;
  }
  const length = revision === 2 ? 5 : Math.max(5, Math.min(16, values.keyBits >> 3));
  const p = values.permissions >>> 0;
  let key = md5(
    concat(
      PADDING,
      values.owner.subarray(0, 32),
      Uint8Array.of(p & 0xff, (p >> 8) & 0xff, (p >> 16) & 0xff, (p >>> 24) & 0xff),
      values.fileId,
      revision >= 4 && !values.encryptMetadata
        ? Uint8Array.of(255, 255, 255, 255)
        : new Uint8Array(0),
    ),
  ).subarray(0, length);
  if (revision >= 3) for (let n = 0; n < 50; n++) key = md5(key).subarray(0, length);
  // The empty user password must check out, as pdf.js checks it.
  if (revision === 2) {
    if (!equal(rc4(key, PADDING), values.user.subarray(0, 32))) return undefined;
  } else {
    let check = md5(concat(PADDING, values.fileId));
    for (let n = 0; n < 20; n++)
      check = rc4(
        key.map((byte) => byte ^ n),
        check,
      );
    if (!equal(check, values.user.subarray(0, 16))) return undefined;
  }
  return key;
}

/** Decrypts one stream's data with the object's key. */
export async function decryptStream(
  key: Uint8Array,
  cipher: Cipher,
  num: number,
  gen: number,
  data: Uint8Array,
): Promise<Uint8Array> {
  if (cipher === "Identity") return data;
  let objectKey = key;
  if (cipher !== "AESV3") {
    const salt = cipher === "AESV2" ? Uint8Array.of(0x73, 0x41, 0x6c, 0x54) : new Uint8Array(0);
    objectKey = md5(
      concat(
        key,
        Uint8Array.of(
          num & 0xff,
          (num >> 8) & 0xff,
          (num >> 16) & 0xff,
          gen & 0xff,
          (gen >> 8) & 0xff,
        ),
        salt,
      ),
    ).subarray(0, Math.min(key.length + 5, 16));
  }
  if (cipher === "RC4") return rc4(objectKey, data);
  if (data.length < 32) return new Uint8Array(0);
  return aesDecrypt(objectKey, data.subarray(0, 16), data.subarray(16), true);
}
