import type { CommandArgs, HostEventHandler } from "../host";
import {
  CHECK_INTERVAL_MS,
  FIRST_CHECK_DELAY_MS,
  UPDATE_PROGRESS_EVENT,
  checkTime,
  progressPercent,
  startConfirmation,
  verificationKindOf,
  type UpdateOffer,
  type UpdateProgress,
  type UpdateState,
  type UpdateStatus,
  type VerificationKind,
} from "./protocol";

/** What the panel needs of the host and the page. */
export interface UpdateHost {
  invokeCommand: <T = unknown>(command: string, args?: CommandArgs) => Promise<T>;
  subscribeHostEvent: <P = unknown>(
    event: string,
    handler: HostEventHandler<P>,
  ) => Promise<() => void>;
  confirm: (text: string) => boolean;
  now: () => Date;
}

export interface PanelState {
  state: UpdateState;
  offer: UpdateOffer | null;
  versionText: string;
  notesText: string;
  installationEnabled: boolean;
  verificationKind: VerificationKind;
  portable: boolean;
  /** Percent, or none for an indeterminate bar. */
  progress: number | null;
  lastCheckTime: string;
  configured: boolean;
  operationRunning: boolean;
}

export const initialPanelState: PanelState = {
  state: "initializing",
  offer: null,
  versionText: "",
  notesText: "",
  installationEnabled: false,
  verificationKind: "authenticode",
  portable: false,
  progress: null,
  lastCheckTime: "",
  configured: false,
  operationRunning: false,
};

function fromStatus(status: UpdateStatus): Partial<PanelState> {
  return {
    state: status.state,
    installationEnabled: status.installationEnabled,
    verificationKind: verificationKindOf(status),
    portable: status.portable,
  };
}

/**
 * The update panel's state machine, apart from React so that timers and late
 * answers always see the current state. Each mount has its own number: what an
 * earlier mount asked for is not shown, only the flags that guard the next
 * operation are settled.
 */
export class UpdatePanelController {
  private snapshot: PanelState = initialPanelState;
  private readonly listeners = new Set<() => void>();
  private mountNumber = 0;
  private mounted = false;
  private firstCheck: ReturnType<typeof setTimeout> | undefined;
  private repeatedCheck: ReturnType<typeof setInterval> | undefined;

  constructor(private readonly host: UpdateHost) {}

  readonly subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getSnapshot = () => this.snapshot;

  /** Reads the status and, for an accepted configuration, starts the two check timers. */
  mount(): void {
    const session = ++this.mountNumber;
    this.mounted = true;
    this.host.invokeCommand<UpdateStatus>("update_status").then(
      (status) => {
        if (!this.live(session)) return;
        const configured = status.state !== "unconfigured";
        this.update({ ...fromStatus(status), configured });
        if (configured) {
          this.firstCheck = setTimeout(() => void this.runUpdateCheck(), FIRST_CHECK_DELAY_MS);
          this.repeatedCheck = setInterval(() => void this.runUpdateCheck(), CHECK_INTERVAL_MS);
        }
      },
      () => {
        if (this.live(session)) this.update({ state: "error" });
      },
    );
  }

  unmount(): void {
    this.mounted = false;
    clearTimeout(this.firstCheck);
    clearInterval(this.repeatedCheck);
    this.firstCheck = this.repeatedCheck = undefined;
    this.remember({ offer: null, configured: false });
  }

  readonly runUpdateCheck = async (): Promise<void> => {
    const s = this.snapshot;
    if (s.operationRunning || !s.configured) return;
    const session = this.mountNumber;
    this.update({ operationRunning: true, state: "checking" });
    try {
      const status = await this.host.invokeCommand<UpdateStatus>("check_updates");
      this.settle(session, {
        ...fromStatus(status),
        offer: status.offer,
        versionText: status.offer?.version ?? "",
        notesText: status.offer?.notes ?? "",
        lastCheckTime: checkTime(this.host.now()),
      });
    } catch {
      this.settle(session, { state: "error" }, { offer: null });
    } finally {
      this.settle(session, {}, { operationRunning: false });
    }
  };

  readonly downloadAndVerifyUpdate = async (busy: boolean): Promise<void> => {
    const s = this.snapshot;
    if (!s.offer || !s.installationEnabled || s.operationRunning || busy) return;
    const { releaseId } = s.offer;
    const session = this.mountNumber;
    this.update({ operationRunning: true, state: "downloading", progress: null });
    let unsubscribe: () => void = () => undefined;
    try {
      unsubscribe = await this.host.subscribeHostEvent<UpdateProgress>(
        UPDATE_PROGRESS_EVENT,
        (event) => {
          if (this.live(session)) this.update({ progress: progressPercent(event.payload) });
        },
      );
    } catch {
      // Without progress events the bar stays indeterminate; the download still runs.
    }
    try {
      if (!this.live(session)) return;
      const status = await this.host.invokeCommand<UpdateStatus>("prepare_update", { releaseId });
      this.settle(session, { offer: status.offer, state: status.state });
    } catch {
      this.settle(session, { state: "error" }, { offer: null });
    } finally {
      unsubscribe();
      this.settle(session, {}, { operationRunning: false });
    }
  };

  readonly startVerifiedUpdate = async (busy: boolean, openInvoices: number): Promise<void> => {
    const s = this.snapshot;
    if (!s.offer || !s.installationEnabled || s.state !== "ready" || s.operationRunning || busy) {
      return;
    }
    if (!this.host.confirm(startConfirmation(openInvoices, s.offer.version))) return;
    const session = this.mountNumber;
    this.update({ operationRunning: true, state: "starting" });
    try {
      // On success the host ends the program; no answer arrives.
      await this.host.invokeCommand("start_update", { releaseId: s.offer.releaseId });
    } catch {
      this.settle(session, { state: "error" }, { offer: null });
    } finally {
      this.settle(session, {}, { operationRunning: false });
    }
  };

  private live(session: number): boolean {
    return this.mounted && this.mountNumber === session;
  }

  /** Shows `patch` while the asking mount is there; `always` is kept in any case. */
  private settle(session: number, patch: Partial<PanelState>, always: Partial<PanelState> = {}) {
    if (this.live(session)) this.update({ ...patch, ...always });
    else this.remember(always);
  }

  private remember(patch: Partial<PanelState>): void {
    this.snapshot = { ...this.snapshot, ...patch };
  }

  private update(patch: Partial<PanelState>): void {
    this.remember(patch);
    for (const listener of this.listeners) listener();
  }
}
