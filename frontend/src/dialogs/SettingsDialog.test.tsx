import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { installFakeTransport } from "../test/fakeTransport";
import type { DialogSettings } from "../types";
import { SettingsDialog, type SettingsDialogProps } from "./SettingsDialog";

const SETTINGS: DialogSettings = {
  is_sidebar_open: true,
  layout_mode: "Masonry",
  grid_size: "small",
  sort_by: "date_asc",
  selected_extensions: ["png"],
  quick_scan_on_startup: true,
  disable_gpu: false,
};

function setup(over: Partial<SettingsDialogProps> = {}) {
  const p: SettingsDialogProps = {
    isOpen: true,
    onClose: vi.fn(),
    onRefreshData: vi.fn(),
    appSettings: SETTINGS,
    onUpdateSettings: vi.fn(),
    onSaveSettings: vi.fn(() => Promise.resolve()),
    ...over,
  };
  const view = render(<SettingsDialog {...p} />);
  return { p, ...view };
}

const status = () => screen.queryByRole("status")?.textContent ?? null;
const settle = () => act(async () => {});

describe("SettingsDialog maintenance", () => {
  it.each([
    {
      key: "quick_rescan",
      label: "今すぐ差分スキャン",
      running: "スキャン中...",
      answer: { added: 12345, updated: 2, deleted: 0, total_scanned: 99999, duration_discovery_ms: 1, duration_parse_ms: 1, duration_db_ms: 1, total_duration_ms: 3 },
      text: "差分スキャン完了: 追加 12345件 / 更新 2件 / 削除 0件 (全99999ファイル走査)",
    },
    {
      key: "rescan_unparsed_metadata",
      label: "未解析メタデータを再解析",
      running: "解析中...",
      answer: 0,
      text: "未解析メタデータの再解析が完了しました（0件 更新）。",
    },
    {
      key: "cleanup_missing_items",
      label: "存在しないファイルを整理",
      running: "整理中...",
      answer: 1234,
      text: "存在しないファイルおよび監視対象外ファイルの整理が完了しました（1234件 削除）。",
    },
    {
      key: "rescan_all_folders",
      label: "全フォルダの完全再スキャン",
      running: "全再スキャン中...",
      answer: 7,
      text: "全フォルダの完全再スキャンが完了しました（7件 処理）。",
    },
  ])("$label: running label, completion text and a reload", async ({ key, label, running, answer, text }) => {
    const t = installFakeTransport().hold(key);
    const { p } = setup();
    fireEvent.click(screen.getByText(label));
    const busy = screen.getByText(running).closest("button")!;
    expect(busy.disabled).toBe(true);
    fireEvent.click(busy);
    expect(t.callsTo(key)).toHaveLength(1);
    await act(async () => t.pending(key)[0].release(answer));
    expect(status()).toBe(text);
    expect(p.onRefreshData).toHaveBeenCalledTimes(1);
    expect(screen.getByText(label).closest("button")!.disabled).toBe(false);
  });

  it("shows a failure as a failure, without a reload, and can run again", async () => {
    const t = installFakeTransport().hold("rescan_all_folders");
    const { p } = setup();
    fireEvent.click(screen.getByText("全フォルダの完全再スキャン"));
    await act(async () => t.pending()[0].fail("database is locked"));
    expect(status()).toBe("エラーが発生しました: database is locked");
    expect(p.onRefreshData).not.toHaveBeenCalled();
    expect(screen.getByText("全フォルダの完全再スキャン").closest("button")!.disabled).toBe(false);
  });

  it("runs different actions at once; the one that ends last leaves its text, even while the dialog was closed", async () => {
    const t = installFakeTransport().hold("quick_rescan").hold("rescan_all_folders");
    const { p, rerender } = setup();
    fireEvent.click(screen.getByText("今すぐ差分スキャン"));
    fireEvent.click(screen.getByText("全フォルダの完全再スキャン"));
    expect(screen.getByText("スキャン中...")).toBeTruthy();
    expect(screen.getByText("全再スキャン中...")).toBeTruthy();
    const [quick, full] = t.pending();
    await act(async () => full.release(3));
    rerender(<SettingsDialog {...p} isOpen={false} />);
    expect(screen.queryByTestId("settings-dialog")).toBeNull();
    await act(async () =>
      quick.release({ added: 0, updated: 0, deleted: 0, total_scanned: 0, duration_discovery_ms: 0, duration_parse_ms: 0, duration_db_ms: 0, total_duration_ms: 0 }),
    );
    rerender(<SettingsDialog {...p} isOpen />);
    expect(status()).toBe("差分スキャン完了: 追加 0件 / 更新 0件 / 削除 0件 (全0ファイル走査)");
    expect(p.onRefreshData).toHaveBeenCalledTimes(2);
  });
});

describe("SettingsDialog catalog reset", () => {
  it.each([
    { answer: false, calls: 0, text: null },
    { answer: true, calls: 1, text: "データベースとキャッシュを消去しました。" },
  ])("after the question answered $answer", async ({ answer, calls, text }) => {
    const t = installFakeTransport().answer("plugin:dialog|message", answer).answer("clear_database", null);
    const { p } = setup();
    fireEvent.click(screen.getByText("データベースを完全クリア"));
    await settle();
    expect(t.argsOf("plugin:dialog|message")[0].message).toBe(
      "データベースとインメモリキャッシュをすべて消去しますか？\n（実ファイルは削除されません）",
    );
    expect(t.callsTo("clear_database")).toHaveLength(calls);
    expect(status()).toBe(text);
    expect(p.onRefreshData).toHaveBeenCalledTimes(calls);
  });

  it("shows a failed reset as a failure", async () => {
    installFakeTransport().answer("plugin:dialog|message", true).answer("clear_database", () => {
      throw new Error("disk I/O error");
    });
    const { p } = setup();
    fireEvent.click(screen.getByText("データベースを完全クリア"));
    await settle();
    expect(status()).toBe("エラーが発生しました: disk I/O error");
    expect(p.onRefreshData).not.toHaveBeenCalled();
    expect(screen.getByText("データベースを完全クリア")).toBeTruthy();
  });
});

describe("SettingsDialog switches and restart", () => {
  it("shows both switches on when the values are unset", () => {
    installFakeTransport();
    setup({ appSettings: { ...SETTINGS, quick_scan_on_startup: null, disable_gpu: undefined } as unknown as DialogSettings });
    expect(screen.getAllByRole("switch").map((s) => s.getAttribute("aria-checked"))).toEqual(["true", "true"]);
    expect(screen.getByText("GPUを活用してウィンドウの描画とスクロールをスムーズに行います。")).toBeTruthy();
    expect(screen.getByText("Tessary v0.6.0")).toBeTruthy();
  });

  it("hands the switch's record to App and saves through App's chain, the restart strip once saved", async () => {
    const t = installFakeTransport();
    let saved!: () => void;
    const onSaveSettings = vi.fn(() => new Promise<void>((resolve) => (saved = resolve)));
    const { p } = setup({ onSaveSettings });
    fireEvent.click(screen.getByLabelText("GPUアクセラレーションを切り替え"));
    expect(p.onUpdateSettings).toHaveBeenCalledWith({ ...SETTINGS, disable_gpu: true });
    expect(onSaveSettings).toHaveBeenCalledTimes(1);
    await settle();
    expect(screen.queryByText("設定反映には再起動が必要です")).toBeNull();
    await act(async () => saved());
    expect(screen.getByText("設定反映には再起動が必要です")).toBeTruthy();

    fireEvent.click(screen.getByLabelText("起動時の差分クイックスキャン"));
    expect(p.onUpdateSettings).toHaveBeenLastCalledWith({ ...SETTINGS, quick_scan_on_startup: false });
    // The dialog never sends a record of its own.
    expect(t.callsTo("save_app_settings")).toHaveLength(0);
  });

  it("restarts through relaunch_app and shows a failed restart, ready to try again", async () => {
    const t = installFakeTransport().hold("relaunch_app");
    setup({ appSettings: { ...SETTINGS, disable_gpu: true } });
    expect(screen.getByText("GPU描画を無効にし、CPUによるソフトウェア描画で動作します。")).toBeTruthy();
    fireEvent.click(screen.getByRole("switch", { name: "GPUアクセラレーションを切り替え" }));
    await settle();
    fireEvent.click(screen.getByText("今すぐ再起動"));
    expect(screen.getByText("処理中...").closest("button")!.disabled).toBe(true);
    await act(async () => t.pending("relaunch_app")[0].fail("program not found"));
    expect(screen.getByRole("alert").textContent).toBe("再起動に失敗しました: program not found");
    expect(screen.getByText("今すぐ再起動").closest("button")!.disabled).toBe(false);
  });

  it("closes only through its buttons", () => {
    installFakeTransport();
    const { p } = setup();
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.click(screen.getByTestId("settings-dialog"));
    expect(p.onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByLabelText("閉じる"));
    fireEvent.click(screen.getByText("閉じる"));
    expect(p.onClose).toHaveBeenCalledTimes(2);
  });
});
