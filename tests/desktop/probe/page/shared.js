export const label = "shared module";
