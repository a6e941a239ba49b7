import { ChevronDown, ChevronRight } from "lucide-react";
import type { MouseEvent } from "react";
import { Button } from "../ui/Button";
import { relativeSubfolderName, subfolderIndent } from "./sidebarModel";

export type SubfolderList = readonly (readonly [string, number])[];

export interface SubfolderNodeProps {
  parentPath: string;
  subPath: string;
  count: number;
  depth: number;
  isOpen: boolean;
  selectedFolder: string | null;
  expandedFolders: ReadonlySet<string>;
  subfolderMap: ReadonlyMap<string, SubfolderList>;
  onSelectFolder: (path: string | null) => void;
  onToggleExpand: (path: string, event: MouseEvent) => void;
}

/** One row of a watched folder's subfolder tree, with its children once fetched and expanded. */
export function SubfolderNode(props: SubfolderNodeProps) {
  const { parentPath, subPath, count, depth, selectedFolder, expandedFolders, subfolderMap, onSelectFolder, onToggleExpand } =
    props;
  const expanded = expandedFolders.has(subPath);
  const selected = selectedFolder === subPath;
  const children = expanded ? subfolderMap.get(subPath) : undefined;

  return (
    <div className="sb-subnode">
      <div
        className={`sb-subrow${selected ? " sb-subrow-selected" : ""}`}
        style={{ paddingLeft: subfolderIndent(depth) }}
        data-testid="subfolder-row"
      >
        <Button
          className="sb-subexpand"
          title="サブフォルダを展開"
          aria-expanded={expanded}
          icon={expanded ? <ChevronDown size={11} /> : <ChevronRight size={11} />}
          onClick={(e) => onToggleExpand(subPath, e)}
        />
        <Button
          className="sb-subname"
          title={subPath}
          onClick={() => onSelectFolder(selected ? parentPath : subPath)}
        >
          📁 {relativeSubfolderName(parentPath, subPath)}
        </Button>
        <span className="sb-count">{count}</span>
      </div>
      {children && children.length > 0 && (
        <div className="sb-subtree sb-subtree-nested">
          {children.map(([path, n]) => (
            <SubfolderNode key={path} {...props} parentPath={subPath} subPath={path} count={n} depth={depth + 1} />
          ))}
        </div>
      )}
    </div>
  );
}
