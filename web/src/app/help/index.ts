export { changelogEntries, releaseDate } from "./changelog";
export type { ChangelogEntry } from "./changelog";
export { faqEntries } from "./faq";
export type { FaqEntry } from "./faq";
export { HelpDialog } from "./HelpDialog";
export type { HelpDialogProps } from "./HelpDialog";
export { showModal } from "./modal";
export { providerConfig } from "./provider";
export { infoView, ReleaseDialog } from "./ReleaseDialog";
export type {
  ReleaseDialogHandle,
  ReleaseDialogProps,
  ReleaseView,
  UpdatePanelProps,
  UpdatePanelSlot,
} from "./ReleaseDialog";
export { termsOfUse } from "./terms";
export type { TermsOfUse, TermsSection } from "./terms";
export { WelcomeScreen } from "./WelcomeScreen";
export type { WelcomeScreenProps } from "./WelcomeScreen";
