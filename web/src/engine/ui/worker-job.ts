/**
 * One worker, one timer, first outcome wins: the shape every job in a fresh worker
 * has. The job ends with the first of its callers' outcomes, the time-out and the
 * abort; the worker is ended and the timer cleared with it, and later outcomes are
 * ignored.
 */

/** The part of a Web Worker that a job uses; tests hand in fakes. */
export interface JobWorker<Request> {
  postMessage(message: Request, transfer?: Transferable[]): void;
  terminate(): void;
  addEventListener(type: "message", listener: (event: MessageEvent<unknown>) => void): void;
  addEventListener(type: "error", listener: (event: Event) => void): void;
}

export interface WorkerJobOptions {
  /** Bounds the whole job; `expire` ends it when the time runs out. */
  timeout?: { ms: number; expire: () => void };
  /** Aborting rejects the job with an AbortError carrying this text. */
  signal?: AbortSignal;
  abortText?: string;
  /** Runs once as the job ends, before the worker is ended. */
  onEnd?: () => void;
}

export interface WorkerJob<Outcome> {
  readonly promise: Promise<Outcome>;
  /** Whether the job has ended; work that comes back later is dropped. */
  ended(): boolean;
  resolve(outcome: Outcome): void;
  reject(error: unknown): void;
}

export function startWorkerJob<Outcome>(
  worker: Pick<JobWorker<unknown>, "terminate">,
  options: WorkerJobOptions = {},
): WorkerJob<Outcome> {
  let ended = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let settle: { resolve: (outcome: Outcome) => void; reject: (error: unknown) => void };
  const promise = new Promise<Outcome>((resolve, reject) => (settle = { resolve, reject }));
  const { signal } = options;
  const end = (finish: () => void) => {
    if (ended) return;
    ended = true;
    clearTimeout(timer);
    signal?.removeEventListener("abort", onAbort);
    options.onEnd?.();
    worker.terminate();
    finish();
  };
  const job: WorkerJob<Outcome> = {
    promise,
    ended: () => ended,
    resolve: (outcome) => end(() => settle.resolve(outcome)),
    reject: (error) => end(() => settle.reject(error)),
  };
  const onAbort = () =>
    job.reject(new DOMException(options.abortText ?? "Abgebrochen", "AbortError"));
  const { timeout } = options;
  if (timeout) timer = setTimeout(timeout.expire, timeout.ms);
  if (signal?.aborted) onAbort();
  else signal?.addEventListener("abort", onAbort, { once: true });
  return job;
}
