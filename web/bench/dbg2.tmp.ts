import { readFile } from "node:fs/promises";
import { launchBrowser } from "../../tests/browser/support/browser";
import { serveDist } from "../../tests/browser/support/server";
const sample = await readFile("public/beispiel.xml", "utf8");
const start = sample.indexOf("<cac:InvoiceLine>");
const end = sample.indexOf("</cac:InvoiceLine>", start) + 18;
const line = sample.slice(start, end).replace(/<cbc:Description>.*?<\/cbc:Description>|<cbc:InvoicedQuantity[^>]*>.*?<\/cbc:InvoicedQuantity>|<cac:ClassifiedTaxCategory>[^]*?<\/cac:ClassifiedTaxCategory>/g, "").replace(/ currencyID="EUR"/g, "").replace(/\n\s*/g, "");
const lines: string[] = [];
for (let i = 1; i <= Number(process.env.N ?? 10000); i++) lines.push(line.replace("<cbc:ID>1</cbc:ID>", `<cbc:ID>${i}</cbc:ID>`));
const last = sample.lastIndexOf("</cac:InvoiceLine>") + 18;
const xml = sample.slice(0, start) + lines.join("") + sample.slice(last);
const server = await serveDist(); const browser = await launchBrowser();
const page = await browser.newPage({ viewport: { width: 1440, height: 1000 } });
await page.goto(`${server.origin}/index.html`);
await page.setInputFiles('input[type="file"]', [{ name: "gross.xml", mimeType: "application/xml", buffer: Buffer.from(xml) }]);
await page.locator(".invoice-paper").waitFor({ timeout: 60000 });
if (process.env.CSS) await page.addStyleTag({ content: process.env.CSS });
await page.evaluate(() => {
  const w = window as any; w.t = [];
  const input = document.querySelector('input[type="search"]')!;
  input.addEventListener("keydown", (e) => { const s = e.timeStamp; const rec: number[] = [];
    w.t.push(rec);
    window.addEventListener("input", () => rec.push(performance.now() - s), { once: true });
    queueMicrotask(() => {});
    requestAnimationFrame(() => { rec.push(performance.now() - s); setTimeout(() => rec.push(performance.now() - s)); });
  }, { capture: true });
});
await page.locator('input[type="search"]').focus();
for (const k of "rechnungrechnung") { await page.keyboard.press(k); await page.waitForTimeout(300); }
console.log(JSON.stringify(await page.evaluate(() => (window as any).t.map((r: number[]) => r.map((x) => Math.round(x))))));
const client = await page.context().newCDPSession(page);
await client.send("Tracing.start", { categories: "devtools.timeline", transferMode: "ReturnAsStream" });
for (const k of "abc") { await page.keyboard.press(k); await page.waitForTimeout(300); }
const done = new Promise<any>((r) => client.once("Tracing.tracingComplete", r));
await client.send("Tracing.end");
const { stream } = await done;
let data = ""; for (;;) { const c: any = await client.send("IO.read", { handle: stream }); data += c.data; if (c.eof) break; }
const events = JSON.parse(data).traceEvents ?? JSON.parse(data);
const sums: Record<string, number> = {};
for (const e of events) if (e.ph === "X" && e.dur) sums[e.name] = (sums[e.name] ?? 0) + e.dur / 1000;
console.log(Object.entries(sums).sort((a, b) => b[1] - a[1]).slice(0, 15));
await browser.close(); await server.close();
