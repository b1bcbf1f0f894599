import { FileText, LockKeyhole, Plus, Search, SlidersHorizontal, Trash, X } from "lucide-react";
import { memo } from "react";
import type { ImportedDocument } from "../../engine/shared";
import { formatCurrency, formatDate, StatusBadge, statusLabels } from "../display";
import { InvoiceListCsvButton } from "../exports";
import {
  formatOptions,
  resetFilters,
  sellerOptions,
  sortLabels,
  type ListSettings,
  type SortOrder,
} from "./visibleDocuments";

export interface SidebarProps {
  documents: readonly ImportedDocument[];
  visible: readonly ImportedDocument[];
  selectedKey: string | undefined;
  settings: ListSettings;
  setSettings: (settings: ListSettings) => void;
  filtersOpen: boolean;
  toggleFilters: () => void;
  importing: boolean;
  working: boolean;
  openFiles: () => void;
  /** Both stay the same function from render to render, so that list entries are kept. */
  select: (document: ImportedDocument) => void;
  close: (key: string) => void;
  closeAll: () => void;
}

/**
 * One entry of the session list. Its inputs change only with its own document or
 * selection, so appending a document to a long session draws one new entry and the
 * two whose selection changed, not the whole list again.
 */
const ListItem = memo(function ListItem({
  document,
  active,
  select,
  close,
}: {
  document: ImportedDocument;
  active: boolean;
  select: (document: ImportedDocument) => void;
  close: (key: string) => void;
}) {
  const { invoice } = document;
  return (
    <li className={active ? "invoice-list-item active" : "invoice-list-item"}>
      <button
        type="button"
        className="invoice-select"
        aria-current={active ? "true" : undefined}
        onClick={() => select(document)}
      >
        <span className="list-file">
          <FileText aria-hidden="true" /> {document.filename}
        </span>
        <strong>{invoice?.seller.name ?? "Datei nicht erkannt"}</strong>
        <span className="list-ref">
          {invoice?.id ?? "Keine Rechnungsnummer"} {formatDate(invoice?.issueDate)}
        </span>
        <span className="list-amount">
          {formatCurrency(invoice?.totals.due, invoice?.currency)}{" "}
          <small>{invoice?.format ?? "Unbekannt"}</small>
        </span>
        <StatusBadge status={document.report.status} />
      </button>
      <button
        type="button"
        className="close-invoice"
        aria-label={`${document.filename} schließen`}
        onClick={() => close(document.key)}
      >
        <X aria-hidden="true" />
      </button>
    </li>
  );
});

function Filters({
  documents,
  settings,
  setSettings,
}: Pick<SidebarProps, "documents" | "settings" | "setSettings">) {
  const set = (change: Partial<ListSettings>) => setSettings({ ...settings, ...change });
  const choice = (
    key: "format" | "status" | "seller",
    label: string,
    all: string,
    options: readonly (readonly [value: string, text: string])[],
  ) => (
    <label>
      {label}
      <select value={settings[key]} onChange={(event) => set({ [key]: event.target.value })}>
        <option value="">{all}</option>
        {options.map(([value, text]) => (
          <option key={value} value={value}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );
  const date = (key: "dateFrom" | "dateTo", label: string) => (
    <label>
      {label}
      <input
        type="date"
        value={settings[key]}
        onChange={(event) => set({ [key]: event.target.value })}
      />
    </label>
  );
  const same = (values: readonly string[]) => values.map((value) => [value, value] as const);
  return (
    <div className="filters">
      {choice("format", "Format", "Alle Formate", same(formatOptions(documents)))}
      {choice("status", "Prüfstatus", "Alle Status", Object.entries(statusLabels))}
      {choice(
        "seller",
        "Rechnungssteller",
        "Alle Rechnungssteller",
        same(sellerOptions(documents)),
      )}
      {date("dateFrom", "Datum von")}
      {date("dateTo", "Datum bis")}
      <button type="button" onClick={() => setSettings(resetFilters(settings))}>
        Filter zurücksetzen
      </button>
    </div>
  );
}

export function Sidebar(props: SidebarProps) {
  const { documents, visible, selectedKey, settings, setSettings, filtersOpen } = props;
  return (
    <aside className="sidebar" aria-label="Geöffnete Rechnungen">
      <div className="sidebar-title">
        <h2>Rechnungen {documents.length}</h2>
        <button
          type="button"
          className="icon-button"
          title="Weitere Rechnungen öffnen"
          aria-label="Weitere Rechnungen öffnen"
          disabled={props.importing}
          onClick={props.openFiles}
        >
          <Plus aria-hidden="true" />
        </button>
      </div>
      <label className="search-box">
        <Search aria-hidden="true" />
        <input
          type="search"
          placeholder="Rechnungen durchsuchen …"
          aria-label="Rechnungen durchsuchen"
          value={settings.search}
          onChange={(event) => setSettings({ ...settings, search: event.target.value })}
        />
      </label>
      <div className="list-controls">
        <button type="button" aria-expanded={filtersOpen} onClick={props.toggleFilters}>
          <SlidersHorizontal aria-hidden="true" /> Filter
        </button>
        <select
          aria-label="Rechnungen sortieren"
          value={settings.sort}
          onChange={(event) => setSettings({ ...settings, sort: event.target.value as SortOrder })}
        >
          {Object.entries(sortLabels).map(([order, label]) => (
            <option key={order} value={order}>
              {label}
            </option>
          ))}
        </select>
      </div>
      {filtersOpen && (
        <Filters documents={documents} settings={settings} setSettings={setSettings} />
      )}
      {visible.length > 0 ? (
        <ul className="invoice-list">
          {visible.map((document) => (
            <ListItem
              key={document.key}
              document={document}
              active={document.key === selectedKey}
              select={props.select}
              close={props.close}
            />
          ))}
        </ul>
      ) : (
        <p className="empty">Keine Rechnung entspricht Ihrer Suche.</p>
      )}
      <div className="sidebar-footer">
        <InvoiceListCsvButton documents={documents} />
        <button type="button" disabled={props.importing || props.working} onClick={props.closeAll}>
          <Trash aria-hidden="true" /> Alle schließen
        </button>
      </div>
      <p className="sidebar-privacy">
        <LockKeyhole aria-hidden="true" /> Nur für diese Sitzung geöffnet
      </p>
    </aside>
  );
}
