import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { artifactPath } from "./support/browser";
import { contentSecurityPolicy } from "./support/server";
import { testSite } from "./support/site";

const site = testSite();

const prerendered = [
  "E-Rechnung kostenlos öffnen und prüfen",
  "Ravelin zeigt strukturierte Rechnungen in UBL- und CII-XML sowie eingebettete XML-Daten aus ZUGFeRD-/Factur-X-PDFs.",
  "Die Anzeige und Plausibilitätsprüfung laufen lokal. Eine vollständige Normvalidierung benötigt den lokalen Windows-Validator oder einen ausdrücklich gewählten Prüfdienst.",
  "Bitte JavaScript aktivieren, um Rechnungsdateien lokal zu verarbeiten.",
];

describe("the start page without scripts", () => {
  it("shows the pre-rendered heading, paragraphs and the noscript text", async () => {
    const context = await site.browser.newContext({
      javaScriptEnabled: false,
      viewport: { width: 1150, height: 800 },
    });
    const page = await context.newPage();
    await page.goto(`${site.origin}/index.html`);
    const text = await page.locator("#root").innerText();
    for (const line of prerendered) expect(text).toContain(line);
    expect(await page.locator("#root > main > h1").isVisible()).toBe(true);
    const link = page.locator("#root > main a");
    expect(await link.getAttribute("href")).toMatch(/^https:\/\//);
    await page.screenshot({
      path: artifactPath("page-prerendered.png"),
      fullPage: true,
    });
    await context.close();
  });
});

describe("the start page's head", () => {
  let page: Page;

  beforeAll(async () => {
    page = await site.browser.newPage();
    await page.goto(`${site.origin}/index.html`);
  });

  afterAll(async () => {
    await page?.close();
  });

  it("declares language, metadata, title and the policy", async () => {
    const head = await page.evaluate(() => {
      const meta = (selector: string) =>
        document.querySelector(selector)?.getAttribute("content");
      const link = (rel: string) =>
        document.querySelector(`link[rel="${rel}"]`)?.getAttribute("href");
      return {
        lang: document.documentElement.lang,
        charset: document.characterSet,
        viewport: meta('meta[name="viewport"]'),
        themeColor: meta('meta[name="theme-color"]'),
        description: meta('meta[name="description"]'),
        policy: meta('meta[http-equiv="Content-Security-Policy"]'),
        ogTitle: meta('meta[property="og:title"]'),
        ogDescription: meta('meta[property="og:description"]'),
        ogType: meta('meta[property="og:type"]'),
        icon: link("icon"),
        iconType: document
          .querySelector('link[rel="icon"]')
          ?.getAttribute("type"),
        touchIcon: link("apple-touch-icon"),
        manifest: link("manifest"),
        title: document.title,
      };
    });
    expect(head).toEqual({
      lang: "de",
      charset: "UTF-8",
      viewport: "width=device-width, initial-scale=1.0",
      themeColor: "#04649f",
      description:
        "Kostenloser E-Rechnungs-Viewer für XRechnung und ZUGFeRD. XML und PDF öffnen, Rechnungen anzeigen und prüfen. Ohne Registrierung.",
      policy: contentSecurityPolicy,
      ogTitle: "Ravelin",
      ogDescription:
        "XRechnung und ZUGFeRD lokal öffnen und prüfen. Kostenlos und ohne Registrierung.",
      ogType: "website",
      icon: "./branding/viewer-icon-v1.svg",
      iconType: "image/svg+xml",
      touchIcon: "./branding/192x192.png",
      manifest: "./manifest.json",
      title: "Ravelin kostenlos – XRechnung & ZUGFeRD öffnen | VKZ",
    });
  });

  it("loads one module script and the stylesheet by relative path, with nothing inline", async () => {
    const html = await (await fetch(`${site.origin}/index.html`)).text();
    const scripts = [
      ...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g),
    ];
    expect(scripts).toHaveLength(1);
    const [, attributes, body] = scripts[0]!;
    expect(body).toBe("");
    expect(attributes).toMatch(/type="module"/);
    expect(attributes).toMatch(/crossorigin/);
    expect(attributes).toMatch(/src="\.\/assets\/[^"]+\.js"/);
    expect(html).not.toMatch(/<style\b/);
    expect(html).not.toMatch(/\sstyle=/);
    expect(html).toMatch(
      /<link rel="stylesheet" crossorigin href="\.\/assets\/[^"]+\.css">/,
    );
    // Every reference to the program's own files is relative; only the maker's site is absolute.
    const references = [...html.matchAll(/\s(?:src|href)="([^"]+)"/g)].map(
      (match) => match[1]!,
    );
    for (const reference of references)
      expect(reference).toMatch(/^(\.\/|https:\/\/)/);
  });
});

describe("the content security policy", () => {
  // The page's own meta element alone must refuse: the header is removed from the answer.
  async function pageWithMetaPolicyOnly(): Promise<Page> {
    const page = await site.browser.newPage();
    await page.route("**/index.html", async (route) => {
      const response = await route.fetch();
      const headers = { ...response.headers() };
      delete headers["content-security-policy"];
      await route.fulfill({ response, headers });
    });
    await page.goto(`${site.origin}/index.html`);
    await page.evaluate(() => {
      const seen: { directive: string; policy: string; blocked: string }[] = [];
      Object.assign(window, { seenViolations: seen });
      document.addEventListener("securitypolicyviolation", (event) => {
        seen.push({
          directive: event.effectiveDirective,
          policy: event.originalPolicy,
          blocked: event.blockedURI,
        });
      });
    });
    return page;
  }

  it.each([
    {
      name: "an inline script",
      directive: "script-src-elem",
      act: () => {
        const script = document.createElement("script");
        script.textContent = "window.inlineScriptRan = true;";
        document.head.append(script);
        return Promise.resolve(String("inlineScriptRan" in window));
      },
      outcome: "false",
    },
    {
      name: "a fetch to another origin",
      directive: "connect-src",
      act: () =>
        fetch("http://127.0.0.2:9/").then(
          () => "fetched",
          () => "refused",
        ),
      outcome: "refused",
    },
  ])("refuses $name", async ({ directive, act, outcome }) => {
    const page = await pageWithMetaPolicyOnly();
    expect(await page.evaluate(act)).toBe(outcome);
    await expect
      .poll(() =>
        page.evaluate(
          () =>
            (window as unknown as { seenViolations: unknown[] }).seenViolations,
        ),
      )
      .toEqual([
        expect.objectContaining({ directive, policy: contentSecurityPolicy }),
      ]);
    await page.close();
  });
});

describe("manifest, branding and fonts", () => {
  async function fetchBytes(
    path: string,
  ): Promise<{ type: string; bytes: Buffer }> {
    const response = await fetch(`${site.origin}/${path}`);
    expect(response.status, path).toBe(200);
    return {
      type: response.headers.get("content-type") ?? "",
      bytes: Buffer.from(await response.arrayBuffer()),
    };
  }

  function pngSize(bytes: Buffer): string {
    expect(bytes.subarray(1, 4).toString("latin1")).toBe("PNG");
    return `${bytes.readUInt32BE(16)}x${bytes.readUInt32BE(20)}`;
  }

  it("describes the application to the web platform", async () => {
    const manifest: unknown = JSON.parse(
      (await fetchBytes("manifest.json")).bytes.toString("utf8"),
    );
    expect(manifest).toEqual({
      id: "./",
      name: "Ravelin",
      short_name: "Ravelin",
      lang: "de",
      description: "XRechnung und ZUGFeRD lokal öffnen und prüfen.",
      start_url: "./",
      scope: "./",
      display: "standalone",
      background_color: "#f5f8fb",
      theme_color: "#04649f",
      icons: [
        {
          src: "branding/192x192.png",
          sizes: "192x192",
          type: "image/png",
          purpose: "any",
        },
        {
          src: "branding/512x512.png",
          sizes: "512x512",
          type: "image/png",
          purpose: "any",
        },
        {
          src: "branding/maskable/512x512.png",
          sizes: "512x512",
          type: "image/png",
          purpose: "maskable",
        },
      ],
    });
  });

  it.each([
    ["branding/192x192.png", "192x192"],
    ["branding/512x512.png", "512x512"],
    ["branding/maskable/512x512.png", "512x512"],
    ["icon-192.png", "192x192"],
    ["icon-512.png", "512x512"],
  ])("%s is a PNG of %s pixels", async (path, size) => {
    expect(pngSize((await fetchBytes(path)).bytes)).toBe(size);
  });

  it.each([
    ["branding/viewer-icon-v1.svg", "Ravelin"],
    ["branding/viewer-logo-light-v1.svg", "Ravelin"],
    ["branding/viewer-logo-dark-v1.svg", "Ravelin"],
    ["vkz-logo.svg", "VKZ"],
    ["icon.svg", "VKZ"],
  ])("%s is a drawing titled with %s", async (path, title) => {
    const svg = (await fetchBytes(path)).bytes.toString("utf8");
    expect(svg).toMatch(/^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg"/);
    expect(svg.match(/<title[^>]*>([^<]*)<\/title>/)?.[1]).toContain(title);
  });

  it("ships both fonts with their licence texts", async () => {
    const woff2 = await fetchBytes("fonts/montserrat-600.woff2");
    expect(woff2.bytes.subarray(0, 4).toString("latin1")).toBe("wOF2");
    const ttf = await fetchBytes("fonts/NotoSans-Regular.ttf");
    expect(ttf.bytes.readUInt32BE(0)).toBe(0x00010000);
    for (const licence of ["fonts/OFL.txt", "fonts/Montserrat-OFL.txt"]) {
      const text = (await fetchBytes(licence)).bytes.toString("utf8");
      expect(text).toContain("SIL OPEN FONT LICENSE Version 1.1");
    }
    expect(
      (await fetchBytes("fonts/OFL.txt")).bytes.toString("utf8"),
    ).toContain("Noto");
    expect(
      (await fetchBytes("fonts/Montserrat-OFL.txt")).bytes.toString("utf8"),
    ).toContain("Montserrat");
  });

  it("loads the heading font from the assets under the policy", async () => {
    const page = await site.browser.newPage();
    await page.goto(`${site.origin}/index.html`);
    const loaded = await page.evaluate(async () => {
      await document.fonts.load("600 20px Montserrat");
      return document.fonts.check("600 20px Montserrat");
    });
    expect(loaded).toBe(true);
    const families = await page.evaluate(() =>
      [...document.fonts]
        .filter((face) => face.status === "loaded")
        .map((face) => face.family),
    );
    expect(families).toContain("Montserrat");
    await page.close();
  });
});
