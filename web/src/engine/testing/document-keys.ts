/** The keys of an imported document in their order: the fixed ones around the given ones. */
export function documentKeys(...optional: ("pdf" | "invoice" | "error")[]): string[] {
  return ["key", "filename", "original", "attachments", "importedAt", ...optional, "report"];
}
