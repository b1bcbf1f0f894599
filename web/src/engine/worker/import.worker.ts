import { buffersOf, type ImportWorkerReply, type ImportWorkerRequest } from "../shared";
import { answerImportRequest } from "./import-file";

/** The part of a dedicated worker's global scope this worker uses. */
interface WorkerScope {
  addEventListener(
    type: "message",
    listener: (event: MessageEvent<ImportWorkerRequest>) => void,
  ): void;
  postMessage(message: unknown, transfer?: Transferable[]): void;
}

const scope = self as unknown as WorkerScope;

/** The document's bytes and attachments move back: the worker ends right after its reply. */
function replyBuffers({ result }: ImportWorkerReply): ArrayBuffer[] {
  return buffersOf([
    result.original,
    result.pdf,
    ...result.attachments.map((attachment) => attachment.bytes),
  ]);
}

scope.addEventListener("message", (event) => {
  void answerImportRequest(event.data).then((reply) =>
    scope.postMessage(reply, replyBuffers(reply)),
  );
});
