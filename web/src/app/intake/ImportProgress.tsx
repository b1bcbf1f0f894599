import type { ImportProgress as Progress } from "./intake";

export function ImportProgress({ progress, abort }: { progress: Progress; abort: () => void }) {
  return (
    <div className="import-progress" role="status">
      <span>
        Import {progress.index + 1} / {progress.total}: {progress.name}
      </span>
      <progress value={progress.index} max={progress.total} />
      <button type="button" onClick={abort}>
        Abbrechen
      </button>
    </div>
  );
}
