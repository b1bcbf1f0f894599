import type { ImportWorkerRequest } from "../shared";
import { answerImportRequest } from "./import-file";

/** The part of a dedicated worker's global scope this worker uses. */
interface WorkerScope {
  addEventListener(
    type: "message",
    listener: (event: MessageEvent<ImportWorkerRequest>) => void,
  ): void;
  postMessage(message: unknown): void;
}

const scope = self as unknown as WorkerScope;

scope.addEventListener("message", (event) => {
  // No transfer list: the reply is copied, the worker ends right after it anyway.
  void answerImportRequest(event.data).then((reply) => scope.postMessage(reply));
});
