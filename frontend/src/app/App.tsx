import { useCallback, useMemo, useState } from "react";
import { Gallery, type GalleryItemActions, type GallerySelection, type GalleryView } from "../gallery/Gallery";
import { galleryTitle } from "../gallery/headerRules";
import { resetAll, type FilterEdit } from "../lib/filterEntries";
import { ExtensionCountsContext } from "../shell/extensionCounts";
import { HelpGuide } from "../dialogs/HelpGuide";
import { SettingsDialog } from "../dialogs/SettingsDialog";
import { Sidebar } from "../sidebar/Sidebar";
import { TitleBar } from "../titlebar/TitleBar";
import type { DialogSettings } from "../types";
import { MediaViewer } from "../viewer/MediaViewer";
import { FailureNotice } from "./FailureNotice";
import { applyDialogRecord, dialogSettings } from "./settings";
import type { Startup } from "./startup";
import { useBackendEvents } from "./useBackendEvents";
import { useFailureNotice } from "./useFailureNotice";
import { galleryChips, useFilters } from "./useFilters";
import { useFolders } from "./useFolders";
import { useItemActions } from "./useItemActions";
import { useLibrary } from "./useLibrary";
import { useSelection } from "./useSelection";
import { useSettingsChain } from "./useSettingsChain";
import { useViewer } from "./useViewer";
import "./App.css";

/**
 * The page's root: it holds the shared state, one hook per concern, and hands it to the panels.
 * `startup`: the first reads, sent before it mounted; the hooks start from their answers.
 */
export function App({ startup }: { startup?: Startup }) {
  const notice = useFailureNotice();
  const settings = useSettingsChain(startup?.settings);
  const selection = useSelection();
  const filters = useFilters(settings, selection.clear);
  const library = useLibrary(filters, settings, startup);
  const viewer = useViewer(library.items);
  const scanProgress = useBackendEvents({ filters, library, viewer, selection }, startup?.events);
  const folders = useFolders({ filters, library, report: notice.report });
  const actions = useItemActions({ library, viewer, selection, report: notice.report });
  const [isSettingsOpen, setSettingsOpen] = useState(false);
  const [isHelpOpen, setHelpOpen] = useState(false);

  const { persisted, update } = settings;
  const { filter, change } = filters;

  // Every change chosen in the sidebar empties the selection.
  const onSidebarFilter = useCallback((edit: FilterEdit) => change(edit, true), [change]);
  const onResetAllFilters = useCallback(() => change(resetAll, true), [change]);
  const openHelp = useCallback(() => setHelpOpen(true), []);
  const onUpdateSettings = useCallback(
    (record: Partial<DialogSettings>) => update((p) => applyDialogRecord(p, record)),
    [update],
  );

  const view: GalleryView = useMemo(
    () => ({ gridSize: persisted.gridSize, layoutMode: persisted.layoutMode, sortBy: persisted.sortBy }),
    [persisted.gridSize, persisted.layoutMode, persisted.sortBy],
  );
  const onChangeView = useCallback((next: Partial<GalleryView>) => update((p) => ({ ...p, ...next })), [update]);
  const gallerySelection: GallerySelection = useMemo(
    () => ({
      ids: selection.ids,
      toggle: selection.toggle,
      clear: selection.clear,
      favorite: (flag) => void actions.batchFavorite(flag),
      deleteToTrash: () => void actions.batchDeleteToTrash(),
    }),
    [selection, actions],
  );
  const itemActions: GalleryItemActions = useMemo(
    () => ({
      open: viewer.open,
      toggleFavorite: (id, flag) => void actions.toggleFavorite(id, flag),
      deleteToTrash: (item) => void actions.menuDeleteToTrash(item),
    }),
    [viewer.open, actions],
  );

  const chipSource = { ...filter, tempFolders: library.temp.tempFolders };

  return (
    <ExtensionCountsContext.Provider value={library.extensionCounts}>
      <div className="app-frame">
        <TitleBar
          isSidebarOpen={persisted.isSidebarOpen}
          onToggleSidebar={() => update((p) => ({ ...p, isSidebarOpen: !p.isSidebarOpen }))}
          searchQuery={filters.searchQuery}
          onSearchChange={filters.setSearchQuery}
          onOpenSettings={() => setSettingsOpen(true)}
          scanProgress={scanProgress}
        />
        {/* Under the viewer the gallery is not painted: it would cost every frame while the viewer moves on. */}
        <div className={viewer.item ? "app-frame__body app-frame__body--covered" : "app-frame__body"}>
          <Sidebar
            isOpen={persisted.isSidebarOpen}
            filter={filter}
            onChangeFilter={onSidebarFilter}
            watchedFolders={library.watchedFolders}
            tempFolders={library.temp.tempFolders}
            folderActions={folders}
            onOpenHelp={openHelp}
          />
          <Gallery
            items={library.items}
            isListAnswered={library.isListAnswered}
            title={galleryTitle(chipSource)}
            activeFilters={galleryChips(chipSource, change)}
            view={view}
            onChangeView={onChangeView}
            selectedExtensions={persisted.selectedExtensions}
            selection={gallerySelection}
            itemActions={itemActions}
            onOpenFolderDialog={() => void folders.add()}
            onOpenHelp={openHelp}
            onResetAllFilters={onResetAllFilters}
            isViewerOpen={viewer.item !== null}
          />
        </div>
        {viewer.item && (
          <MediaViewer
            item={viewer.item}
            allItems={viewer.items}
            onClose={viewer.close}
            onNavigate={viewer.navigate}
            onToggleFavorite={(id, flag) => void actions.toggleFavorite(id, flag)}
            isInfoOpen={viewer.isInfoOpen}
            onToggleInfo={viewer.toggleInfo}
            onDeleteToTrash={(path) => void actions.viewerDeleteToTrash(path)}
          />
        )}
        <SettingsDialog
          isOpen={isSettingsOpen}
          onClose={() => setSettingsOpen(false)}
          onRefreshData={() => void library.loadItems()}
          appSettings={dialogSettings(persisted)}
          onUpdateSettings={onUpdateSettings}
          onSaveSettings={settings.save}
        />
        <HelpGuide isOpen={isHelpOpen} onClose={() => setHelpOpen(false)} />
        <FailureNotice failure={notice.failure} onDismiss={notice.dismiss} />
      </div>
    </ExtensionCountsContext.Provider>
  );
}
