/** The front end's version text; the report steps and the shell show it. */
export const APP_VERSION = "0.1.3";
