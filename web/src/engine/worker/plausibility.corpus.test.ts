import { readFileSync } from "node:fs";
import { expect, it } from "vitest";
import { parseInvoice } from "./invoice";
import { initialReport } from "./plausibility";
import { corpusDir, corpusInvoiceXml, describeCorpus } from "../testing/corpus";

/** Files the import refuses before any check runs. */
const NOT_IMPORTED: Record<string, string> = {
  "reports/kosit-2018/instances/bin001.xml": "a bitmap, not UTF-8",
  "reports/kosit-2018/instances/ubl007.xml": "not well-formed",
};

const RETURN_LINE = "line 20 returns goods: quantity 6 × 18.33 with a net of -109.98";
const BASE_IS_PRICE = "every line gives the net price again as its price base quantity";
const PRICE_ROUNDED = "the net was computed from a finer price than the one written";
const NET_IS_GROSS_PRICE =
  "the line net is the gross price incl. insurance tax, not quantity × net price";
const ROUNDING_IN_GROSS =
  "the rounding amount is already in the gross: 1436.5 + 292.20 ≠ 1729, 1729 − 1000 + 0.30 ≠ 729";

/**
 * Every error finding of the corpus, with why it is right: a real arithmetic fault of
 * the file (checked in its XML), or the rule the source says the file breaks.
 * A file not listed must give no error finding at all. (reports/kosit-2018/instances/ubl008.xml
 * breaks the line-sum rule with a line that has no net; the local line sum needs every net.)
 */
const EXPECTED_ERRORS: Record<string, { errors: string[]; reason: string }> = {
  "xrechnung-testsuite/business-cases/extension/05.01a-INVOICE_ubl.xml": {
    errors: ["VKZ-PAYABLE totals.due"],
    reason:
      "due 366.86 = gross 336.90 + third-party payments 29.96 of the XRechnung extension, which the invoice model does not carry",
  },
  "xrechnung-testsuite/business-cases/standard/03.01a-INVOICE_ubl.xml": {
    errors: ["VKZ-LINE-NET lines.12.net"],
    reason: `245 × 0.1973 = 48.3385, declared 48.33: ${PRICE_ROUNDED}`,
  },
  "xrechnung-testsuite/business-cases/standard/03.01a-INVOICE_uncefact.xml": {
    errors: ["VKZ-LINE-NET lines.12.net"],
    reason: `245 × 0.1973 = 48.3385, declared 48.33: ${PRICE_ROUNDED}`,
  },
  "xrechnung-testsuite/business-cases/standard/03.04a-INVOICE_ubl.xml": {
    errors: ["VKZ-LINE-NET lines.1.net", "VKZ-LINE-NET lines.2.net"],
    reason: `804878.94 × 0.01146 = 9223.9127 (9223.92), × 0.0003 = 241.4637 (241.47): ${PRICE_ROUNDED}`,
  },
  "xrechnung-testsuite/business-cases/standard/03.04a-INVOICE_uncefact.xml": {
    errors: ["VKZ-LINE-NET lines.1.net", "VKZ-LINE-NET lines.2.net"],
    reason: `804878.94 × 0.01146 = 9223.9127 (9223.92), × 0.0003 = 241.4637 (241.47): ${PRICE_ROUNDED}`,
  },
  "xrechnung-testsuite/business-cases/standard/03.05a-INVOICE_ubl.xml": {
    errors: ["VKZ-LINE-NET lines.1.net"],
    reason: `2100 × 3.2916 = 6912.36, declared 6912.37: ${PRICE_ROUNDED}`,
  },
  "xrechnung-testsuite/business-cases/standard/03.05a-INVOICE_uncefact.xml": {
    errors: ["VKZ-LINE-NET lines.1.net"],
    reason: `2100 × 3.2916 = 6912.36, declared 6912.37: ${PRICE_ROUNDED}`,
  },
  "xrechnung-testsuite/technical-cases/cius/01.06_minimal_test_ubl.xml": {
    errors: ["VKZ-TAX taxes.0.amount"],
    reason: "3986.34 × 19 % = 757.4046, declared 757.41",
  },
  "xrechnung-testsuite/technical-cases/cius/01.06_minimal_test_uncefact.xml": {
    errors: ["VKZ-TAX taxes.0.amount"],
    reason: "3986.34 × 19 % = 757.4046, declared 757.41",
  },
  "xrechnung-testsuite/historic/00.01_all_BTs_without_validation_uncefact.xml": {
    errors: [
      "VKZ-CURRENCY currency",
      "VKZ-DATE issueDate",
      "VKZ-DATE dueDate",
      "VKZ-DATE deliveryDate",
      "VKZ-DATE periodStart",
      "VKZ-DATE periodEnd",
      "VKZ-LINE-SUM totals.lines",
      "VKZ-NET totals.net",
      "VKZ-PAYABLE totals.due",
      "VKZ-LINE-NET lines.0.net",
    ],
    reason: "random values in every business term, made not to be validated",
  },
  "en16931/ubl-examples/guide-example1.xml": {
    errors: ["VKZ-LINE-NET lines.19.net"],
    reason: RETURN_LINE,
  },
  "en16931/ubl-examples/guide-example2.xml": {
    errors: ["VKZ-LINE-NET lines.0.net"],
    reason: "2 × 1273.00 with a net of 1273.00",
  },
  "en16931/ubl-examples/guide-example3.xml": {
    errors: ["VKZ-LINE-NET lines.0.net", "VKZ-LINE-NET lines.1.net"],
    reason: "2 × 800.00 with nets of 400.00",
  },
  "en16931/ubl-examples/ubl-tc434-example1.xml": {
    errors: ["VKZ-LINE-NET lines.19.net"],
    reason: RETURN_LINE,
  },
  "en16931/ubl-examples/ubl-tc434-example10.xml": {
    errors: ["VKZ-LINE-NET lines.19.net"],
    reason: RETURN_LINE,
  },
  "en16931/ubl-examples/ubl-tc434-example2.xml": {
    errors: ["VKZ-LINE-NET lines.0.net"],
    reason: "2 × 1273.00 with a net of 1273.00",
  },
  "en16931/ubl-examples/ubl-tc434-example3.xml": {
    errors: ["VKZ-LINE-NET lines.0.net", "VKZ-LINE-NET lines.1.net"],
    reason: "2 × 800.00 with nets of 800.00",
  },
  "en16931/cii-examples/CII_business_example_01.xml": {
    errors: [0, 1, 2, 3, 4].map((n) => `VKZ-LINE-NET lines.${n}.net`),
    reason: BASE_IS_PRICE,
  },
  "en16931/cii-examples/CII_business_example_Z.xml": {
    errors: ["VKZ-LINE-NET lines.2.net"],
    reason: "1.000 × 1.5000 with a net of 177.41",
  },
  "en16931/cii-examples/CII_example1.xml": {
    errors: ["VKZ-LINE-NET lines.19.net"],
    reason: RETURN_LINE,
  },
  "en16931/cii-examples/CII_example2.xml": {
    errors: [0, 1, 2, 3, 4].map((n) => `VKZ-LINE-NET lines.${n}.net`),
    reason: BASE_IS_PRICE,
  },
  "en16931/cii-examples/CII_example8.xml": {
    errors: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9].map((n) => `VKZ-LINE-NET lines.${n}.net`),
    reason: BASE_IS_PRICE,
  },
  "en16931/cii-examples/CII_example9.xml": {
    errors: ["VKZ-LINE-NET lines.0.net"],
    reason: BASE_IS_PRICE,
  },
  "en16931/cii-examples/XRechnung-O.xml": {
    errors: ["VKZ-LINE-NET lines.0.net", "VKZ-LINE-NET lines.1.net"],
    reason:
      "the insurance tax is a charge on a price that already holds it: 99548.42 + 15894.27 ≠ 83654.15",
  },
  "en16931/cii-examples/huf_example_cii.xml": {
    errors: [
      "VKZ-TAX taxes.0.amount",
      "VKZ-LINE-NET lines.0.net",
      "VKZ-LINE-NET lines.1.net",
      "VKZ-LINE-NET lines.2.net",
    ],
    reason:
      "amounts rounded to whole forints: 69180 × 27 % = 18678.60, declared 18679; 64 × 361.09 + 330 = 23439.76, declared 23440",
  },
  "en16931/ubl-testfiles/BIS_Billing_30-Rantefaktura_Enkel.xml": {
    errors: ["VKZ-LINE-NET lines.0.net"],
    reason: `486 × 4.9715 = 2416.149, declared 2416.16: ${PRICE_ROUNDED}`,
  },
  "en16931/ubl-testfiles/ubl-tc434-test-1.xml": {
    errors: ["VKZ-LINE-NET lines.0.net"],
    reason: "2 × 1273.00 with a net of 1273.00",
  },
  "zugferd-corpus/XML-Rechnung/CII/EN16931_1_Teilrechnung.cii.xml": {
    errors: ["VKZ-LINE-NET lines.3.net"],
    reason: "deposit line: 20 × 2.77 = 55.40, declared 55.46",
  },
  "zugferd-corpus/XML-Rechnung/UBL/EN16931_1_Teilrechnung.ubl.xml": {
    errors: ["VKZ-LINE-NET lines.3.net"],
    reason: "deposit line: 20 × 2.77 = 55.40, declared 55.46",
  },
  "zugferd-corpus/XML-Rechnung/CII/EN16931_Kraftfahrversicherung_Bruttopreise.cii.xml": {
    errors: ["VKZ-LINE-NET lines.0.net", "VKZ-LINE-NET lines.1.net"],
    reason: `${NET_IS_GROSS_PRICE}: 1 × 67.2244 with a net of 80.00`,
  },
  "zugferd-corpus/XML-Rechnung/UBL/EN16931_Kraftfahrversicherung_Bruttopreise.ubl.xml": {
    errors: ["VKZ-LINE-NET lines.0.net", "VKZ-LINE-NET lines.1.net"],
    reason: `${NET_IS_GROSS_PRICE}: 1 × 67.2244 with a net of 80`,
  },
  "zugferd-corpus/XML-Rechnung/CII/EN16931_Sachversicherung_berechneter_Steuersatz.cii.xml": {
    errors: ["VKZ-LINE-NET lines.0.net"],
    reason: `${NET_IS_GROSS_PRICE}: 1 × 1000.00 with a net of 1163.40`,
  },
  "zugferd-corpus/XML-Rechnung/UBL/EN16931_Sachversicherung_berechneter_Steuersatz.ubl.xml": {
    errors: ["VKZ-LINE-NET lines.0.net"],
    reason: `${NET_IS_GROSS_PRICE}: 1 × 1000 with a net of 1163.4`,
  },
  "zugferd-corpus/XML-Rechnung/UBL/not_validating_full_invoice_based_onTest_EeISI_300_CENfullmodel.ubl.xml":
    {
      errors: [
        "VKZ-LINE-SUM totals.lines",
        "VKZ-GROSS totals.gross",
        "VKZ-LINE-NET lines.0.net",
        "VKZ-LINE-NET lines.1.net",
      ],
      reason:
        "named not validating; its conversion turned line nets of 100 into 1000 and the tax of 5 into 50",
    },
  "mustang-library-tests/ubl-creditnote.xml": {
    errors: ["VKZ-GROSS totals.gross", "VKZ-PAYABLE totals.due"],
    reason: ROUNDING_IN_GROSS,
  },
  "mustang-library-tests/UBL-CreditNote-2.1-Example.ubl.xml": {
    errors: ["VKZ-GROSS totals.gross", "VKZ-PAYABLE totals.due"],
    reason: ROUNDING_IN_GROSS,
  },
  "mustang-library-tests/invalidSubInvoiceLineHierarchy.xml": {
    errors: ["VKZ-GROUP-SUM lines.2.net"],
    reason: "made invalid on purpose: group 01 holds 999.00 over details of 600.00 and 450.00",
  },
  "mustang-library-tests/facturFrMinimum.xml": {
    errors: ["VKZ-PAYABLE totals.due"],
    reason: "due 470.15 against a gross of 671.15, with no prepaid amount",
  },
  "reports/kosit-2018/instances/cii001.xml": {
    errors: ["VKZ-TAX taxes.1.amount", "VKZ-LINE-NET lines.19.net"],
    reason: `validator: BR-CO-17 and BR-S-09, 46.57 × 21 % = 9.78, declared 9.74; ${RETURN_LINE}`,
  },
  "reports/kosit-2018/instances/ubl001.xml": {
    errors: ["VKZ-LINE-NET lines.19.net"],
    reason: RETURN_LINE,
  },
  "reports/kosit-2018/instances/ubl002.xml": {
    errors: ["VKZ-REQUIRED seller.name", "VKZ-LINE-NET lines.19.net"],
    reason: `validator: BR-06, no seller name; ${RETURN_LINE}`,
  },
  "reports/kosit-2018/instances/ubl003.xml": {
    errors: ["VKZ-CURRENCY currency", "VKZ-LINE-NET lines.19.net"],
    reason: `validator: BR-CL-04, currency DM; ${RETURN_LINE}`,
  },
  "reports/kosit-2018/instances/ubl004.xml": {
    errors: ["VKZ-LINE-NET lines.19.net"],
    reason: RETURN_LINE,
  },
  "reports/kosit-2018/instances/ubl005.xml": {
    errors: ["VKZ-REQUIRED issueDate", "VKZ-LINE-NET lines.19.net"],
    reason: `validator: schema, no issue date; ${RETURN_LINE}`,
  },
  "reports/kosit-2018/instances/ubl006.xml": {
    errors: ["VKZ-LINE-NET lines.19.net"],
    reason: RETURN_LINE,
  },
  "reports/kosit-current-test/ubl-0001.xml": {
    errors: ["VKZ-LINE-NET lines.19.net"],
    reason: RETURN_LINE,
  },
};

const files = corpusInvoiceXml();
const checked = files.filter((path) => !(path in NOT_IMPORTED));

describeCorpus("plausibility over the invoice corpus", () => {
  it("knows every file of its tables", () => {
    expect(checked.length).toBeGreaterThan(200);
    for (const path of [...Object.keys(EXPECTED_ERRORS), ...Object.keys(NOT_IMPORTED)]) {
      expect(files).toContain(path);
    }
  });

  it.each(Object.entries(NOT_IMPORTED))("does not import %s (%s)", (path) => {
    expect(() => parseInvoice(new Uint8Array(readFileSync(corpusDir + path)))).toThrow();
  });

  it.each(checked)("%s", (path) => {
    const invoice = parseInvoice(new Uint8Array(readFileSync(corpusDir + path)));
    const report = initialReport(invoice);
    const errors = report.messages
      .filter((finding) => finding.severity === "error")
      .map((finding) => `${finding.id} ${finding.field ?? ""}`);
    const expected = EXPECTED_ERRORS[path]?.errors ?? [];
    expect(errors).toEqual(expected);
    // Locally a report is never complete: it fails on an error and is unavailable otherwise.
    expect(report.status).toBe(expected.length > 0 ? "failed" : "unavailable");
  });
});
