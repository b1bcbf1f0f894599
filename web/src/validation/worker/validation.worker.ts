import type { ValidationWorkerRequest } from "../protocol";
import { answerValidationRequest } from "./answer";

/** The part of a dedicated worker's global scope this worker uses. */
interface WorkerScope {
  addEventListener(
    type: "message",
    listener: (event: MessageEvent<ValidationWorkerRequest>) => void,
  ): void;
  postMessage(message: unknown): void;
}

const scope = self as unknown as WorkerScope;

// One message, one reply; the UI thread ends the worker right after it.
scope.addEventListener("message", (event) => {
  scope.postMessage(answerValidationRequest(event.data));
});
