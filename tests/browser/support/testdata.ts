import { fileURLToPath } from "node:url";
import { corpusDir } from "../../../web/src/engine/testing/corpus";

export const repoRoot = fileURLToPath(new URL("../../../", import.meta.url));

/** The shared test corpus beside the repository, as a folder path without the final "/". */
export const testdataDir = corpusDir.slice(0, -1);
