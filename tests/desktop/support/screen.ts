// A picture of the whole X screen: GTK's own dialogs are outside the web view,
// so WebDriver's screenshots cannot show them. xwd takes the screen; this
// turns its TrueColor dump into a PNG a person can open.
import { execFile } from "node:child_process";
import { writeFileSync } from "node:fs";
import { crc32, deflateSync } from "node:zlib";
import { artifactPath, type DesktopEnvironment } from "./desktop";

function xwd(
  environment: DesktopEnvironment,
  window?: string,
): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    execFile(
      "xwd",
      [...(window === undefined ? ["-root"] : ["-id", window]), "-silent"],
      { env: environment.env, encoding: "buffer", maxBuffer: 64 * 1024 * 1024 },
      (error, stdout) => (error ? reject(error) : resolve(stdout)),
    );
  });
}

function chunk(type: string, data: Buffer): Buffer {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

/** PNG of an xwd dump with 24 or 32 bits a pixel (the Xvfb screens of the tests). */
export function xwdToPng(dump: Buffer): Buffer {
  const field = (index: number) => dump.readUInt32BE(index * 4);
  const [headerSize, width, height] = [field(0), field(4), field(5)];
  const [byteOrder, bitsPerPixel, bytesPerLine, colours] = [
    field(7),
    field(11),
    field(12),
    field(19),
  ];
  if (field(1) !== 7 || (bitsPerPixel !== 24 && bitsPerPixel !== 32)) {
    throw new Error("not a TrueColor xwd dump");
  }
  const bytes = bitsPerPixel / 8;
  const masks = [field(14), field(15), field(16)];
  const shifts = masks.map((mask) => Math.log2(mask & -mask));
  const pixels = headerSize + colours * 12;
  const rows = Buffer.alloc(height * (1 + width * 3));
  for (let y = 0; y < height; y++) {
    const out = y * (1 + width * 3);
    for (let x = 0; x < width; x++) {
      const at = pixels + y * bytesPerLine + x * bytes;
      const value =
        byteOrder === 0
          ? dump.readUIntLE(at, bytes)
          : dump.readUIntBE(at, bytes);
      for (let c = 0; c < 3; c++) {
        rows[out + 1 + x * 3 + c] = (value & masks[c]!) >>> shifts[c]!;
      }
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

/** Saves a PNG of one window, or the whole screen, below test-artifacts/ and returns its path. */
export async function screenshotScreen(
  environment: DesktopEnvironment,
  name: string,
  window?: string,
): Promise<string> {
  const path = artifactPath(name);
  writeFileSync(path, xwdToPng(await xwd(environment, window)));
  return path;
}
