// The filters a user switches, one entry each: its icon, its entry in the
// sidebar (label, when it is lit, what a click changes) and the chips it puts
// in the gallery's bar while it narrows the list, with what removing one
// changes. The open and the collapsed sidebar, the chip bar and the chips'
// removal all read this table; App applies the changes.
import { FileQuestionMark, Folder, Heart, Image, Search, Sparkles, Tag, Zap } from "lucide-react";
import type { ReactNode } from "react";
import type { TempFolder } from "../types";
import { NO_FILTER, type FilterSelection, type FilterState } from "./items";
import { kindLook } from "./mediaKinds";
import { lastPathSegment } from "./paths";

/** The values a change sets; the others stay. */
export type FilterChange = Partial<FilterState>;
/** A change worked out from the filter as it stands when the change is applied. */
export type FilterEdit = (f: FilterState) => FilterChange;

export type FlagKey = "onlyFavorites" | "onlyWithMetadata" | "onlyWithoutMetadata";

/** Switches that cannot be on together: turning one on turns the other off. */
const EXCLUDES: Partial<Record<FlagKey, FlagKey>> = {
  onlyWithMetadata: "onlyWithoutMetadata",
  onlyWithoutMetadata: "onlyWithMetadata",
};

export function setFlag(key: FlagKey, on: boolean): FilterEdit {
  const other = EXCLUDES[key];
  return () => (on && other ? { [key]: true, [other]: false } : { [key]: on });
}

/** The set with the value added or taken out; an empty set is none. */
export function toggled(set: ReadonlySet<string> | null, value: string): ReadonlySet<string> | null {
  const next = new Set(set ?? []);
  if (next.has(value)) next.delete(value);
  else next.add(value);
  return next.size > 0 ? next : null;
}

export const toggleKind =
  (kind: string): FilterEdit =>
  (f) => ({ selectedMediaTypes: toggled(f.selectedMediaTypes, kind) });

export const toggleExtension =
  (extension: string): FilterEdit =>
  (f) => ({ selectedExtensions: toggled(f.selectedExtensions, extension.toLowerCase()) });

/** A library folder, or none; either way no temporary folder. */
export const selectFolder =
  (path: string | null): FilterEdit =>
  () => ({ selectedFolder: path, selectedTempFolder: null });

/** A temporary folder instead of any library folder, or none (the library folder stays). */
export const selectTempFolder =
  (path: string | null): FilterEdit =>
  () => (path ? { selectedTempFolder: path, selectedFolder: null } : { selectedTempFolder: null });

/** Every filter and the search text cleared; the sort key and the view stay. */
export const resetAll: FilterEdit = () => NO_FILTER;

/** The all-gallery entry is lit when nothing narrows the list but, perhaps, the search text. */
export function isAllGalleryActive(s: FilterSelection): boolean {
  return (
    !s.selectedFolder &&
    !s.selectedTempFolder &&
    !s.onlyFavorites &&
    !s.onlyWithMetadata &&
    !s.onlyWithoutMetadata &&
    !(s.selectedMediaTypes && s.selectedMediaTypes.size > 0) &&
    !(s.selectedExtensions && s.selectedExtensions.size > 0)
  );
}

export interface IconLook {
  size: number;
  /** Whether the filter is on (a chip's filter always is). */
  active: boolean;
  /** The kind or extension of a chip. */
  value?: string;
}

/** What a chip's text and its removal are made from: the filter and the open temporary folders' names. */
export interface ChipSource extends FilterState {
  tempFolders: readonly TempFolder[];
}

export interface FilterChip {
  id: string;
  label: string;
  /** The kind or extension the chip stands for. */
  value?: string;
  /** What removing the chip changes. */
  remove: FilterEdit;
}

/** The look of a lit entry in the sidebar. */
export type EntryTone = "all" | "favorites" | "with" | "without";

export interface FilterEntry {
  id: string;
  icon(look: IconLook): ReactNode;
  /** A switch: its chip, its "ON" badge and the gallery's title name it. */
  flag?: FlagKey;
  /** Its entry at the top of the sidebar, for the filters chosen there. */
  sidebar?: {
    label: string;
    tooltip: string;
    tone: EntryTone;
    isActive(s: FilterSelection): boolean;
    click: FilterEdit;
  };
  /** Its chips while it narrows the list. */
  chip?: {
    list(s: ChipSource): FilterChip[];
    /** Removing a chip empties the selection, as choosing the filter does. */
    clearsSelection?: boolean;
  };
}

const only = (on: boolean, id: string, label: string, remove: FilterEdit): FilterChip[] => (on ? [{ id, label, remove }] : []);

interface FlagFields {
  id: string;
  key: FlagKey;
  label: string;
  tooltip: string;
  tone: EntryTone;
  chipLabel: string;
  icon: FilterEntry["icon"];
}

function flagEntry({ id, key, label, tooltip, tone, chipLabel, icon }: FlagFields): FilterEntry {
  return {
    id,
    icon,
    flag: key,
    sidebar: { label, tooltip, tone, isActive: (s) => s[key], click: (f) => setFlag(key, !f[key])(f) },
    chip: { list: (s) => only(s[key], id, chipLabel, setFlag(key, false)) },
  };
}

/** In chip order; the sidebar's entries in the same order. */
export const FILTER_ENTRIES: readonly FilterEntry[] = [
  {
    id: "all",
    icon: ({ size }) => <Image size={size} />,
    sidebar: { label: "ギャラリー (すべて)", tooltip: "すべてのギャラリー", tone: "all", isActive: isAllGalleryActive, click: resetAll },
  },
  {
    id: "query",
    icon: ({ size }) => <Search size={size} color="var(--accent)" />,
    chip: {
      list: (s) => {
        const query = s.debouncedQuery.trim();
        return only(query !== "", "query", `"${query}"`, () => ({ debouncedQuery: "" }));
      },
    },
  },
  {
    id: "folder",
    icon: ({ size }) => <Folder size={size} color="var(--accent)" />,
    chip: {
      list: ({ selectedFolder: path }) =>
        path ? [{ id: "folder", label: lastPathSegment(path) || path, remove: () => ({ selectedFolder: null }) }] : [],
    },
  },
  {
    id: "temp_folder",
    icon: ({ size }) => <Zap size={size} color="var(--temp)" />,
    chip: {
      list: (s) => {
        const listed = s.tempFolders.find((f) => f.path === s.selectedTempFolder);
        const label = listed ? `一時: ${listed.name}` : "一時: フォルダ";
        return only(!!s.selectedTempFolder, "temp_folder", label, () => ({ selectedTempFolder: null }));
      },
    },
  },
  {
    id: "media",
    icon: ({ size, value }) => {
      const look = kindLook(value);
      return look ? <look.icon size={size} color={look.color} /> : <Image size={size} color="var(--text-secondary)" />;
    },
    chip: {
      list: (s) =>
        [...(s.selectedMediaTypes ?? [])].map((kind) => ({
          id: `media-${kind}`,
          label: kindLook(kind)?.name ?? kind,
          value: kind,
          remove: toggleKind(kind),
        })),
      clearsSelection: true,
    },
  },
  {
    id: "ext",
    icon: ({ size }) => <Tag size={size} color="var(--accent)" />,
    chip: {
      list: (s) =>
        [...(s.selectedExtensions ?? [])].map((ext) => ({ id: `ext-${ext}`, label: `.${ext}`, value: ext, remove: toggleExtension(ext) })),
      clearsSelection: true,
    },
  },
  flagEntry({
    id: "favorites",
    key: "onlyFavorites",
    label: "お気に入り",
    tooltip: "お気に入りフィルター (AND結合)",
    tone: "favorites",
    chipLabel: "お気に入り",
    icon: ({ size, active }) => (
      <Heart size={size} color={active ? "var(--favorite)" : "currentColor"} fill={active ? "var(--favorite)" : "none"} />
    ),
  }),
  flagEntry({
    id: "with_metadata",
    key: "onlyWithMetadata",
    label: "AIメタデータあり",
    tooltip: "AIメタデータあり (Prompt / Workflow付き)",
    tone: "with",
    chipLabel: "メタデータあり",
    icon: ({ size }) => <Sparkles size={size} color="var(--accent)" />,
  }),
  flagEntry({
    id: "without_metadata",
    key: "onlyWithoutMetadata",
    label: "メタデータなし",
    tooltip: "メタデータなし (通常画像・素材・未解析ファイル)",
    tone: "without",
    chipLabel: "メタデータなし",
    icon: ({ size }) => <FileQuestionMark size={size} color="var(--amber-400)" />,
  }),
];

/** Every chip of the filter, in order, with the entry it belongs to. */
export function activeChips(s: ChipSource): { entry: FilterEntry; chip: FilterChip }[] {
  return FILTER_ENTRIES.flatMap((entry) => (entry.chip ? entry.chip.list(s).map((chip) => ({ entry, chip })) : []));
}
