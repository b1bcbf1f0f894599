import { describe, expect, it } from "vitest";
import { type ImportedDocument, type Report } from "../../engine/shared";
import { initialReport } from "../../engine/worker";
import { invoice } from "../../engine/testing/invoice-fixture";
import type { ValidationResult } from "../protocol";
import { kositResult, varlReport } from "../testing/reports";
import { answerValidationRequest } from "../worker";
import {
  validateAllDocuments,
  validateDocument,
  type ValidationRoad,
  type ValidationShell,
} from "./validate-document";

const DONE = "Normprüfung abgeschlossen. Ergebnis im Tab Validierung.";
const UNUSABLE =
  "Der offizielle Prüfbericht konnte nicht sicher ausgewertet werden. Die Normprüfung bleibt nicht verfügbar.";
const cleanReport = varlReport({
  steps: [
    { id: "val-xsd", valid: "true", locations: ["xsd"] },
    { id: "val-sch.1", valid: "true", locations: ["EN16931.xsl"] },
    { id: "val-sch.2", valid: "true", locations: ["XRechnung.xsl"] },
  ],
  assessment: "accept",
});

function documentOf(key: string, withInvoice = true, pdf?: Uint8Array): ImportedDocument {
  const subject = withInvoice ? invoice({ id: key, xml: `<Invoice id="${key}"/>` }) : undefined;
  return {
    key,
    filename: `${key}.xml`,
    original: new Uint8Array(),
    attachments: [],
    importedAt: "2026-01-01T00:00:00.000Z",
    ...(pdf ? { pdf } : {}),
    ...(subject ? { invoice: subject } : { error: "Kaputt." }),
    report: subject ? initialReport(subject) : initialReport(undefined, "Kaputt."),
  };
}

/** The shell as the validation road sees it, recording what it was told. */
function shellOf(documents: ImportedDocument[]) {
  const events: string[] = [];
  let list = documents;
  const shell: ValidationShell = {
    documents: () => list,
    replaceReport: (key, report) => {
      events.push(`report ${key} ${report.status}`);
      list = list.map((d) => (d.key === key ? { ...d, report } : d));
    },
    setWorking: (working) => events.push(`working ${working}`),
    setActiveTab: (tab) => events.push(`tab ${tab}`),
    showToast: (text) => events.push(`toast ${text}`),
  };
  return {
    shell,
    events,
    report: (key: string) => list.find((d) => d.key === key)?.report as Report,
    close: (key: string) => (list = list.filter((d) => d.key !== key)),
    add: (document: ImportedDocument) => (list = [...list, document]),
  };
}

type Answer = () => Promise<ValidationResult>;
type Evaluation = (request: Parameters<typeof answerValidationRequest>[0]) => Promise<Report>;

/** The worker's own answer, without the thread. */
const inProcess: Evaluation = async (request) => {
  const reply = answerValidationRequest(request);
  if ("error" in reply) throw new Error(reply.error);
  return reply.report;
};

function roadOf(answer: Answer, evaluations: Evaluation[] = []) {
  const calls: unknown[][] = [];
  const workers: boolean[] = [];
  const road: ValidationRoad = {
    callValidateInvoice: (...args) => {
      calls.push(args);
      return answer();
    },
    runValidationWorker: (invoiceCopy, isPdf, result) => {
      workers.push(result !== undefined);
      const evaluate = evaluations[workers.length - 1] ?? inProcess;
      return evaluate({ invoice: invoiceCopy, isPdf, ...(result ? { result } : {}) });
    },
  };
  return { road, calls, workers };
}

const official = (report: Report) =>
  report.steps.filter((step) => step.validator === "KoSIT").map((step) => step.id);

describe("validateDocument", () => {
  it("replaces the report by the merged one, says so and shows the validation tab", async () => {
    const pdf = new Uint8Array([37, 80, 68, 70, 45]);
    const document = documentOf("a", true, pdf);
    const { shell, events, report } = shellOf([document, documentOf("b")]);
    const { road, calls, workers } = roadOf(() =>
      Promise.resolve(kositResult(cleanReport, "XRechnung")),
    );
    await validateDocument(document, shell, road);
    expect(calls).toEqual([['<Invoice id="a"/>', "XRechnung", pdf]]);
    expect(workers).toEqual([true]);
    // A PDF's report needs the pdfa step, which KoSIT never fills.
    expect(events).toEqual([
      "working true",
      "report a unavailable",
      `toast ${DONE}`,
      "tab validation",
      "working false",
    ]);
    expect(official(report("a"))).toEqual(["schema", "en16931", "xrechnung"]);
    expect(report("b").officialReport).toBeUndefined();
  });

  const rejection = (value: unknown) => () => Promise.reject(value);
  const failing =
    (text: string): Evaluation =>
    () =>
      Promise.reject(new Error(text));
  it.each([
    [
      "the host's text",
      rejection("Eine Normprüfung läuft bereits."),
      [],
      "Eine Normprüfung läuft bereits.",
      [false],
    ],
    [
      "an unusable report",
      () =>
        Promise.resolve(kositResult(varlReport({ engine: "KoSIT Validator 1.5.0" }), "XRechnung")),
      [],
      UNUSABLE,
      [true, false],
    ],
    [
      "a time-out",
      () => Promise.resolve(kositResult(cleanReport, "XRechnung")),
      [failing("Berichtsauswertung hat das Zeitlimit überschritten.")],
      "Berichtsauswertung hat das Zeitlimit überschritten.",
      [true, false],
    ],
    [
      "a failing worker script",
      () => Promise.resolve(kositResult(cleanReport, "XRechnung")),
      [failing("Berichtsauswertung fehlgeschlagen.")],
      "Berichtsauswertung fehlgeschlagen.",
      [true, false],
    ],
    [
      "a rejection that is no text",
      rejection({ code: 7 }),
      [],
      "Normprüfung nicht verfügbar.",
      [false],
    ],
    ["an empty text", rejection(""), [], "Normprüfung nicht verfügbar.", [false]],
  ] as [string, Answer, Evaluation[], string, boolean[]][])(
    "on %s gives a fresh local report and the toast",
    async (_name, answer, evaluations, toast, expectedWorkers) => {
      const document = documentOf("a");
      const earlier = { ...document, report: { ...document.report, officialReport: "<old/>" } };
      const { shell, events, report } = shellOf([earlier]);
      const { road, workers } = roadOf(answer, evaluations);
      await validateDocument(earlier, shell, road);
      expect(workers).toEqual(expectedWorkers);
      expect(events).toEqual([
        "working true",
        "report a unavailable",
        `toast ${toast}`,
        "working false",
      ]);
      expect(report("a").officialReport).toBeUndefined();
      expect(official(report("a"))).toEqual([]);
      expect(report("a").steps.find((s) => s.id === "plausibility")?.status).toBe("passed");
    },
  );

  it("builds the report on this thread when the local worker fails as well", async () => {
    const document = documentOf("a");
    const { shell, events, report } = shellOf([document]);
    const { road } = roadOf(
      () => Promise.resolve(kositResult(cleanReport, "XRechnung")),
      [
        failing("Berichtsauswertung fehlgeschlagen."),
        failing("Berichtsauswertung hat das Zeitlimit überschritten."),
      ],
    );
    await validateDocument(document, shell, road);
    expect(events).toEqual([
      "working true",
      "report a failed",
      "toast Berichtsauswertung fehlgeschlagen.",
      "working false",
    ]);
    expect(report("a").messages.map((finding) => [finding.id, finding.description])).toEqual([
      ["VKZ-IMPORT", "Prüfung konnte nicht abgeschlossen werden."],
    ]);
    expect(report("a").steps[0]).toMatchObject({ id: "readability", status: "failed" });
  });

  it("does nothing for a document without invoice", async () => {
    const { shell, events } = shellOf([documentOf("x", false)]);
    const { road, calls } = roadOf(() => Promise.resolve(kositResult(cleanReport, "XRechnung")));
    await validateDocument(documentOf("x", false), shell, road);
    expect(calls).toEqual([]);
    expect(events).toEqual([]);
  });

  it("changes nothing for a document closed while it was checked", async () => {
    const document = documentOf("a");
    const session = shellOf([document]);
    const { road } = roadOf(async () => {
      session.close("a");
      return kositResult(cleanReport, "XRechnung");
    });
    await validateDocument(document, session.shell, road);
    expect(session.shell.documents()).toEqual([]);
  });
});

describe("validateAllDocuments", () => {
  it("checks every document with an invoice, in list order, one after another, despite failures", async () => {
    const documents = [documentOf("a"), documentOf("x", false), documentOf("b"), documentOf("c")];
    const session = shellOf(documents);
    let running = 0;
    const answers: Answer[] = [
      () => Promise.resolve(kositResult(cleanReport, "XRechnung")),
      () => Promise.reject("Eine Normprüfung läuft bereits."),
      () => Promise.resolve(kositResult(cleanReport, "XRechnung")),
    ];
    let call = 0;
    const { road, calls } = roadOf(async () => {
      running++;
      expect(running).toBe(1);
      await Promise.resolve();
      running--;
      // A document opened meanwhile is not part of this run.
      if (call === 0) session.add(documentOf("late"));
      const answer = answers[call++];
      if (answer === undefined) throw new Error("one call too many");
      return answer();
    });
    await validateAllDocuments(session.shell, road);
    expect(calls.map((args) => args[0])).toEqual([
      '<Invoice id="a"/>',
      '<Invoice id="b"/>',
      '<Invoice id="c"/>',
    ]);
    expect(session.events.filter((e) => e.startsWith("toast"))).toEqual([
      `toast ${DONE}`,
      "toast Eine Normprüfung läuft bereits.",
      `toast ${DONE}`,
    ]);
    expect(official(session.report("a"))).toHaveLength(3);
    expect(official(session.report("b"))).toEqual([]);
    expect(official(session.report("c"))).toHaveLength(3);
    expect(session.events.filter((e) => e.startsWith("working"))).toEqual([
      "working true",
      "working false",
      "working true",
      "working false",
      "working true",
      "working false",
    ]);
  });
});
