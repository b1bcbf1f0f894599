import type { HostEvent, HostEventHandler } from "../host";
import type { UpdateHost } from "./controller";
import type { UpdateOffer, UpdateStatus } from "./protocol";

export const offer014: UpdateOffer = {
  releaseId: "ravelin-0.1.4",
  version: "0.1.4",
  notes: "Schnellere Prüfung.\nNeue Exporte.",
  size: 2048,
};

export function status(patch: Partial<UpdateStatus> = {}): UpdateStatus {
  return {
    state: "idle",
    currentVersion: "0.1.3",
    offer: null,
    installationEnabled: true,
    verificationKind: "authenticode",
    testBuild: false,
    portable: false,
    ...patch,
  };
}

interface Pending {
  command: string;
  args: unknown;
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

/** A host whose command answers the test gives by hand, in order. */
export class FakeUpdateHost implements UpdateHost {
  readonly calls: { command: string; args: unknown }[] = [];
  readonly pending: Pending[] = [];
  readonly confirmations: string[] = [];
  confirmAnswer = true;
  progressHandlers = new Set<HostEventHandler>();
  unsubscribed = 0;

  invokeCommand = <T>(command: string, args?: unknown): Promise<T> => {
    this.calls.push({ command, args });
    return new Promise<T>((resolve, reject) => {
      this.pending.push({ command, args, resolve: resolve as (v: unknown) => void, reject });
    });
  };

  subscribeHostEvent = <P>(_event: string, handler: HostEventHandler<P>) => {
    const h = handler as HostEventHandler;
    this.progressHandlers.add(h);
    return Promise.resolve(() => {
      this.unsubscribed += 1;
      this.progressHandlers.delete(h);
    });
  };

  confirm = (text: string) => {
    this.confirmations.push(text);
    return this.confirmAnswer;
  };

  now = () => new Date(2026, 11, 20, 14, 5, 9);

  /** Answers the oldest open call, which must be `command`. */
  async answer(command: string, value: unknown): Promise<void> {
    this.take(command).resolve(value);
    await settle();
  }

  async refuse(command: string, text = "Eine Updateoperation läuft bereits."): Promise<void> {
    this.take(command).reject(text);
    await settle();
  }

  progress(received: number, total: number): void {
    const event: HostEvent = { event: "app-update-progress", id: 1, payload: { received, total } };
    for (const handler of this.progressHandlers) handler(event);
  }

  commands(): string[] {
    return this.calls.map((call) => call.command);
  }

  private take(command: string): Pending {
    const next = this.pending.shift();
    if (!next || next.command !== command) {
      throw new Error(`expected an open ${command} call, found ${next?.command ?? "none"}`);
    }
    return next;
  }
}

/** Lets the promise chains that an answer starts run to their end. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
}
