/** A plain German headline and advice for a validator's own (mostly English) message. */
export interface Explanation {
  explanation: string;
  solution: string;
}

/** Whether some line has `first` and, later on the same line, one of `then`. */
function laterOnOneLine(lines: readonly string[], first: string, then: readonly string[]): boolean {
  return lines.some((line) => {
    // The first occurrence leaves the most room behind it; one scan per word keeps it linear.
    const at = line.indexOf(first);
    return at !== -1 && then.some((word) => line.indexOf(word, at + first.length) !== -1);
  });
}

const AMOUNT: Explanation = {
  explanation:
    "Ein Betrag oder eine Summenbeziehung entspricht nicht der Regel. Die technische Meldung nennt die betroffenen Werte.",
  solution:
    "Positionen, Steueraufschlüsselung und Rechnungssummen beim Aussteller abgleichen lassen.",
};
const MANDATORY: Explanation = {
  explanation: "Eine vorgeschriebene Angabe fehlt oder ist nicht zulässig.",
  solution:
    "Die in der technischen Meldung genannte Pflichtangabe ergänzen oder korrigieren lassen.",
};
const OTHERWISE: Explanation = {
  explanation:
    "Das offizielle Regelwerk meldet eine Abweichung. Regel-ID und XML-Fundstelle helfen bei der Korrektur.",
  solution: "Technische Meldung und Regel-ID an den Rechnungssteller weitergeben.",
};

/** The first matching kind of message wins; letter case never matters. */
export function explainOfficialMessage(message: string): Explanation {
  const text = message.toLowerCase();
  let kind = OTHERWISE;
  if (["sum", "total", "amount", "betrag", "summe"].some((word) => text.includes(word))) {
    kind = AMOUNT;
  } else {
    const lines = text.split(/\r\n|\r|\n/);
    if (
      laterOnOneLine(lines, "shall", ["contain", "have", "provided"]) ||
      text.includes("mandatory") ||
      text.includes("required") ||
      laterOnOneLine(lines, "muss", ["enthalten", "angegeben"])
    ) {
      kind = MANDATORY;
    }
  }
  return { explanation: kind.explanation, solution: kind.solution };
}
