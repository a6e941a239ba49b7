import { useCallback, useEffect, useState } from "react";
import { BackendApi } from "../shell/backendApi";
import type { SearchFilter } from "../types";

const ALL_ITEMS: SearchFilter = {
  only_favorites: false,
  only_with_metadata: false,
  only_without_metadata: false,
  sort_by: "date_desc",
  limit: 100000,
  offset: 0,
};

/** A small frame showing the bridge at work until the gallery lands. */
export function App() {
  const [folders, setFolders] = useState<string[]>([]);
  const [count, setCount] = useState<number | null>(null);

  const refresh = useCallback(async () => {
    const [f, items] = await Promise.all([BackendApi.getWatchedFolders(), BackendApi.getItems(ALL_ITEMS)]);
    setFolders(f);
    setCount(items.length);
  }, []);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  const addFolder = async () => {
    const path = await BackendApi.selectFolder();
    if (!path) return;
    await BackendApi.scanFolder(path);
    await refresh();
  };

  return (
    <div style={{ padding: 24, display: "flex", flexDirection: "column", gap: 12 }}>
      <h1 style={{ fontSize: 18 }}>Tessary</h1>
      <p data-testid="item-count">{count === null ? "…" : `${count.toLocaleString()} 件`}</p>
      <ul data-testid="watched-folders">
        {folders.map((f) => (
          <li key={f}>{f}</li>
        ))}
      </ul>
      <button type="button" onClick={() => void addFolder()}>
        メディアフォルダを追加
      </button>
    </div>
  );
}
