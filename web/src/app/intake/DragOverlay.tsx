import { Upload } from "lucide-react";

/** Lies over the window without catching the pointer, so drag events keep reaching the root. */
export function DragOverlay() {
  return (
    <div className="drag-overlay">
      <Upload aria-hidden="true" />
      <strong>Dateien zum Öffnen ablegen</strong>
    </div>
  );
}
