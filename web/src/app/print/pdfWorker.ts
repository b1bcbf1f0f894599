import type { Invoice } from "../../engine/shared";

/** One rendering: the invoice, the main font as Base64, the page's address for the symbol fonts. */
export interface ViewPdfRequest {
  id: number;
  invoice: Invoice;
  font: string;
  base: string;
}

export type ViewPdfReply = { id: number; pdf: Uint8Array } | { id: number; error: string };

interface Waiting {
  resolve: (pdf: Uint8Array) => void;
  reject: (error: Error) => void;
}

let worker: Worker | undefined;
const waiting = new Map<number, Waiting>();
let nextId = 0;

/** One worker for all renderings, so that the writer is loaded once; a broken one is replaced. */
function renderer(): Worker {
  if (worker !== undefined) return worker;
  const started = new Worker(new URL("./viewPdf.worker.ts", import.meta.url), {
    type: "module",
    name: "Ansichts-PDF",
  });
  started.addEventListener("message", (event: MessageEvent<ViewPdfReply>) => {
    const reply = event.data;
    const entry = waiting.get(reply.id);
    if (entry === undefined) return;
    waiting.delete(reply.id);
    if ("pdf" in reply) entry.resolve(reply.pdf);
    else entry.reject(new Error(reply.error));
  });
  started.addEventListener("error", (event) => {
    event.preventDefault();
    started.terminate();
    if (worker === started) worker = undefined;
    for (const entry of waiting.values()) entry.reject(new Error(""));
    waiting.clear();
  });
  worker = started;
  return started;
}

/** The invoice as the PDF needs it: without the field list, the XML and the attachment bytes. */
function forPdf(invoice: Invoice): Invoice {
  return { ...invoice, fields: [], xml: "", attachments: [] };
}

/** Renders the view PDF in the worker; fails with the rendering's own message. */
export function renderViewPdfInWorker(invoice: Invoice, font: string): Promise<Uint8Array> {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    const request: ViewPdfRequest = { id, invoice: forPdf(invoice), font, base: document.baseURI };
    renderer().postMessage(request);
  });
}
