import { expect, test } from "vitest";
import { testSite } from "./support/site";

const site = testSite();

test("the built page loads under the content security policy and renders", async () => {
  const page = await site.browser.newPage();
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(`${site.origin}/index.html`);
  await expect.poll(() => page.locator("#root").textContent()).toContain("Ravelin");
  expect(errors).toEqual([]);
  await page.close();
});
