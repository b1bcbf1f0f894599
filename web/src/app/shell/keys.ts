/** Ctrl+O or Cmd+O; with Shift or Caps Lock the key reads "O" and does not count. */
export function isOpenShortcut(event: Pick<KeyboardEvent, "ctrlKey" | "metaKey" | "key">): boolean {
  return (event.ctrlKey || event.metaKey) && event.key === "o";
}
