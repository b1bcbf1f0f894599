// The version has one source, web/package.json; the host's build reads the same file.
import { version } from "../../../package.json";

/** The front end's version text; the report steps and the shell show it. */
export const APP_VERSION: string = version;
