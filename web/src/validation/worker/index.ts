// The worker half of the norm validation: what runs inside the validation worker.
export { answerValidationRequest } from "./answer";
export { explainOfficialMessage, type Explanation } from "./explain";
export { mergeOfficialReport } from "./merge";
