// What the update panel must be to plug into the release dialog: the dialog hosts it,
// the update subsystem implements it.
import type { ReactNode } from "react";

/** The parts the update panel contributes to the bar and the dialog. */
export interface UpdatePanelSlot {
  /** The panel's state, shown as `data-update-state` on the bar. */
  state: string;
  /** The bar's update button. */
  barButton: ReactNode;
  /** The body of the view "updates". */
  view: ReactNode;
}

/**
 * The update panel plugs in as a component that owns its state for as long as the
 * release dialog is mounted and hands its parts to `children`.
 */
export interface UpdatePanelProps {
  openInvoices: number;
  busy: boolean;
  /** Opens the release dialog on the view "updates". */
  openUpdates: () => void;
  children: (slot: UpdatePanelSlot) => ReactNode;
}
