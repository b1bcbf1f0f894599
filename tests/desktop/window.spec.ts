import { afterAll, beforeAll, expect, test } from "vitest";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { DesktopSession, ravelinBinary } from "./support/desktop";

let session: DesktopSession;

async function mainWindow(): Promise<string[]> {
  return (
    await session.environment.xdotool(
      "search",
      "--onlyvisible",
      "--name",
      "^Ravelin$",
    )
  ).split("\n");
}

beforeAll(async () => {
  session = await DesktopSession.start();
});

afterAll(async () => {
  await session?.close();
});

test("the window opens at 1440 x 960 on index.html from the embedded files", async () => {
  expect(await session.url()).toBe("ravelin://localhost/index.html");
  const rect = await session.windowRect();
  expect([rect.width, rect.height]).toEqual([1440, 960]);
  expect(
    await session.execute<number[]>("return [innerWidth, innerHeight];"),
  ).toEqual([1440, 960]);
  const [id] = await mainWindow();
  expect(await session.environment.xdotool("getwindowgeometry", id!)).toContain(
    "Geometry: 1440x960",
  );
  // The page as the asset server hands it out: its type and the policy with
  // the hash of the bridge script that was injected into it.
  const served = await session.executeAsync<[number, string, string]>(`
    const done = arguments[arguments.length - 1];
    fetch("./index.html").then(
      (r) => r.text().then(() => done([r.status, r.headers.get("content-type"), r.headers.get("content-security-policy")])),
      (e) => done([0, String(e), ""]));
  `);
  expect(served[0]).toBe(200);
  expect(served[1]).toBe("text/html; charset=utf-8");
  expect(served[2]).toMatch(
    /^default-src 'self'; script-src 'self' 'sha256-[A-Za-z0-9+/]+=*'; /,
  );
  expect(
    await session.execute<string>("return typeof window.__RAVELIN_HOST__;"),
  ).toBe("object");
  const path = await session.screenshot("desktop-window.png");
  expect(path).toMatch(/desktop-window\.png$/);
});

test("the window cannot be made smaller than 700 x 600", async () => {
  const [id] = await mainWindow();
  await session.environment.xdotool("windowsize", "--sync", id!, "500", "400");
  await session.waitFor(
    "innerWidth >= 700 && innerHeight >= 600 && innerWidth < 1440",
  );
  expect(
    await session.execute<number[]>("return [innerWidth, innerHeight];"),
  ).toEqual([700, 600]);
  await session.environment.xdotool("windowsize", "--sync", id!, "1440", "960");
  await session.waitFor("innerWidth === 1440 && innerHeight === 960");
});

test("an inline script and an evaluated string are refused by the policy", async () => {
  const inline = await session.executeAsync<[string, number]>(`
    const done = arguments[arguments.length - 1];
    window.__inline = 0;
    let directive = "";
    document.addEventListener("securitypolicyviolation", (e) => { directive = e.violatedDirective; });
    const script = document.createElement("script");
    script.textContent = "window.__inline = 1;";
    document.head.appendChild(script);
    setTimeout(() => done([directive, window.__inline]), 200);
  `);
  expect(inline[1]).toBe(0);
  expect(inline[0]).toMatch(/^script-src/);
  const evaluated = await session.execute<string>(`
    try { return "ran: " + eval("6 * 7"); } catch (e) { return e.name; }
  `);
  expect(evaluated).toBe("EvalError");
  const constructed = await session.execute<string>(`
    try { return "ran: " + new Function("return 1")(); } catch (e) { return e.name; }
  `);
  expect(constructed).toBe("EvalError");
});

test("a fetch to another origin is refused by the policy", async () => {
  const outcome = await session.executeAsync<string>(`
    const done = arguments[arguments.length - 1];
    fetch("http://127.0.0.1:9/").then(() => done("fetched"), (e) => done(e.name));
  `);
  expect(outcome).toBe("TypeError");
});

test("framework operations other than the event subscription are refused", async () => {
  const outcome = await session.executeAsync<string[]>(`
    const done = arguments[arguments.length - 1];
    const host = window.__RAVELIN_HOST__;
    Promise.allSettled([
      host.invoke("framework:window.close"),
      host.invoke("framework:window.minimize"),
      host.invoke("framework:app.exit"),
      host.listen("invoices-pending", () => {}).then((stop) => stop()),
    ]).then((all) => done(all.map((r) => r.status === "fulfilled" ? "ok" : typeof r.reason + ": " + r.reason)));
  `);
  expect(outcome).toEqual([
    "string: framework command `window.close` is not allowed in window `main`",
    "string: framework command `window.minimize` is not allowed in window `main`",
    "string: framework command `app.exit` is not allowed in window `main`",
    "ok",
  ]);
  expect(await session.url()).toBe("ravelin://localhost/index.html");
});

test("a second launch hands over to the running instance and ends with 0", async () => {
  await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__pending = 0;
    window.__RAVELIN_HOST__.listen("invoices-pending", (e) => { window.__pending += 1; window.__payload = e.payload; })
      .then(() => done(true));
  `);
  const folder = mkdtempSync(join(tmpdir(), "ravelin-second-"));
  writeFileSync(join(folder, "rechnung.xml"), "<a/>");
  const launch = await session.environment.launch(
    ravelinBinary,
    ["rechnung.xml"],
    folder,
  );
  expect(launch.code).toBe(0);
  await session.waitFor("window.__pending === 1");
  expect(await session.execute<unknown>("return window.__payload;")).toBeNull();
  // Still one window, still the same page.
  expect(await mainWindow()).toHaveLength(1);
});
