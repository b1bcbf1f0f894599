/**
 * Opens a dialog element as a modal unless it is open already; showModal on an
 * open dialog would throw, and a second opening must be harmless.
 */
export function showModal(dialog: HTMLDialogElement | null | undefined): void {
  if (dialog && !dialog.open) dialog.showModal();
}
