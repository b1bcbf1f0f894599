import { useCallback, useEffect, useMemo, useRef, useState, type ComponentType } from "react";
import type { ImportedDocument } from "../engine/shared";
import type { RunImport } from "./intake/intake";
import { useSavedNotices } from "./exports";
import { DragOverlay } from "./intake/DragOverlay";
import { ImportProgress } from "./intake/ImportProgress";
import type { HostBridge } from "../host";
import { useIntake } from "./intake/useIntake";
import { copyToClipboard } from "./shell/clipboard";
import type { DocumentActions, ShellOperations } from "./shell/actions";
import { DocumentArea } from "./shell/DocumentArea";
import { Footer } from "./shell/Footer";
import { Header } from "./shell/Header";
import { isOpenShortcut } from "./shell/keys";
import { selectedDocument, selectionAfterClose } from "./shell/session";
import { createSessionStore, type SessionStore } from "./shell/sessionStore";
import { Sidebar } from "./shell/Sidebar";
import { availableTabs, effectiveTab, openingTab, type TabId } from "./shell/tabs";
import { useToast } from "./shell/toast";
import { ToastView } from "./shell/ToastView";
import { defaultListSettings, visibleDocuments, type ListSettings } from "./shell/visibleDocuments";
import {
  HelpDialog,
  ReleaseDialog,
  showModal,
  WelcomeScreen,
  type ReleaseDialogHandle,
  type UpdatePanelProps,
} from "./help";

export interface AppProps {
  host: HostBridge;
  runImport: RunImport;
  /** Validation, printing and the view PDF, built on the shell's operations. */
  actions?: (operations: ShellOperations) => DocumentActions;
  /** The self-update's panel in the release dialog; used only inside the desktop shell. */
  updatePanel?: ComponentType<UpdatePanelProps>;
}

/**
 * The session as the view draws it. A change is drawn at the priority of what made it: the
 * user's closing at once, an import's append in a task of its own after the intake has
 * gone on to its next file (a store read through useSyncExternalStore would draw every
 * append before the intake could go on).
 */
function useSessionDocuments(session: SessionStore): readonly ImportedDocument[] {
  const [documents, setDocuments] = useState(session.documents);
  useEffect(() => {
    const update = () => setDocuments(session.documents());
    // A change between the first render and this subscription is not missed.
    update();
    return session.subscribe(update);
  }, [session]);
  return documents;
}

/** The viewer: the session in memory, its list, the shown document and every control. */
export function App({ host, runImport, actions, updatePanel }: AppProps) {
  const [session] = useState(createSessionStore);
  const openDocuments = useSessionDocuments(session);
  const [selectedKey, setSelectedKey] = useState("");
  const [activeTab, setActiveTab] = useState<TabId>("overview");
  const [listSettings, setListSettings] = useState<ListSettings>(defaultListSettings);
  const [filtersOpen, setFiltersOpen] = useState(false);
  // Validations and renderings may overlap: `working` lasts until the last one ends.
  const [workingHolders, setWorkingHolders] = useState(0);
  const working = workingHolders > 0;
  const setWorking = useCallback(
    (on: boolean) => setWorkingHolders((holders) => (on ? holders + 1 : Math.max(0, holders - 1))),
    [],
  );
  const [compact, setCompact] = useState(false);
  const [dark, setDark] = useState(false);
  const [page, setPage] = useState(0);
  const [fieldSearch, setFieldSearch] = useState("");
  const toast = useToast();
  const showToast = toast.show;
  const helpDialog = useRef<HTMLDialogElement>(null);
  const releaseDialog = useRef<ReleaseDialogHandle>(null);

  const append = useCallback(
    (document: ImportedDocument) => {
      session.append(document);
      setSelectedKey(document.key);
      setActiveTab(openingTab(document));
    },
    [session],
  );
  useSavedNotices(host, showToast);
  const intake = useIntake({
    host,
    runImport,
    documents: session.documents,
    append,
    showToast,
    selectedKey,
  });
  const { openFiles } = intake;

  const closeDocument = useCallback(
    (key: string) => {
      session.close(key);
      setSelectedKey((current) => selectionAfterClose(current, key));
    },
    [session],
  );
  const closeAllDocuments = () => {
    session.closeAll();
    setSelectedKey("");
  };
  const documentActions = useMemo(
    () =>
      actions?.({
        documents: session.documents,
        replaceReport: session.replaceReport,
        setWorking,
        setActiveTab,
        setCompact,
        showToast,
      }) ?? {},
    [actions, session, setWorking, showToast],
  );
  const copy = useCallback((text: string) => void copyToClipboard(text, showToast), [showToast]);
  const toggleTheme = () => setDark((current) => !current);
  const openHelp = () => showModal(helpDialog.current);
  const openTerms = () => releaseDialog.current?.open("terms");

  const selected = selectedDocument(openDocuments, selectedKey);
  const tabs = availableTabs(selected);
  const tab = effectiveTab(activeTab, tabs);
  const visible = useMemo(
    () => visibleDocuments(openDocuments, listSettings),
    [openDocuments, listSettings],
  );
  const selectFromList = useCallback((document: ImportedDocument) => {
    setSelectedKey(document.key);
    setActiveTab(openingTab(document));
  }, []);

  // A new document or tab starts on the first section, with no field search.
  const view = `${selected?.key ?? ""}\n${activeTab}`;
  const [shownView, setShownView] = useState(view);
  if (view !== shownView) {
    setShownView(view);
    setPage(0);
    setFieldSearch("");
  }

  useEffect(() => {
    document.documentElement.dataset.theme = dark ? "dark" : "light";
  }, [dark]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!isOpenShortcut(event)) return;
      event.preventDefault();
      openFiles();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [openFiles]);

  const hasDocuments = openDocuments.length > 0;
  return (
    <div className={hasDocuments ? "app has-invoices" : "app"} {...intake.dropTarget}>
      <a className="skip-link" href="#main">
        Zum Inhalt springen
      </a>
      <Header dark={dark} toggleTheme={toggleTheme} openHelp={openHelp} />
      {intake.importing && <ImportProgress progress={intake.progress} abort={intake.abort} />}
      {toast.text !== "" && <ToastView text={toast.text} close={toast.clear} />}
      {intake.dragOver && <DragOverlay />}
      {selected === undefined || tab === undefined ? (
        <WelcomeScreen
          importing={intake.importing}
          openFiles={openFiles}
          loadSample={intake.loadSample}
          openHelp={openHelp}
          openTerms={openTerms}
        />
      ) : (
        <div className="workspace">
          <Sidebar
            documents={openDocuments}
            visible={visible}
            selectedKey={selected.key}
            settings={listSettings}
            setSettings={setListSettings}
            filtersOpen={filtersOpen}
            toggleFilters={() => setFiltersOpen((open) => !open)}
            importing={intake.importing}
            working={working}
            openFiles={openFiles}
            select={selectFromList}
            close={closeDocument}
            closeAll={closeAllDocuments}
          />
          <DocumentArea
            document={selected}
            documents={openDocuments}
            tabs={tabs}
            tab={tab}
            setTab={setActiveTab}
            working={working}
            importing={intake.importing}
            compact={compact}
            setCompact={setCompact}
            page={page}
            setPage={setPage}
            fieldSearch={fieldSearch}
            setFieldSearch={setFieldSearch}
            copy={copy}
            actions={documentActions}
          />
        </div>
      )}
      <ReleaseDialog
        ref={releaseDialog}
        openInvoices={openDocuments.length}
        busy={intake.importing || working}
        desktopShell={host.inDesktopShell()}
        updatePanel={updatePanel}
      />
      <Footer openHelp={openHelp} />
      <HelpDialog ref={helpDialog} />
      <input {...intake.fileInputProps} />
    </div>
  );
}
