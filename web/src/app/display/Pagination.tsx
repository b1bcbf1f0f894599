export interface PaginationProps {
  /** 0-based section index. */
  page: number;
  pages: number;
  setPage: (page: number) => void;
}

/** Previous/next through the sections of a long view; shown even for one section or none. */
export function Pagination({ page, pages, setPage }: PaginationProps) {
  return (
    <div className="pagination">
      <button type="button" disabled={page <= 0} onClick={() => setPage(page - 1)}>
        Zurück
      </button>
      <span>
        Abschnitt {Math.min(page + 1, pages)} / {pages}
      </span>
      <button type="button" disabled={page + 1 >= pages} onClick={() => setPage(page + 1)}>
        Weiter
      </button>
    </div>
  );
}
