// Runs the real desktop program under its own Xvfb display and D-Bus session
// bus and drives it through WebKitWebDriver. WebDriver's own click and typing
// commands do not reach a WebKitGTK 6.0 window; real input goes through
// xdotool on the same display.
import { spawn, type ChildProcess } from "node:child_process";
import {
  mkdirSync,
  mkdtempSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { connect, createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

export const repoRoot = fileURLToPath(new URL("../../../", import.meta.url));
const buildDir = process.env.RAVELIN_BUILD_DIR ?? join(repoRoot, "build", "ci");
export const ravelinBinary =
  process.env.RAVELIN_BINARY ?? join(buildDir, "ravelin");
export const probeBinary = join(buildDir, "ravelin_probe");

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface LaunchResult {
  code: number | null;
  stdout: string;
  stderr: string;
}

export interface RunningProgram {
  pid: number;
  exited: Promise<number | null>;
  /** Ends the program (SIGTERM) and waits for it. */
  stop(): Promise<number | null>;
  /** What the program wrote to its standard error so far. */
  stderr(): string;
}

export interface DesktopOptions {
  binary?: string;
  args?: string[];
  /** Working directory of the first launch. */
  cwd?: string;
  env?: Record<string, string>;
  /** Attach to a program that is already running with its inspector at this address. */
  targetAddress?: string;
}

/** A program started for remote control, and where its inspector listens. */
export interface InspectableProgram extends RunningProgram {
  targetAddress: string;
}

/** Folder for screenshots and other things a person should look at after a run. */
export function artifactPath(name: string): string {
  const dir = join(repoRoot, "test-artifacts");
  mkdirSync(dir, { recursive: true });
  return join(dir, name);
}

async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      const port =
        typeof address === "object" && address !== null ? address.port : 0;
      server.close(() => resolve(port));
    });
  });
}

/**
 * The inspector port of a program is picked free and only later bound by the
 * program; two programs started at once (test files run side by side) can pick
 * the same one, and both sessions then hang. Port pick and bind take turns across
 * the whole machine; a lock left by a killed run is taken over after a minute.
 */
async function withPortTurn<T>(work: () => Promise<T>): Promise<T> {
  const lock = join(tmpdir(), "ravelin-desktop-port-turn");
  for (;;) {
    try {
      mkdirSync(lock);
      break;
    } catch (error) {
      if ((error as NodeJS.ErrnoException).code !== "EEXIST") throw error;
      try {
        if (Date.now() - statSync(lock).mtimeMs > 60_000)
          rmSync(lock, { recursive: true, force: true });
      } catch {
        // taken and given back meanwhile
      }
      await sleep(50);
    }
  }
  try {
    return await work();
  } finally {
    rmSync(lock, { recursive: true, force: true });
  }
}

/** Resolves once something accepts connections at `address` ("host:port"). */
async function listening(address: string, attempts = 600): Promise<void> {
  const [host, port] = address.split(":");
  for (let attempt = 0; attempt < attempts; ++attempt) {
    const open = await new Promise<boolean>((resolve) => {
      const socket = connect(Number(port), host);
      socket.once("connect", () => {
        socket.destroy();
        resolve(true);
      });
      socket.once("error", () => resolve(false));
    });
    if (open) return;
    await sleep(50);
  }
  throw new Error(`nothing listens at ${address}`);
}

function firstLine(
  stream: NodeJS.ReadableStream | null,
  what: string,
): Promise<string> {
  return new Promise((resolve, reject) => {
    if (stream === null) {
      reject(new Error(`${what}: no output stream`));
      return;
    }
    let text = "";
    const onData = (chunk: Buffer) => {
      text += chunk.toString("utf8");
      const end = text.indexOf("\n");
      if (end >= 0) {
        stream.off("data", onData);
        resolve(text.slice(0, end).trim());
      }
    };
    stream.on("data", onData);
    stream.once("end", () =>
      reject(new Error(`${what} ended before it said where it is`)),
    );
  });
}

function stop(child: ChildProcess | undefined): Promise<void> {
  if (
    child === undefined ||
    child.exitCode !== null ||
    child.signalCode !== null
  ) {
    return Promise.resolve();
  }
  return new Promise((resolve) => {
    child.once("exit", () => resolve());
    child.kill("SIGTERM");
  });
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** The display, bus and private home folders that one program run lives in. */
export class DesktopEnvironment {
  readonly home: string;
  env: Record<string, string> = {};
  private xvfb?: ChildProcess;
  private dbus?: ChildProcess;

  private constructor() {
    this.home = mkdtempSync(join(tmpdir(), "ravelin-desktop-"));
  }

  static async start(): Promise<DesktopEnvironment> {
    const environment = new DesktopEnvironment();
    await environment.startServers();
    return environment;
  }

  private async startServers(): Promise<void> {
    this.xvfb = spawn(
      "Xvfb",
      [
        "-displayfd",
        "3",
        "-screen",
        "0",
        "1920x1080x24",
        "-nolisten",
        "tcp",
        "-noreset",
      ],
      // Its log is not read, so it must not go to a pipe that could fill up and stop it.
      { stdio: ["ignore", "ignore", "ignore", "pipe"] },
    );
    const display = await firstLine(
      this.xvfb.stdio[3] as NodeJS.ReadableStream,
      "Xvfb",
    );
    const runtime = join(this.home, "runtime");
    mkdirSync(runtime, { recursive: true, mode: 0o700 });
    // Services the bus starts (the accessibility bus among them) live in this
    // environment too: with the outer home they would share one socket path with
    // every other environment running at the same time.
    this.dbus = spawn(
      "dbus-daemon",
      ["--session", "--nofork", "--print-address=1"],
      {
        stdio: ["ignore", "pipe", "ignore"],
        env: {
          ...(process.env as Record<string, string>),
          DISPLAY: `:${display}`,
          HOME: this.home,
          XDG_RUNTIME_DIR: runtime,
          XDG_CACHE_HOME: join(this.home, "cache"),
        },
      },
    );
    const bus = await firstLine(this.dbus.stdout, "dbus-daemon");
    this.env = {
      ...(process.env as Record<string, string>),
      DISPLAY: `:${display}`,
      DBUS_SESSION_BUS_ADDRESS: bus,
      HOME: this.home,
      XDG_DATA_HOME: join(this.home, "data"),
      XDG_CACHE_HOME: join(this.home, "cache"),
      XDG_CONFIG_HOME: join(this.home, "config"),
      XDG_RUNTIME_DIR: runtime,
      // No accessibility bus in tests: GTK 4 waits for it at start-up (NO_AT_BRIDGE
      // only reaches GTK 3 and the web process).
      NO_AT_BRIDGE: "1",
      GTK_A11Y: "none",
      // Web processes may outlive the driver for a moment; without the shader
      // cache they write nothing into the home folder that is being removed.
      MESA_SHADER_CACHE_DISABLE: "true",
      LC_ALL: "C.UTF-8",
    };
    delete this.env.RAVELIN_AUTOMATION;
    delete this.env.WEBKIT_INSPECTOR_SERVER;
  }

  /** Starts a program on this display and bus without waiting for it. */
  start(
    binary: string,
    args: string[],
    cwd: string,
    env: Record<string, string> = {},
  ): RunningProgram {
    const child = spawn(binary, args, {
      cwd,
      env: { ...this.env, ...env },
      stdio: ["ignore", "ignore", "pipe"],
    });
    let stderr = "";
    child.stderr.on(
      "data",
      (chunk: Buffer) => (stderr += chunk.toString("utf8")),
    );
    const exited = new Promise<number | null>((resolve) =>
      child.once("exit", (code) => resolve(code)),
    );
    return {
      pid: child.pid ?? -1,
      exited,
      stop: async () => {
        await stop(child);
        return exited;
      },
      stderr: () => stderr,
    };
  }

  /**
   * Starts the program with its inspector open, so that sessions can attach to
   * it one after another (a session ends when its page's process does).
   */
  async startInspectable(
    binary: string,
    args: string[],
    cwd: string,
    env: Record<string, string> = {},
  ): Promise<InspectableProgram> {
    return withPortTurn(async () => {
      const targetAddress = `127.0.0.1:${await freePort()}`;
      const program = this.start(binary, args, cwd, {
        ...env,
        RAVELIN_AUTOMATION: "1",
        WEBKIT_INSPECTOR_SERVER: targetAddress,
      });
      await listening(targetAddress);
      return { ...program, targetAddress };
    });
  }

  /** Runs the program once more (a second launch) and waits for it to end. */
  launch(
    binary: string,
    args: string[],
    cwd: string,
    timeoutMs = 60000,
  ): Promise<LaunchResult> {
    return new Promise((resolve) => {
      const child = spawn(binary, args, {
        cwd,
        env: this.env,
        stdio: ["ignore", "pipe", "pipe"],
      });
      let stdout = "";
      let stderr = "";
      child.stdout.on(
        "data",
        (chunk: Buffer) => (stdout += chunk.toString("utf8")),
      );
      child.stderr.on(
        "data",
        (chunk: Buffer) => (stderr += chunk.toString("utf8")),
      );
      // A hang guard only: a launch that never ends fails instead of blocking the run.
      const guard = setTimeout(() => child.kill("SIGKILL"), timeoutMs);
      child.once("exit", (code) => {
        clearTimeout(guard);
        resolve({ code, stdout, stderr });
      });
    });
  }

  /**
   * Asks a window to close as a window manager's close button does (the
   * WM_DELETE_WINDOW message); xdotool can only destroy it.
   */
  async closeWindow(id: string): Promise<void> {
    const script = [
      "import sys",
      "from Xlib import X, display, protocol",
      "d = display.Display()",
      "w = d.create_resource_object('window', int(sys.argv[1]))",
      "protocols = d.intern_atom('WM_PROTOCOLS')",
      "message = protocol.event.ClientMessage(window=w, client_type=protocols,",
      "    data=(32, [d.intern_atom('WM_DELETE_WINDOW'), X.CurrentTime, 0, 0, 0]))",
      "w.send_event(message, event_mask=X.NoEventMask)",
      "d.flush()",
    ].join("\n");
    // Debian's Python, which has python3-xlib.
    const child = spawn("/usr/bin/python3", ["-c", script, id], {
      env: this.env,
      stdio: ["ignore", "ignore", "pipe"],
    });
    let err = "";
    child.stderr.on("data", (chunk: Buffer) => (err += chunk.toString("utf8")));
    const code = await new Promise<number | null>((resolve) =>
      child.once("exit", resolve),
    );
    if (code !== 0) throw new Error(`closing window ${id}: ${err}`);
  }

  /** xdotool on this environment's display. */
  xdotool(...args: string[]): Promise<string> {
    return new Promise((resolve, reject) => {
      const child = spawn("xdotool", args, {
        env: this.env,
        stdio: ["ignore", "pipe", "pipe"],
      });
      let out = "";
      let err = "";
      child.stdout.on(
        "data",
        (chunk: Buffer) => (out += chunk.toString("utf8")),
      );
      child.stderr.on(
        "data",
        (chunk: Buffer) => (err += chunk.toString("utf8")),
      );
      child.once("exit", (code) =>
        code === 0
          ? resolve(out.trim())
          : reject(new Error(`xdotool ${args.join(" ")}: ${err}`)),
      );
    });
  }

  async close(): Promise<void> {
    await stop(this.dbus);
    await stop(this.xvfb);
    // WebKit's sandboxed helper processes may still be writing their caches
    // for a moment after the program has gone; a folder left behind in the
    // temporary folder is no failure of the test.
    for (let attempt = 0; attempt < 50; ++attempt) {
      try {
        rmSync(this.home, { recursive: true, force: true });
        return;
      } catch {
        await sleep(200);
      }
    }
  }
}

/** How a host command run through the page's bridge settled. */
export type Settled = ["resolved", unknown] | ["rejected", string, unknown];

/** One WebDriver session on the program, which WebKitWebDriver starts. */
export class DesktopSession {
  private constructor(
    readonly environment: DesktopEnvironment,
    private readonly driver: ChildProcess,
    private readonly base: string,
    private readonly sessionId: string,
    private readonly ownsEnvironment: boolean,
  ) {}

  static async start(options: DesktopOptions = {}): Promise<DesktopSession> {
    const environment = await DesktopEnvironment.start();
    try {
      return await DesktopSession.attach(environment, options, true);
    } catch (error) {
      await environment.close();
      throw error;
    }
  }

  static async attach(
    environment: DesktopEnvironment,
    options: DesktopOptions = {},
    ownsEnvironment = false,
  ): Promise<DesktopSession> {
    const port = await freePort();
    // The program only accepts remote control when asked for it here as well
    // as through the inspector address that the driver hands it.
    const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
      cwd: options.cwd ?? environment.home,
      env: { ...environment.env, ...options.env, RAVELIN_AUTOMATION: "1" },
      stdio: ["ignore", "ignore", "pipe"],
    });
    const base = `http://127.0.0.1:${port}`;
    try {
      for (let attempt = 0; ; ++attempt) {
        try {
          const status = await fetch(`${base}/status`);
          if (status.ok) break;
        } catch {
          if (attempt > 200) throw new Error("WebKitWebDriver did not start");
        }
        await sleep(50);
      }
      // The driver picks the program's inspector port itself.
      const create = () =>
        call(base, "POST", "/session", {
          capabilities: {
            alwaysMatch: {
              "webkitgtk:browserOptions":
                options.targetAddress !== undefined
                  ? { targetAddress: options.targetAddress }
                  : {
                      binary: options.binary ?? ravelinBinary,
                      args: options.args ?? [],
                    },
            },
          },
        });
      const created =
        options.targetAddress !== undefined
          ? await create()
          : await withPortTurn(create);
      const session = new DesktopSession(
        environment,
        driver,
        base,
        (created as { sessionId: string }).sessionId,
        ownsEnvironment,
      );
      await session.waitFor("document.readyState === 'complete'");
      return session;
    } catch (error) {
      await stop(driver);
      throw error;
    }
  }

  /**
   * Attaches to a program started with an inspector address, retried while it (or
   * its new web process after the old one ended) is not ready for WebDriver yet.
   */
  static async attachToProgram(
    environment: DesktopEnvironment,
    program: InspectableProgram,
  ): Promise<DesktopSession> {
    for (let attempt = 0; ; ++attempt) {
      try {
        return await DesktopSession.attach(environment, {
          targetAddress: program.targetAddress,
        });
      } catch (error) {
        if (attempt > 100) throw error;
        await sleep(100);
      }
    }
  }

  /** Runs a host command through the page's bridge. */
  invokeHost(command: string, args?: unknown): Promise<Settled> {
    return this.executeAsync<Settled>(
      `
    const done = arguments[arguments.length - 1];
    const [command, args] = arguments;
    window.__RAVELIN_HOST__.invoke(command, args ?? undefined).then(
      (value) => done(["resolved", value]),
      (error) => done(["rejected", typeof error, error]),
    );
  `,
      command,
      args ?? null,
    );
  }

  private command(
    method: string,
    path: string,
    body?: unknown,
  ): Promise<unknown> {
    return call(this.base, method, `/session/${this.sessionId}${path}`, body);
  }

  /** Runs `script` as a function body in the page; `arguments` holds `args`. */
  async execute<T>(script: string, ...args: unknown[]): Promise<T> {
    return (await this.command("POST", "/execute/sync", { script, args })) as T;
  }

  /** Like execute; the script ends by calling `arguments[arguments.length - 1]`. */
  async executeAsync<T>(script: string, ...args: unknown[]): Promise<T> {
    return (await this.command("POST", "/execute/async", {
      script,
      args,
    })) as T;
  }

  /** Polls a page expression until it is truthy (a hang guard bounds it). */
  async waitFor(expression: string, attempts = 400): Promise<void> {
    for (let i = 0; i < attempts; ++i) {
      if (await this.execute<boolean>(`return Boolean(${expression});`)) return;
      await sleep(50);
    }
    throw new Error(`page never reached: ${expression}`);
  }

  /** The text of the page's open alert, confirm or prompt dialog, or null when none is open. */
  async dialogText(): Promise<string | null> {
    try {
      return (await this.command("GET", "/alert/text")) as string;
    } catch (error) {
      if (String(error).includes("no such alert")) return null;
      throw error;
    }
  }

  /** The X window of the program's main window. */
  async mainWindow(): Promise<string> {
    const found = await this.environment.xdotool(
      "search",
      "--sync",
      "--onlyvisible",
      "--name",
      "^Ravelin$",
    );
    return found.split("\n")[0]!;
  }

  async url(): Promise<string> {
    return (await this.command("GET", "/url")) as string;
  }

  async windowRect(): Promise<Rect> {
    return (await this.command("GET", "/window/rect")) as Rect;
  }

  /**
   * A real mouse click through xdotool on the centre of the element that the
   * page expression finds, scrolled into view first; `windowName` finds the
   * program's window.
   */
  async click(expression: string, windowName = "^Ravelin$"): Promise<void> {
    const box = await this.execute<Rect>(`
      const element = ${expression};
      element.scrollIntoView({ block: "center", behavior: "instant" });
      const r = element.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    `);
    const xdotool = (...args: string[]) => this.environment.xdotool(...args);
    const window = (
      await xdotool("search", "--onlyvisible", "--name", windowName)
    ).split("\n")[0]!;
    const geometry = await xdotool("getwindowgeometry", "--shell", window);
    const at = (name: string) =>
      Number(new RegExp(`^${name}=(-?\\d+)`, "m").exec(geometry)![1]);
    await xdotool(
      "mousemove",
      "--sync",
      String(Math.round(at("X") + box.x + box.width / 2)),
      String(Math.round(at("Y") + box.y + box.height / 2)),
    );
    await xdotool("click", "1");
  }

  /** Saves a PNG of the window below test-artifacts/ and returns its path. */
  async screenshot(name: string): Promise<string> {
    // The snapshot shows the last frame the web process presented; two
    // animation frames make sure the page's latest changes are in it.
    await this.executeAsync(`
      const done = arguments[arguments.length - 1];
      requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
    `);
    const data = (await this.command("GET", "/screenshot")) as string;
    const path = artifactPath(name);
    writeFileSync(path, Buffer.from(data, "base64"));
    return path;
  }

  async close(): Promise<void> {
    try {
      await this.command("DELETE", "");
    } catch {
      // The program may be gone already; the driver ends it either way.
    }
    await stop(this.driver);
    if (this.ownsEnvironment) await this.environment.close();
  }
}

/** One program run as most window tests want it: its own environment, the
 * program with its inspector, and a session attached to its page. */
export interface AttachedProgram {
  environment: DesktopEnvironment;
  program: InspectableProgram;
  session: DesktopSession;
}

export async function startAttached(
  binary: string,
  args: string[],
  cwd?: string,
  env: Record<string, string> = {},
): Promise<AttachedProgram> {
  const environment = await DesktopEnvironment.start();
  let program: InspectableProgram | undefined;
  try {
    program = await environment.startInspectable(
      binary,
      args,
      cwd ?? environment.home,
      env,
    );
    const session = await DesktopSession.attachToProgram(environment, program);
    return { environment, program, session };
  } catch (error) {
    // A run that never attached must not leave its display and bus behind.
    await stopAttached({ environment, program });
    throw error;
  }
}

/** Ends what startAttached began, whatever of it is there. */
export async function stopAttached(
  run: Partial<AttachedProgram>,
): Promise<void> {
  await run.session?.close();
  await run.program?.stop();
  await run.environment?.close();
}

async function call(
  base: string,
  method: string,
  path: string,
  body?: unknown,
): Promise<unknown> {
  const init: RequestInit = { method };
  if (body !== undefined) {
    init.body = JSON.stringify(body);
    init.headers = { "Content-Type": "application/json" };
  }
  const response = await fetch(`${base}${path}`, init);
  const answer = (await response.json()) as { value: unknown };
  if (!response.ok)
    throw new Error(
      `WebDriver ${method} ${path}: ${JSON.stringify(answer.value)}`,
    );
  return answer.value;
}
