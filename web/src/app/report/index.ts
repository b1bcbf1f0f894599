export {
  ValidationPanel,
  ValidationTab,
  formatCheckTime,
  severityLabel,
  severityLabels,
} from "./ValidationPanel";
export type { ValidationTabProps } from "./ValidationPanel";
