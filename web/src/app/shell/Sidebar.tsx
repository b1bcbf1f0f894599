import { FileText, LockKeyhole, Plus, Search, SlidersHorizontal, Trash, X } from "lucide-react";
import type { ImportedDocument } from "../../engine/document";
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
  select: (document: ImportedDocument) => void;
  close: (key: string) => void;
  closeAll: () => void;
}

function ListItem({
  document,
  active,
  select,
  close,
}: {
  document: ImportedDocument;
  active: boolean;
  select: () => void;
  close: () => void;
}) {
  const { invoice } = document;
  return (
    <li className={active ? "invoice-list-item active" : "invoice-list-item"}>
      <button
        type="button"
        className="invoice-select"
        aria-current={active ? "true" : undefined}
        onClick={select}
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
        onClick={close}
      >
        <X aria-hidden="true" />
      </button>
    </li>
  );
}

function Filters({
  documents,
  settings,
  setSettings,
}: Pick<SidebarProps, "documents" | "settings" | "setSettings">) {
  const set = (change: Partial<ListSettings>) => setSettings({ ...settings, ...change });
  return (
    <div className="filters">
      <label>
        Format
        <select value={settings.format} onChange={(event) => set({ format: event.target.value })}>
          <option value="">Alle Formate</option>
          {formatOptions(documents).map((format) => (
            <option key={format} value={format}>
              {format}
            </option>
          ))}
        </select>
      </label>
      <label>
        Prüfstatus
        <select value={settings.status} onChange={(event) => set({ status: event.target.value })}>
          <option value="">Alle Status</option>
          {Object.entries(statusLabels).map(([status, label]) => (
            <option key={status} value={status}>
              {label}
            </option>
          ))}
        </select>
      </label>
      <label>
        Rechnungssteller
        <select value={settings.seller} onChange={(event) => set({ seller: event.target.value })}>
          <option value="">Alle Rechnungssteller</option>
          {sellerOptions(documents).map((seller) => (
            <option key={seller} value={seller}>
              {seller}
            </option>
          ))}
        </select>
      </label>
      <label>
        Datum von
        <input
          type="date"
          value={settings.dateFrom}
          onChange={(event) => set({ dateFrom: event.target.value })}
        />
      </label>
      <label>
        Datum bis
        <input
          type="date"
          value={settings.dateTo}
          onChange={(event) => set({ dateTo: event.target.value })}
        />
      </label>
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
              select={() => props.select(document)}
              close={() => props.close(document.key)}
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
