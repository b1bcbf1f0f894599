/** The messages between the page and pdf.js's worker about its decompression budget. */
export const BUDGET_MESSAGE = "ravelinBudget";

export type BudgetMessage =
  { [BUDGET_MESSAGE]: "limit"; bytes: number } | { [BUDGET_MESSAGE]: "over" };
