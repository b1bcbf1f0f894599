// Without a session bus there is nobody to hand over to: every launch runs as
// an instance of its own instead of failing or waiting.
import { afterAll, beforeAll, expect, test } from "vitest";
import {
  DesktopEnvironment,
  probeBinary,
  type RunningProgram,
} from "./support/desktop";

let environment: DesktopEnvironment;
const running: RunningProgram[] = [];

beforeAll(async () => {
  environment = await DesktopEnvironment.start();
});

afterAll(async () => {
  for (const program of running) await program.stop();
  await environment?.close();
});

test("without a session bus each launch is a non-unique instance", async () => {
  const noBus = {
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${environment.home}/no-bus`,
  };
  running.push(environment.start(probeBinary, [], environment.home, noBus));
  await environment.xdotool(
    "search",
    "--sync",
    "--onlyvisible",
    "--name",
    "^Ravelin probe$",
  );
  running.push(
    environment.start(probeBinary, ["a.xml"], environment.home, noBus),
  );
  let windows: string[] = [];
  for (let attempt = 0; attempt < 400 && windows.length < 2; ++attempt) {
    windows = (
      await environment.xdotool(
        "search",
        "--sync",
        "--onlyvisible",
        "--name",
        "^Ravelin probe$",
      )
    ).split("\n");
    if (windows.length < 2)
      await new Promise((resolve) => setTimeout(resolve, 50));
  }
  expect(windows).toHaveLength(2);
});
